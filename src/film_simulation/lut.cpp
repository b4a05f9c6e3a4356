#include "film_simulation/lut.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "film_simulation/density.hpp"
#include "film_simulation/lanes.hpp"
#include "gamut/pq.hpp"
#include "util/float_cast.hpp"
#include "util/log.hpp"
#include "util/parallel.hpp"
#include "util/stopwatch.hpp"

namespace tintaver::film_simulation {
namespace {

constexpr std::string_view kTarget = "tintaver::film_simulation::lut";

void log_samples(std::string_view prefix, const Lut3D& lut) {
  const std::size_t n = lut.resolution();
  const std::size_t m = n / 2;
  const std::size_t diagonal = n * n + n + 1;
  const Rgb& black = lut.table()[0];
  const Rgb& mid = lut.table()[m * diagonal];
  const Rgb& white = lut.table()[(n - 1) * diagonal];
  log::debug(kTarget,
             "{} Sample values: black=[{:.4f}, {:.4f}, {:.4f}], mid=[{:.4f}, {:.4f}, {:.4f}], white=[{:.4f}, "
             "{:.4f}, {:.4f}]",
             prefix, black[0], black[1], black[2], mid[0], mid[1], mid[2], white[0], white[1], white[2]);
}

// The output triple of grid point (i, j, k), pixel i n^2 + j n + k of the converted image.
void extract_table(const ImageFrame& converted, Lut3D& lut) {
  const std::size_t n = lut.resolution();
  auto& table = lut.table();
  const std::size_t channels = converted.channels();
  parallel_chunks(n * n * n, 4096, [&](std::size_t begin, std::size_t end) {
    for (std::size_t e = begin; e < end; ++e) {
      const std::size_t i = e % n, j = (e / n) % n, k = e / (n * n);
      const float* px = converted.data() + (i * n * n + j * n + k) * channels;
      table[e] = {px[0], px[1], px[2]};
    }
  });
}

// The steps all bakes share: grid, one batch through the conversion, extraction.
Result<Lut3D> bake(std::string_view prefix, std::size_t n, float max, bool linear,
                   const std::function<Result<ImageFrame>(const ImageFrame&)>& convert,
                   bool detailed_timing) {
  const Stopwatch start;
  if (n < 2) return error("a table needs at least 2 grid points per axis, not {}", n);
  const std::vector<float> axis = bake_axis(n, max, linear);
  Lut3D lut(n, {0.0f, 0.0f, 0.0f}, {max, max, max});
  if (linear) lut.set_uniform_grid(true);
  const auto side = saturating_cast<std::size_t>(std::ceil(std::sqrt(static_cast<float>(n * n * n))));
  log::debug(kTarget, "{} Creating reference{} image: {}×{} ({} pixels)...", prefix,
             detailed_timing ? "" : " density", side, side, side * side);
  const ImageFrame reference = bake_reference_image(axis);
  const double grid_ms = start.ms();
  log::debug(kTarget, "{} Processing all grid points in one batch ({})...", prefix,
             prefix == "[Stage2 LUT]"
                 ? "spectral upsampling"
                 : (prefix == "[Stage5 LUT]" ? "enlarger projection" : "scanner conversion"));
  const Stopwatch batch_start;
  auto converted = convert(reference);
  if (!converted) return converted.error();
  const double batch_ms = batch_start.ms();
  log::debug(kTarget, "{} Extracting LUT values from batch result...", prefix);
  const Stopwatch extract_start;
  extract_table(*converted, lut);
  const double extract_ms = extract_start.ms();
  if (detailed_timing) {
    log::debug(kTarget, "{} Generated in {:.1f} ms ({} points): grid {:.1f}, batch {:.1f}, extract {:.1f}",
               prefix, start.ms(), n * n * n, grid_ms, batch_ms, extract_ms);
  } else {
    log::debug(kTarget, "{} Generated in {:.1f} ms ({} points)", prefix, start.ms(), n * n * n);
  }
  log_samples(prefix, lut);
  return lut;
}

}  // namespace

Lut3D::Lut3D(std::size_t n, const Rgb& input_min, const Rgb& input_max)
    : resolution_(std::max<std::size_t>(n, 2)),
      table_(resolution_ * resolution_ * resolution_, Rgb{0.0f, 0.0f, 0.0f}),
      input_min_(input_min),
      input_max_(input_max),
      pq_(gamut::pq_warp(resolution_)) {
  for (int c = 0; c < 3; ++c) inv_range_[c] = 1.0f / (input_max[c] - input_min[c]);
}

float Lut3D::map_input_pq_fast(float value, std::size_t c) const {
  return grid_coordinate(value, c);
}

// The grid coordinate of a value on channel c, inlined into the per-pixel loops.
[[gnu::always_inline]] inline float Lut3D::grid_coordinate(float value, std::size_t c) const {
  float normalised = (value - input_min_[c]) * inv_range_[c];
  if (normalised < 0.0f) normalised = 0.0f;
  if (normalised > 1.0f) normalised = 1.0f;
  if (uniform_grid_) return normalised * static_cast<float>(resolution_ - 1);
  const float idx = std::sqrt(normalised) * gamut::PQ_MAX_IDX;
  const std::size_t i0 = std::min(saturating_cast<std::size_t>(idx), gamut::PQ_TABLE_SIZE - 1);
  const std::size_t i1 = std::min(i0 + 1, gamut::PQ_TABLE_SIZE - 1);
  const float frac = idx - static_cast<float>(i0);
  return pq_[i0] + (pq_[i1] - pq_[i0]) * frac;
}

// One triple through the table. The cell's corners are read in place, only the four of
// the tetrahedron the point lies in (or all eight for trilinear reading); the blends
// keep the order of their sums, so every pixel rounds as a single lookup does.
[[gnu::always_inline]] inline void Lut3D::sample(const float* rgb, bool tetrahedral, float* out) const {
  const float coord[3] = {grid_coordinate(rgb[0], 0), grid_coordinate(rgb[1], 1), grid_coordinate(rgb[2], 2)};
  sample_at(coord, tetrahedral, out);
}

[[gnu::always_inline]] inline void Lut3D::sample_at(const float* coord, bool tetrahedral, float* out) const {
  const std::size_t n = resolution_;
  const std::size_t stride[3] = {1, n, n * n};
  std::size_t offset = 0, step[3];
  float f[3];
  for (std::size_t a = 0; a < 3; ++a) {
    const std::size_t lo = std::min(saturating_cast<std::size_t>(coord[a]), n - 1);
    step[a] = lo + 1 < n ? stride[a] : 0;
    offset += lo * stride[a];
    f[a] = coord[a] - static_cast<float>(lo);
  }
  const Rgb* c = table_.data() + offset;
  const std::size_t sx = step[0], sy = step[1], sz = step[2];
  const float fx = f[0], fy = f[1], fz = f[2];
  if (!tetrahedral) {
    const Rgb &c000 = c[0], &c100 = c[sx], &c010 = c[sy], &c110 = c[sx + sy];
    const Rgb &c001 = c[sz], &c101 = c[sx + sz], &c011 = c[sy + sz], &c111 = c[sx + sy + sz];
    const float w00 = (1 - fy) * (1 - fz), w10 = fy * (1 - fz), w01 = (1 - fy) * fz, w11 = fy * fz;
    for (int k = 0; k < 3; ++k) {
      const float c00 = c000[k] * (1 - fx) + c100[k] * fx, c10 = c010[k] * (1 - fx) + c110[k] * fx;
      const float c01 = c001[k] * (1 - fx) + c101[k] * fx, c11 = c011[k] * (1 - fx) + c111[k] * fx;
      out[k] = ((c00 * w00 + c10 * w10) + c01 * w01) + c11 * w11;
    }
    return;
  }
  // The tetrahedron's second and third corners and the four weights.
  std::size_t b, d;
  float wa, wb, wd, we;
  if (fx >= fy && fy >= fz) {
    b = sx, d = sx + sy, wa = 1 - fx, wb = fx - fy, wd = fy - fz, we = fz;
  } else if (fx >= fz && fz >= fy) {
    b = sx, d = sx + sz, wa = 1 - fx, wb = fx - fz, wd = fz - fy, we = fy;
  } else if (fz >= fx && fx >= fy) {
    b = sz, d = sx + sz, wa = 1 - fz, wb = fz - fx, wd = fx - fy, we = fy;
  } else if (fy >= fx && fx >= fz) {
    b = sy, d = sx + sy, wa = 1 - fy, wb = fy - fx, wd = fx - fz, we = fz;
  } else if (fy >= fz && fz >= fx) {
    b = sy, d = sy + sz, wa = 1 - fy, wb = fy - fz, wd = fz - fx, we = fx;
  } else {
    b = sz, d = sy + sz, wa = 1 - fz, wb = fz - fy, wd = fy - fx, we = fx;
  }
  const Rgb &ca = c[0], &cb = c[b], &cd = c[d], &ce = c[sx + sy + sz];
  for (int k = 0; k < 3; ++k) out[k] = ((ca[k] * wa + cb[k] * wb) + cd[k] * wd) + ce[k] * we;
}

#if defined(__SSE2__)
namespace {

// The corner reads and blends of `lanes` pixels whose cells (`lo`, one row of lanes an
// axis), tetrahedra and four weights the vector code found; three floats a pixel.
template <int lanes>
void blend_corners(const std::vector<Rgb>& table, std::size_t size, const std::int32_t (&lo)[3][lanes],
                   const std::int32_t* tetrahedron, const float* wa, const float* wb, const float* wd,
                   const float* we, float* out) {
  // Per tetrahedron: the axis of its second corner, and the two axes of its third.
  static constexpr std::uint8_t second[6] = {0, 0, 2, 1, 1, 2};
  static constexpr std::uint8_t third[6][2] = {{0, 1}, {0, 2}, {0, 2}, {0, 1}, {1, 2}, {1, 2}};
  const std::size_t stride[3] = {1, size, size * size};
  const std::size_t last_entry = table.size() - 1;
  for (int p = 0; p < lanes; ++p) {
    std::size_t offset = 0, step[3];
    for (std::size_t a = 0; a < 3; ++a) {
      const auto cell = static_cast<std::size_t>(lo[a][p]);
      step[a] = cell + 1 < size ? stride[a] : 0;
      offset += cell * stride[a];
    }
    const int k = tetrahedron[p];
    const Rgb* c = table.data() + offset;
    const std::size_t ib = step[second[k]], id = step[third[k][0]] + step[third[k][1]],
                      ie = step[0] + step[1] + step[2];
    float* dst = out + 3 * p;
    // The three channels of a corner blend side by side when a float of the table
    // follows each corner (the farthest corner is not the table's last entry): the lane
    // beyond them reads it and is dropped.
    if (offset + ie < last_entry) {
      const __m128 v =
          _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_loadu_ps(c[0].data()), _mm_set1_ps(wa[p])),
                                           _mm_mul_ps(_mm_loadu_ps(c[ib].data()), _mm_set1_ps(wb[p]))),
                                _mm_mul_ps(_mm_loadu_ps(c[id].data()), _mm_set1_ps(wd[p]))),
                     _mm_mul_ps(_mm_loadu_ps(c[ie].data()), _mm_set1_ps(we[p])));
      // Every pixel but the last may write a fourth float, the next pixel's, which that
      // pixel writes after; the last writes its three alone.
      if (p < lanes - 1) {
        _mm_storeu_ps(dst, v);
      } else {
        _mm_storel_pi(reinterpret_cast<__m64*>(dst), v);
        _mm_store_ss(dst + 2, _mm_movehl_ps(v, v));
      }
      continue;
    }
    const Rgb &ca = c[0], &cb = c[ib], &cd = c[id], &ce = c[ie];
    for (int q = 0; q < 3; ++q) dst[q] = ((ca[q] * wa[p] + cb[q] * wb[p]) + cd[q] * wd[p]) + ce[q] * we[p];
  }
}

// The lanes of the table lookups: four of 128 bits, and eight of 256 bits on a
// processor with them, each the same operations under one name.
struct Lanes4 {
  using F = __m128;
  using I = __m128i;
  static F set1(float v) { return _mm_set1_ps(v); }
  static I set1i(std::int32_t v) { return _mm_set1_epi32(v); }
  static F zero() { return _mm_setzero_ps(); }
  static I zero_int() { return _mm_setzero_si128(); }
  // The values `stride` floats apart from `p` on.
  static F strided(const float* p, std::size_t stride) {
    return _mm_setr_ps(p[0], p[stride], p[2 * stride], p[3 * stride]);
  }
  // The three channels of the lanes' pixels, `channels` floats a pixel.
  static void pixels(const float* p, std::size_t channels, F (&out)[3]) {
    for (std::size_t a = 0; a < 3; ++a) out[a] = strided(p + a, channels);
  }
  static F add(F a, F b) { return _mm_add_ps(a, b); }
  static F sub(F a, F b) { return _mm_sub_ps(a, b); }
  static F mul(F a, F b) { return _mm_mul_ps(a, b); }
  static F min(F a, F b) { return _mm_min_ps(a, b); }
  static F max(F a, F b) { return _mm_max_ps(a, b); }
  static F sqrt(F a) { return _mm_sqrt_ps(a); }
  static bool any_nan(F a) { return _mm_movemask_ps(_mm_cmpunord_ps(a, a)) != 0; }
  static I truncate(F a) { return _mm_cvttps_epi32(a); }
  static F to_float(I a) { return _mm_cvtepi32_ps(a); }
  static I add(I a, I b) { return _mm_add_epi32(a, b); }
  static I greater(I a, I b) { return _mm_cmpgt_epi32(a, b); }
  static F at_least(F a, F b) { return _mm_cmpge_ps(a, b); }
  static F both(F a, F b) { return _mm_and_ps(a, b); }
  static I as_int(F a) { return _mm_castps_si128(a); }
  static F pick(F mask, F yes, F no) { return _mm_or_ps(_mm_and_ps(mask, yes), _mm_andnot_ps(mask, no)); }
  static I pick(I mask, I yes, I no) {
    return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
  }
  static F gather(const float* table, I index) {
    alignas(16) std::int32_t at[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(at), index);
    return _mm_setr_ps(table[at[0]], table[at[1]], table[at[2]], table[at[3]]);
  }
  // Entries i and i + 1 of a table of top + 1 entries (i in [0, top], the second
  // entry the last one again where i is the last).
  static void neighbours(const float* table, I i, I top, F& first, F& second) {
    first = gather(table, i);
    I next = add(i, set1i(1));
    next = pick(greater(next, top), top, next);
    second = gather(table, next);
  }
  // The four pixels' corner reads and blends, one pixel at a time.
  static void blend(const std::vector<Rgb>& table, std::size_t size, const I (&cells)[3], const F (&)[5],
                    I which, const F (&weights)[4], float* out) {
    alignas(16) std::int32_t lo[3][4], tetrahedron[4];
    alignas(16) float w[4][4];
    for (std::size_t a = 0; a < 3; ++a) _mm_store_si128(reinterpret_cast<__m128i*>(lo[a]), cells[a]);
    _mm_store_si128(reinterpret_cast<__m128i*>(tetrahedron), which);
    for (std::size_t k = 0; k < 4; ++k) _mm_store_ps(w[k], weights[k]);
    blend_corners<4>(table, size, lo, tetrahedron, w[0], w[1], w[2], w[3], out);
  }
};

#if defined(__x86_64__)
// Compiled for 256-bit lanes; used only where the processor has them.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
struct Lanes8 {
  using F = __m256;
  using I = __m256i;
  static F set1(float v) { return _mm256_set1_ps(v); }
  static I set1i(std::int32_t v) { return _mm256_set1_epi32(v); }
  static F zero() { return _mm256_setzero_ps(); }
  static I zero_int() { return _mm256_setzero_si256(); }
  static F strided(const float* p, std::size_t s) {
    return _mm256_setr_ps(p[0], p[s], p[2 * s], p[3 * s], p[4 * s], p[5 * s], p[6 * s], p[7 * s]);
  }
  // The three channels of the lanes' pixels, `channels` floats a pixel: eight pixels of
  // three floats as six reads of four sorted by shuffles (channels8).
  static void pixels(const float* p, std::size_t channels, F (&out)[3]) {
    if (channels == 3) {
      channels8(p, out);
      return;
    }
    for (std::size_t a = 0; a < 3; ++a) out[a] = strided(p + a, channels);
  }
  static F add(F a, F b) { return _mm256_add_ps(a, b); }
  static F sub(F a, F b) { return _mm256_sub_ps(a, b); }
  static F mul(F a, F b) { return _mm256_mul_ps(a, b); }
  static F min(F a, F b) { return _mm256_min_ps(a, b); }
  static F max(F a, F b) { return _mm256_max_ps(a, b); }
  static F sqrt(F a) { return _mm256_sqrt_ps(a); }
  static bool any_nan(F a) { return _mm256_movemask_ps(_mm256_cmp_ps(a, a, _CMP_UNORD_Q)) != 0; }
  static I truncate(F a) { return _mm256_cvttps_epi32(a); }
  static F to_float(I a) { return _mm256_cvtepi32_ps(a); }
  static I add(I a, I b) { return _mm256_add_epi32(a, b); }
  static I greater(I a, I b) { return _mm256_cmpgt_epi32(a, b); }
  static F at_least(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_GE_OS); }
  static F both(F a, F b) { return _mm256_and_ps(a, b); }
  static I as_int(F a) { return _mm256_castps_si256(a); }
  static F pick(F mask, F yes, F no) { return _mm256_blendv_ps(no, yes, mask); }
  static I pick(I mask, I yes, I no) { return _mm256_blendv_epi8(no, yes, mask); }
  // Floats `at` and `at + 1` of `values` for each lane (see eight_pairs).
  static void pairs(const float* values, I at, F& first, F& second) {
    eight_pairs(values, at, first, second);
  }
  // Entries i and i + 1 of a table of top + 1 entries (i in [0, top], the second
  // entry the last one again where i is the last), read as pairs: the last entry's
  // lanes read the pair before it.
  static void neighbours(const float* table, I i, I top, F& first, F& second) {
    const I last = _mm256_cmpeq_epi32(i, top);
    F before;
    pairs(table, pick(last, _mm256_sub_epi32(top, set1i(1)), i), before, second);
    first = pick(_mm256_castsi256_ps(last), second, before);
  }
  // The eight pixels' corner reads and blends side by side: each of the four corners
  // gathered for all lanes (its first two channels as pairs, its third alone), blended
  // in the single lookup's order.
  static void blend(const std::vector<Rgb>& table, std::size_t size, const I (&cells)[3], const F (&tests)[5],
                    I, const F (&weights)[4], float* out) {
    const auto side = static_cast<std::int32_t>(size);
    const I n = set1i(side);
    const I stride[3] = {set1i(1), n, set1i(side * side)};
    I step[3];
    for (std::size_t a = 0; a < 3; ++a)
      step[a] = _mm256_and_si256(greater(n, add(cells[a], set1i(1))), stride[a]);  // 0 on the last grid point
    const I offset =
        add(add(cells[0], _mm256_mullo_epi32(cells[1], stride[1])), _mm256_mullo_epi32(cells[2], stride[2]));
    // The second and third corners of the tetrahedra the tests pick, in the order
    // the lookup's weights were picked (the last test that holds wins).
    const I sx = step[0], sy = step[1], sz = step[2];
    const I second[5] = {sy, sy, sz, sx, sx};
    const I third[5] = {add(sy, sz), add(sx, sy), add(sx, sz), add(sx, sz), add(sx, sy)};
    I b = sz, d = add(sy, sz);
    for (int k = 0; k < 5; ++k) {
      b = pick(as_int(tests[k]), second[k], b);
      d = pick(as_int(tests[k]), third[k], d);
    }
    const I three = set1i(3);
    const I corner[4] = {_mm256_mullo_epi32(offset, three), _mm256_mullo_epi32(add(offset, b), three),
                         _mm256_mullo_epi32(add(offset, d), three),
                         _mm256_mullo_epi32(add(offset, add(add(sx, sy), sz)), three)};
    const float* values = table.data()->data();
    // A corner's three channels come in one read of sixteen bytes, the fourth float the
    // next entry's, dropped: every corner but the table's last entry has one after it,
    // and of a pixel's corners only the farthest can be that entry. Each pixel's corners
    // are read and blended side by side in its own lanes, in the single lookup's order,
    // and written in place (each pixel's fourth float is the next pixel's first, which
    // that pixel writes after it; the last pixel writes its three alone).
    const I last = set1i(static_cast<std::int32_t>(3 * (table.size() - 1)));
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(corner[3], last)) == 0) {
      alignas(32) std::int32_t at[4][8];
      alignas(32) float w[4][8];
      for (std::size_t k = 0; k < 4; ++k) {
        _mm256_store_si256(reinterpret_cast<__m256i*>(at[k]), corner[k]);
        _mm256_store_ps(w[k], weights[k]);
      }
      for (int p = 0; p < 8; ++p) {
        __m128 v = _mm_mul_ps(_mm_loadu_ps(values + at[0][p]), _mm_set1_ps(w[0][p]));
        v = _mm_add_ps(v, _mm_mul_ps(_mm_loadu_ps(values + at[1][p]), _mm_set1_ps(w[1][p])));
        v = _mm_add_ps(v, _mm_mul_ps(_mm_loadu_ps(values + at[2][p]), _mm_set1_ps(w[2][p])));
        v = _mm_add_ps(v, _mm_mul_ps(_mm_loadu_ps(values + at[3][p]), _mm_set1_ps(w[3][p])));
        if (p < 7) {
          _mm_storeu_ps(out + 3 * p, v);
        } else {
          _mm_storel_pi(reinterpret_cast<__m64*>(out + 3 * p), v);
          _mm_store_ss(out + 3 * p + 2, _mm_movehl_ps(v, v));
        }
      }
      return;
    }
    // Where one is, a corner's first two channels come in one read of eight bytes a lane.
    F c[4][3];
    for (std::size_t k = 0; k < 4; ++k) {
      pairs(values, corner[k], c[k][0], c[k][1]);
      c[k][2] = _mm256_i32gather_ps(values, add(corner[k], set1i(2)), 4);
    }
    alignas(32) float channel[3][8];
    for (std::int32_t q = 0; q < 3; ++q) {
      F v = mul(c[0][q], weights[0]);
      v = add(v, mul(c[1][q], weights[1]));
      v = add(v, mul(c[2][q], weights[2]));
      v = add(v, mul(c[3][q], weights[3]));
      _mm256_store_ps(channel[q], v);
    }
    for (int p = 0; p < 8; ++p)
      for (int q = 0; q < 3; ++q) out[3 * p + q] = channel[q][p];
  }
};
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif

// What the lane code reads of a table.
struct GridAxes {
  const Rgb& min;
  const Rgb& inv_range;
  bool uniform;
  std::size_t n;
  const float* pq;
  const std::vector<Rgb>& table;
  // An input shaper's nodes, one list a channel, read instead of the PQ warp.
  const float* shaper[3] = {nullptr, nullptr, nullptr};
  std::size_t shaper_points = 0;
};

// The single lookup's arithmetic, the same operations in the same order on the lanes
// of L: the grid coordinates, the cell and the tetrahedron are found without a branch
// (a photograph's pixels fall into the six tetrahedra at random, and a mispredicted
// branch a pixel costs more than the blend), and only the corner reads and the blends
// stay one pixel at a time. Inlined into each width's own entry, whose target the
// lanes' operations are compiled for (so the eight-lane instance never passes its
// vectors by the 128-bit convention the compiler warns of).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
template <class L>
[[gnu::always_inline]] inline bool sample_lanes(const GridAxes& g, const float* rgb, std::size_t channels,
                                                float* out) {
  using F = typename L::F;
  using I = typename L::I;
  const auto n = static_cast<std::int32_t>(g.n);
  const F zero = L::zero(), one = L::set1(1.0f);
  I cells[3];
  F f[3], in[3];
  L::pixels(rgb, channels, in);
  for (std::size_t a = 0; a < 3; ++a) {
    F t = L::mul(L::sub(in[a], L::set1(g.min[a])), L::set1(g.inv_range[a]));
    if (L::any_nan(t)) return false;
    // max(0, t) keeps a -0 as the single lookup's comparisons do.
    t = L::min(L::max(zero, t), one);
    F coord;
    if (g.shaper[a] != nullptr) {
      const F idx = L::mul(t, L::set1(static_cast<float>(g.shaper_points - 1)));
      const I top = L::set1i(static_cast<std::int32_t>(g.shaper_points - 1));
      I i0 = L::truncate(idx);
      i0 = L::pick(L::greater(i0, top), top, i0);
      const F frac = L::sub(idx, L::to_float(i0));
      F p0, p1;
      L::neighbours(g.shaper[a], i0, top, p0, p1);
      coord = L::add(p0, L::mul(L::sub(p1, p0), frac));
    } else if (g.uniform) {
      coord = L::mul(t, L::set1(static_cast<float>(g.n - 1)));
    } else {
      const F idx = L::mul(L::sqrt(t), L::set1(gamut::PQ_MAX_IDX));
      const I top = L::set1i(static_cast<std::int32_t>(gamut::PQ_TABLE_SIZE - 1));
      I i0 = L::truncate(idx);
      i0 = L::pick(L::greater(i0, top), top, i0);
      const F frac = L::sub(idx, L::to_float(i0));
      F p0, p1;
      L::neighbours(g.pq, i0, top, p0, p1);
      coord = L::add(p0, L::mul(L::sub(p1, p0), frac));
    }
    // The cell's low corner, within [0, n - 1] as the single lookup's saturating cast
    // and clamp give it.
    I cell = L::truncate(coord);
    cell = L::pick(L::greater(cell, L::zero_int()), cell, L::zero_int());
    const I last = L::set1i(n - 1);
    cell = L::pick(L::greater(cell, last), last, cell);
    cells[a] = cell;
    f[a] = L::sub(coord, L::to_float(cell));
  }
  const F fx = f[0], fy = f[1], fz = f[2];
  const F x_y = L::at_least(fx, fy), y_z = L::at_least(fy, fz), x_z = L::at_least(fx, fz);
  const F z_x = L::at_least(fz, fx), z_y = L::at_least(fz, fy), y_x = L::at_least(fy, fx);
  // The six tetrahedra in the single lookup's order of tests, the first that holds
  // winning: largest, middle and smallest fraction, and the tetrahedron's number.
  const F tests[5] = {L::both(y_z, z_x), L::both(y_x, x_z), L::both(z_x, x_y), L::both(x_z, z_y),
                      L::both(x_y, y_z)};
  const F largest[5] = {fy, fy, fz, fx, fx}, middle[5] = {fz, fx, fx, fz, fy},
          smallest[5] = {fx, fz, fy, fy, fz};
  F hi = fz, mid = fy, low = fx;
  I which = L::set1i(5);
  for (int k = 0; k < 5; ++k) {
    hi = L::pick(tests[k], largest[k], hi);
    mid = L::pick(tests[k], middle[k], mid);
    low = L::pick(tests[k], smallest[k], low);
    which = L::pick(L::as_int(tests[k]), L::set1i(4 - k), which);
  }
  const F weights[4] = {L::sub(one, hi), L::sub(hi, mid), L::sub(mid, low), low};
  L::blend(g.table, g.n, cells, tests, which, weights, out);
  return true;
}
#pragma GCC diagnostic pop

}  // namespace

bool Lut3D::sample_tetrahedral4(const float* rgb, std::size_t channels, float* out) const {
  return sample_lanes<Lanes4>({input_min_, inv_range_, uniform_grid_, resolution_, pq_.data(), table_}, rgb,
                              channels, out);
}

#if defined(__x86_64__)
[[gnu::target("avx2")]] bool Lut3D::sample_tetrahedral8(const float* rgb, std::size_t channels,
                                                        float* out) const {
  return sample_lanes<Lanes8>({input_min_, inv_range_, uniform_grid_, resolution_, pq_.data(), table_}, rgb,
                              channels, out);
}
#else
bool Lut3D::sample_tetrahedral8(const float*, std::size_t, float*) const {
  return false;
}
#endif
#else
bool Lut3D::sample_tetrahedral4(const float*, std::size_t, float*) const {
  return false;
}
bool Lut3D::sample_tetrahedral8(const float*, std::size_t, float*) const {
  return false;
}
#endif

namespace {

// The grid coordinate an input shaper gives a value on channel c: the single read the
// lanes of `sample_lanes` follow with a shaper.
float shaped_coordinate(const InputShaper& s, float value, std::size_t c) {
  if (std::isnan(value)) return s.nan_coordinate[c];
  float t = (value - s.min[c]) * s.inv_range[c];
  if (t < 0.0f) t = 0.0f;
  if (t > 1.0f) t = 1.0f;
  const float idx = t * static_cast<float>(s.points - 1);
  const std::size_t i0 = std::min(saturating_cast<std::size_t>(idx), s.points - 1);
  const std::size_t i1 = std::min(i0 + 1, s.points - 1);
  const float frac = idx - static_cast<float>(i0);
  const std::vector<float>& k = s.coordinates[c];
  return k[i0] + (k[i1] - k[i0]) * frac;
}

// Four or eight pixels of three floats through a table read through a shaper; false,
// with nothing written, where one of their values is NaN.
#if defined(__SSE2__)
bool shaped4(const GridAxes& g, const float* rgb, float* out) {
  return sample_lanes<Lanes4>(g, rgb, 3, out);
}
#else
bool shaped4(const GridAxes&, const float*, float*) {
  return false;
}
#endif
#if defined(__SSE2__) && defined(__x86_64__)
[[gnu::target("avx2")]] bool shaped8(const GridAxes& g, const float* rgb, float* out) {
  return sample_lanes<Lanes8>(g, rgb, 3, out);
}
#else
bool shaped8(const GridAxes&, const float*, float*) {
  return false;
}
#endif

// Calls block(src, m, mid, dst) for each block of up to 256 pixels of each row of the
// frame, rows across the pool: the block's first pixel in the frame read and in `out`,
// its size, and a buffer on the stack for three floats a pixel of it.
template <typename Block>
void by_blocks(const ImageFrame& image, ImageFrame& out, Block&& block) {
  constexpr std::size_t kBlock = 256;
  const std::size_t width = image.width(), channels = image.channels();
  parallel_rows(image.height(), [&](std::size_t r) {
    const float* in = image.row(r).data();
    float* dst = out.row(r).data();
    alignas(32) float mid[3 * kBlock];
    for (std::size_t p0 = 0; p0 < width; p0 += kBlock)
      block(in + p0 * channels, std::min(kBlock, width - p0), mid, dst + p0 * 3);
  });
}

// Whole frames are read eight pixels at a time where the passes may take eight lanes.
bool wide_table_reads() {
  return eight_lanes();
}

}  // namespace

Rgb Lut3D::lookup(const Rgb& rgb, bool tetrahedral) const {
  Rgb out;
  sample(rgb.data(), tetrahedral, out.data());
  return out;
}

ImageFrame Lut3D::apply_to_image(const ImageFrame& image, const Lut3D& table, bool tetrahedral) {
  if (image.channels() < 3) stop("a table is applied to three channels or more (got {})", image.channels());
  ImageFrame out(image.height(), image.width(), 3, ImageFrame::Unfilled{});
  const std::size_t channels = image.channels(), width = image.width();
  const bool wide = wide_table_reads();
  parallel_rows(image.height(), [&](std::size_t r) {
    table.apply_row(image.row(r).data(), channels, width, tetrahedral, wide, out.row(r).data());
  });
  return out;
}

void Lut3D::apply_row(const float* in, std::size_t channels, std::size_t width, bool tetrahedral, bool wide,
                      float* dst) const {
  if (tetrahedral) {
    std::size_t w = 0;
    if (wide) {
      for (; w + 8 <= width; w += 8) {
        if (sample_tetrahedral8(in + w * channels, channels, dst + w * 3)) continue;
        for (std::size_t p = w; p < w + 8; ++p) sample(in + p * channels, true, dst + p * 3);
      }
    }
    for (; w + 4 <= width; w += 4) {
      if (sample_tetrahedral4(in + w * channels, channels, dst + w * 3)) continue;
      for (std::size_t p = w; p < w + 4; ++p) sample(in + p * channels, true, dst + p * 3);
    }
    for (; w < width; ++w) sample(in + w * channels, true, dst + w * 3);
  } else {
    for (std::size_t w = 0; w < width; ++w) sample(in + w * channels, false, dst + w * 3);
  }
}

void Lut3D::apply_in_place(ImageFrame& image, const Lut3D& table, bool tetrahedral) {
  if (image.channels() != 3) stop("a table is applied in place to three channels (got {})", image.channels());
  const bool wide = wide_table_reads();
  // Every read of a pixel, or of the four or eight read together, comes before the
  // writes of their results.
  parallel_rows(image.height(), [&](std::size_t r) {
    float* row = image.row(r).data();
    table.apply_row(row, 3, image.width(), tetrahedral, wide, row);
  });
}

void Lut3D::apply_into(const ImageFrame& image, const Lut3D& table, bool tetrahedral, float added,
                       ImageFrame& out) {
  if (image.channels() < 3) stop("a table is applied to three channels or more (got {})", image.channels());
  if (out.channels() != 3 || out.height() != image.height() || out.width() != image.width())
    stop("a table is applied into a frame of three channels the image's size");
  const bool wide = wide_table_reads();
  // A row's reads come before its writes, as apply_in_place's; the row is still in the
  // cache when `added` goes onto it.
  parallel_rows(image.height(), [&](std::size_t r) {
    table.apply_row(image.row(r).data(), image.channels(), image.width(), tetrahedral, wide,
                    out.row(r).data());
    for (float& v : out.row(r)) v += added;
  });
}

ImageFrame Lut3D::apply_composed(const ImageFrame& image, const Lut3D* first, bool first_tetrahedral,
                                 const Rgb& offset, const InputShaper& shaper, const Lut3D& second,
                                 bool second_tetrahedral) {
  ImageFrame out(image.height(), image.width(), 3, ImageFrame::Unfilled{});
  compose_into(image, first, first_tetrahedral, offset, shaper, second, second_tetrahedral, out);
  return out;
}

void Lut3D::compose_into(const ImageFrame& image, const Lut3D* first, bool first_tetrahedral,
                         const Rgb& offset, const InputShaper& shaper, const Lut3D& second,
                         bool second_tetrahedral, ImageFrame& out) {
  if (image.channels() < 3) stop("a table is applied to three channels or more (got {})", image.channels());
  if (shaper.points < 2) stop("an input shaper has two nodes or more (got {})", shaper.points);
  for (const auto& nodes : shaper.coordinates)
    if (nodes.size() != shaper.points)
      stop("an input shaper has {} nodes a channel, not {}", shaper.points, nodes.size());
  const std::size_t channels = image.channels();
  const bool wide = wide_table_reads();
  GridAxes g{shaper.min, shaper.inv_range, false, second.resolution_, second.pq_.data(), second.table_};
  for (std::size_t c = 0; c < 3; ++c) g.shaper[c] = shaper.coordinates[c].data();
  g.shaper_points = shaper.points;
  // Blocks of a row pass through the first table into a buffer on the stack, are
  // offset there and go through the second table into the frame; a block is read
  // whole before it is written, so the frame written may be the one read.
  by_blocks(image, out, [&](const float* src, std::size_t m, float* mid, float* o) {
    if (first) {
      first->apply_row(src, channels, m, first_tetrahedral, wide, mid);
    } else {
      for (std::size_t p = 0; p < m; ++p)
        for (std::size_t c = 0; c < 3; ++c) mid[3 * p + c] = src[p * channels + c];
    }
    for (std::size_t p = 0; p < m; ++p)
      for (std::size_t c = 0; c < 3; ++c) mid[3 * p + c] += offset[c];
    const auto single = [&](std::size_t p) {
      const float coord[3] = {shaped_coordinate(shaper, mid[3 * p], 0),
                              shaped_coordinate(shaper, mid[3 * p + 1], 1),
                              shaped_coordinate(shaper, mid[3 * p + 2], 2)};
      second.sample_at(coord, second_tetrahedral, o + 3 * p);
    };
    std::size_t w = 0;
    if (second_tetrahedral) {
      if (wide)
        for (; w + 8 <= m; w += 8) {
          if (shaped8(g, mid + 3 * w, o + 3 * w)) continue;
          for (std::size_t p = w; p < w + 8; ++p) single(p);
        }
      for (; w + 4 <= m; w += 4) {
        if (shaped4(g, mid + 3 * w, o + 3 * w)) continue;
        for (std::size_t p = w; p < w + 4; ++p) single(p);
      }
    }
    for (; w < m; ++w) single(w);
  });
}

InputShaper shaper_through_curves(const Lut3D& table, const Rgb& first, const Rgb& last, std::size_t points,
                                  const std::function<float(std::size_t, float)>& curve) {
  InputShaper s;
  s.points = std::max<std::size_t>(points, 2);
  for (std::size_t c = 0; c < 3; ++c) {
    const float lo = first[c], hi = last[c] > first[c] ? last[c] : first[c] + 1.0f;
    s.min[c] = lo;
    s.inv_range[c] = 1.0f / (hi - lo);
    std::vector<float>& nodes = s.coordinates[c];
    nodes.resize(s.points);
    for (std::size_t i = 0; i < s.points; ++i) {
      const float x = lo + (hi - lo) * static_cast<float>(i) / static_cast<float>(s.points - 1);
      nodes[i] = table.map_input_pq_fast(curve(c, x), c);
    }
    s.nan_coordinate[c] = table.map_input_pq_fast(curve(c, std::numeric_limits<float>::quiet_NaN()), c);
  }
  return s;
}

std::vector<float> bake_axis(std::size_t n, float max, bool linear) {
  std::vector<float> axis(n);
  const float top = static_cast<float>(n - 1);
  for (std::size_t i = 0; i < n; ++i) {
    const float t = static_cast<float>(i) / top;
    axis[i] = linear ? max * t : (gamut::pq_decode(t) * 100.0f * max) / 100.0f;
  }
  return axis;
}

ImageFrame bake_reference_image(const std::vector<float>& axis) {
  const std::size_t n = axis.size();
  const std::size_t points = n * n * n;
  const auto side = saturating_cast<std::size_t>(std::ceil(std::sqrt(static_cast<float>(points))));
  ImageFrame image(side, side, 3);
  if (image.channels() != 3) stop("three channels per pixel");
  parallel_chunks(points, 4096, [&](std::size_t begin, std::size_t end) {
    for (std::size_t p = begin; p < end; ++p) {
      float* px = image.data() + p * 3;
      px[0] = axis[p / (n * n)];
      px[1] = axis[(p / n) % n];
      px[2] = axis[p % n];
    }
  });
  return image;
}

Result<Lut3D> bake_stage2_lut(std::size_t n, const spectral::UpsampleInputs& inputs, float max_value) {
  log::debug(kTarget, "[Stage2 LUT] Generating {}³ LUT (max_value={:.1f})...", n, max_value);
  return bake(
      "[Stage2 LUT]", n, max_value, false,
      [&](const ImageFrame& reference) { return spectral::spectral_upsample(reference, inputs); }, true);
}

Result<Lut3D> bake_stage5_lut(std::size_t n, float max_density, const DensityConversion& project) {
  log::debug(kTarget, "[Stage5 LUT] Generating {}³ LUT (max_density={:.1f})...", n, max_density);
  return bake("[Stage5 LUT]", n, max_density, false, project, false);
}

Result<Lut3D> bake_stage7_lut(std::size_t n, float max_density, bool linear, const DensityConversion& scan) {
  log::debug(kTarget, "[Stage7 LUT] Generating {}³ LUT (max_density={:.1f})...", n, max_density);
  return bake("[Stage7 LUT]", n, max_density, linear, scan, false);
}

}  // namespace tintaver::film_simulation
