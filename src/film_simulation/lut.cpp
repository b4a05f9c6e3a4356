#include "film_simulation/lut.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "gamut/pq.hpp"
#include "util/stopwatch.hpp"
#include "util/log.hpp"
#include "util/float_cast.hpp"
#include "util/parallel.hpp"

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
             "{} Sample values: black=[{:.4}, {:.4}, {:.4}], mid=[{:.4}, {:.4}, {:.4}], white=[{:.4}, {:.4}, {:.4}]",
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
                   const std::function<Result<ImageFrame>(const ImageFrame&)>& convert, bool detailed_timing) {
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
             prefix == "[Stage2 LUT]" ? "spectral upsampling"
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
    log::debug(kTarget, "{} Generated in {:.1} ms ({} points): grid {:.1}, batch {:.1}, extract {:.1}", prefix,
               start.ms(), n * n * n, grid_ms, batch_ms, extract_ms);
  } else {
    log::debug(kTarget, "{} Generated in {:.1} ms ({} points)", prefix, start.ms(), n * n * n);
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

float Lut3D::map_input_pq_fast(float value, std::size_t c) const { return grid_coordinate(value, c); }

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
  const std::size_t n = resolution_;
  const std::size_t stride[3] = {1, n, n * n};
  std::size_t offset = 0, step[3];
  float f[3];
  for (std::size_t a = 0; a < 3; ++a) {
    const float coord = grid_coordinate(rgb[a], a);
    const std::size_t lo = std::min(saturating_cast<std::size_t>(coord), n - 1);
    step[a] = lo + 1 < n ? stride[a] : 0;
    offset += lo * stride[a];
    f[a] = coord - static_cast<float>(lo);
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

__m128 select(__m128 mask, __m128 yes, __m128 no) { return _mm_or_ps(_mm_and_ps(mask, yes), _mm_andnot_ps(mask, no)); }
__m128i select(__m128i mask, __m128i yes, __m128i no) {
  return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

// The corner reads and blends of `lanes` pixels whose cells (`lo`, one row of lanes an
// axis), tetrahedra and four weights the vector code found; three floats a pixel.
template <int lanes>
void blend_corners(const std::vector<Rgb>& table, std::size_t size, const std::int32_t (&lo)[3][lanes],
                   const std::int32_t* tetrahedron, const float* wa, const float* wb, const float* wd, const float* we,
                   float* out) {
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
      const __m128 v = _mm_add_ps(
          _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_loadu_ps(c[0].data()), _mm_set1_ps(wa[p])),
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

}  // namespace

// The single lookup's arithmetic, the same operations in the same order on four lanes:
// the grid coordinates, the cell and the tetrahedron are found without a branch (a
// photograph's pixels fall into the six tetrahedra at random, and a mispredicted branch
// a pixel costs more than the blend), and only the corner reads and the blends stay
// one pixel at a time.
bool Lut3D::sample_tetrahedral4(const float* rgb, std::size_t channels, float* out) const {
  const auto n = static_cast<std::int32_t>(resolution_);
  const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
  alignas(16) std::int32_t lo[3][4], pq_lo[4], pq_hi[4], tetrahedron[4];
  alignas(16) float wa[4], wb[4], wd[4], we[4];
  __m128 f[3];
  for (std::size_t a = 0; a < 3; ++a) {
    const __m128 value = _mm_setr_ps(rgb[a], rgb[channels + a], rgb[2 * channels + a], rgb[3 * channels + a]);
    __m128 t = _mm_mul_ps(_mm_sub_ps(value, _mm_set1_ps(input_min_[a])), _mm_set1_ps(inv_range_[a]));
    if (_mm_movemask_ps(_mm_cmpunord_ps(t, t)) != 0) return false;
    // max(0, t) keeps a -0 as the single lookup's comparisons do.
    t = _mm_min_ps(_mm_max_ps(zero, t), one);
    __m128 coord;
    if (uniform_grid_) {
      coord = _mm_mul_ps(t, _mm_set1_ps(static_cast<float>(resolution_ - 1)));
    } else {
      const __m128 idx = _mm_mul_ps(_mm_sqrt_ps(t), _mm_set1_ps(gamut::PQ_MAX_IDX));
      const __m128i top = _mm_set1_epi32(static_cast<std::int32_t>(gamut::PQ_TABLE_SIZE - 1));
      __m128i i0 = _mm_cvttps_epi32(idx);
      i0 = select(_mm_cmpgt_epi32(i0, top), top, i0);
      __m128i i1 = _mm_add_epi32(i0, _mm_set1_epi32(1));
      i1 = select(_mm_cmpgt_epi32(i1, top), top, i1);
      const __m128 frac = _mm_sub_ps(idx, _mm_cvtepi32_ps(i0));
      _mm_store_si128(reinterpret_cast<__m128i*>(pq_lo), i0);
      _mm_store_si128(reinterpret_cast<__m128i*>(pq_hi), i1);
      const float* pq = pq_.data();
      const __m128 p0 = _mm_setr_ps(pq[pq_lo[0]], pq[pq_lo[1]], pq[pq_lo[2]], pq[pq_lo[3]]);
      const __m128 p1 = _mm_setr_ps(pq[pq_hi[0]], pq[pq_hi[1]], pq[pq_hi[2]], pq[pq_hi[3]]);
      coord = _mm_add_ps(p0, _mm_mul_ps(_mm_sub_ps(p1, p0), frac));
    }
    // The cell's low corner, within [0, n - 1] as the single lookup's saturating cast
    // and clamp give it.
    __m128i cell = _mm_cvttps_epi32(coord);
    cell = select(_mm_cmpgt_epi32(cell, _mm_setzero_si128()), cell, _mm_setzero_si128());
    const __m128i last = _mm_set1_epi32(n - 1);
    cell = select(_mm_cmpgt_epi32(cell, last), last, cell);
    _mm_store_si128(reinterpret_cast<__m128i*>(lo[a]), cell);
    f[a] = _mm_sub_ps(coord, _mm_cvtepi32_ps(cell));
  }
  const __m128 fx = f[0], fy = f[1], fz = f[2];
  const __m128 x_y = _mm_cmpge_ps(fx, fy), y_z = _mm_cmpge_ps(fy, fz), x_z = _mm_cmpge_ps(fx, fz);
  const __m128 z_x = _mm_cmpge_ps(fz, fx), z_y = _mm_cmpge_ps(fz, fy), y_x = _mm_cmpge_ps(fy, fx);
  // The six tetrahedra in the single lookup's order of tests, the first that holds
  // winning: largest, middle and smallest fraction, and the tetrahedron's number.
  const __m128 tests[5] = {_mm_and_ps(y_z, z_x), _mm_and_ps(y_x, x_z), _mm_and_ps(z_x, x_y), _mm_and_ps(x_z, z_y),
                           _mm_and_ps(x_y, y_z)};
  const __m128 largest[5] = {fy, fy, fz, fx, fx}, middle[5] = {fz, fx, fx, fz, fy}, smallest[5] = {fx, fz, fy, fy, fz};
  __m128 hi = fz, mid = fy, low = fx;
  __m128i which = _mm_set1_epi32(5);
  for (int k = 0; k < 5; ++k) {
    hi = select(tests[k], largest[k], hi);
    mid = select(tests[k], middle[k], mid);
    low = select(tests[k], smallest[k], low);
    which = select(_mm_castps_si128(tests[k]), _mm_set1_epi32(4 - k), which);
  }
  _mm_store_ps(wa, _mm_sub_ps(one, hi));
  _mm_store_ps(wb, _mm_sub_ps(hi, mid));
  _mm_store_ps(wd, _mm_sub_ps(mid, low));
  _mm_store_ps(we, low);
  _mm_store_si128(reinterpret_cast<__m128i*>(tetrahedron), which);
  blend_corners<4>(table_, resolution_, lo, tetrahedron, wa, wb, wd, we, out);
  return true;
}
#else
bool Lut3D::sample_tetrahedral4(const float*, std::size_t, float*) const { return false; }
#endif

#if defined(__x86_64__)
namespace {

[[gnu::target("avx2")]] inline __m256 select8(__m256 mask, __m256 yes, __m256 no) { return _mm256_blendv_ps(no, yes, mask); }
[[gnu::target("avx2")]] inline __m256i select8(__m256i mask, __m256i yes, __m256i no) {
  return _mm256_blendv_epi8(no, yes, mask);
}

}  // namespace

// sample_tetrahedral4 on eight lanes: the same operations in the same order.
[[gnu::target("avx2")]] bool Lut3D::sample_tetrahedral8(const float* rgb, std::size_t channels, float* out) const {
  const auto n = static_cast<std::int32_t>(resolution_);
  const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
  alignas(32) std::int32_t lo[3][8], tetrahedron[8];
  alignas(32) float wa[8], wb[8], wd[8], we[8];
  __m256 f[3];
  for (std::size_t a = 0; a < 3; ++a) {
    const std::size_t c = channels;
    const __m256 value = _mm256_setr_ps(rgb[a], rgb[c + a], rgb[2 * c + a], rgb[3 * c + a], rgb[4 * c + a],
                                        rgb[5 * c + a], rgb[6 * c + a], rgb[7 * c + a]);
    __m256 t = _mm256_mul_ps(_mm256_sub_ps(value, _mm256_set1_ps(input_min_[a])), _mm256_set1_ps(inv_range_[a]));
    if (_mm256_movemask_ps(_mm256_cmp_ps(t, t, _CMP_UNORD_Q)) != 0) return false;
    t = _mm256_min_ps(_mm256_max_ps(zero, t), one);
    __m256 coord;
    if (uniform_grid_) {
      coord = _mm256_mul_ps(t, _mm256_set1_ps(static_cast<float>(resolution_ - 1)));
    } else {
      const __m256 idx = _mm256_mul_ps(_mm256_sqrt_ps(t), _mm256_set1_ps(gamut::PQ_MAX_IDX));
      const __m256i top = _mm256_set1_epi32(static_cast<std::int32_t>(gamut::PQ_TABLE_SIZE - 1));
      __m256i i0 = _mm256_cvttps_epi32(idx);
      i0 = select8(_mm256_cmpgt_epi32(i0, top), top, i0);
      __m256i i1 = _mm256_add_epi32(i0, _mm256_set1_epi32(1));
      i1 = select8(_mm256_cmpgt_epi32(i1, top), top, i1);
      const __m256 frac = _mm256_sub_ps(idx, _mm256_cvtepi32_ps(i0));
      const __m256 p0 = _mm256_mask_i32gather_ps(zero, pq_.data(), i0, _mm256_castsi256_ps(_mm256_set1_epi32(-1)), 4);
      const __m256 p1 = _mm256_mask_i32gather_ps(zero, pq_.data(), i1, _mm256_castsi256_ps(_mm256_set1_epi32(-1)), 4);
      coord = _mm256_add_ps(p0, _mm256_mul_ps(_mm256_sub_ps(p1, p0), frac));
    }
    __m256i cell = _mm256_cvttps_epi32(coord);
    cell = select8(_mm256_cmpgt_epi32(cell, _mm256_setzero_si256()), cell, _mm256_setzero_si256());
    const __m256i last = _mm256_set1_epi32(n - 1);
    cell = select8(_mm256_cmpgt_epi32(cell, last), last, cell);
    _mm256_store_si256(reinterpret_cast<__m256i*>(lo[a]), cell);
    f[a] = _mm256_sub_ps(coord, _mm256_cvtepi32_ps(cell));
  }
  const __m256 fx = f[0], fy = f[1], fz = f[2];
  const __m256 x_y = _mm256_cmp_ps(fx, fy, _CMP_GE_OS), y_z = _mm256_cmp_ps(fy, fz, _CMP_GE_OS),
               x_z = _mm256_cmp_ps(fx, fz, _CMP_GE_OS);
  const __m256 z_x = _mm256_cmp_ps(fz, fx, _CMP_GE_OS), z_y = _mm256_cmp_ps(fz, fy, _CMP_GE_OS),
               y_x = _mm256_cmp_ps(fy, fx, _CMP_GE_OS);
  const __m256 tests[5] = {_mm256_and_ps(y_z, z_x), _mm256_and_ps(y_x, x_z), _mm256_and_ps(z_x, x_y),
                           _mm256_and_ps(x_z, z_y), _mm256_and_ps(x_y, y_z)};
  const __m256 largest[5] = {fy, fy, fz, fx, fx}, middle[5] = {fz, fx, fx, fz, fy}, smallest[5] = {fx, fz, fy, fy, fz};
  __m256 hi = fz, mid = fy, low = fx;
  __m256i which = _mm256_set1_epi32(5);
  for (int k = 0; k < 5; ++k) {
    hi = select8(tests[k], largest[k], hi);
    mid = select8(tests[k], middle[k], mid);
    low = select8(tests[k], smallest[k], low);
    which = select8(_mm256_castps_si256(tests[k]), _mm256_set1_epi32(4 - k), which);
  }
  _mm256_store_ps(wa, _mm256_sub_ps(one, hi));
  _mm256_store_ps(wb, _mm256_sub_ps(hi, mid));
  _mm256_store_ps(wd, _mm256_sub_ps(mid, low));
  _mm256_store_ps(we, low);
  _mm256_store_si256(reinterpret_cast<__m256i*>(tetrahedron), which);
  blend_corners<8>(table_, resolution_, lo, tetrahedron, wa, wb, wd, we, out);
  return true;
}
#else
bool Lut3D::sample_tetrahedral8(const float*, std::size_t, float*) const { return false; }
#endif

Rgb Lut3D::lookup(const Rgb& rgb, bool tetrahedral) const {
  Rgb out;
  sample(rgb.data(), tetrahedral, out.data());
  return out;
}

ImageFrame Lut3D::apply_to_image(const ImageFrame& image, const Lut3D& table, bool tetrahedral) {
  if (image.channels() < 3) stop("a table is applied to three channels or more (got {})", image.channels());
  ImageFrame out(image.height(), image.width(), 3, ImageFrame::Unfilled{});
  const std::size_t channels = image.channels(), width = image.width();
#if defined(__x86_64__)
  static const bool wide = __builtin_cpu_supports("avx2");
#else
  constexpr bool wide = false;
#endif
  parallel_rows(image.height(), [&](std::size_t r) {
    const float* in = image.row(r).data();
    float* dst = out.row(r).data();
    if (tetrahedral) {
      std::size_t w = 0;
      if (wide) {
        for (; w + 8 <= width; w += 8) {
          if (table.sample_tetrahedral8(in + w * channels, channels, dst + w * 3)) continue;
          for (std::size_t p = w; p < w + 8; ++p) table.sample(in + p * channels, true, dst + p * 3);
        }
      }
      for (; w + 4 <= width; w += 4) {
        if (table.sample_tetrahedral4(in + w * channels, channels, dst + w * 3)) continue;
        for (std::size_t p = w; p < w + 4; ++p) table.sample(in + p * channels, true, dst + p * 3);
      }
      for (; w < width; ++w) table.sample(in + w * channels, true, dst + w * 3);
    } else {
      for (std::size_t w = 0; w < width; ++w) table.sample(in + w * channels, false, dst + w * 3);
    }
  });
  return out;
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
  log::debug(kTarget, "[Stage2 LUT] Generating {}³ LUT (max_value={:.1})...", n, max_value);
  return bake("[Stage2 LUT]", n, max_value, false,
              [&](const ImageFrame& reference) { return spectral::spectral_upsample(reference, inputs); }, true);
}

Result<Lut3D> bake_stage5_lut(std::size_t n, float max_density, const DensityConversion& project) {
  log::debug(kTarget, "[Stage5 LUT] Generating {}³ LUT (max_density={:.1})...", n, max_density);
  return bake("[Stage5 LUT]", n, max_density, false, project, false);
}

Result<Lut3D> bake_stage7_lut(std::size_t n, float max_density, bool linear, const DensityConversion& scan) {
  log::debug(kTarget, "[Stage7 LUT] Generating {}³ LUT (max_density={:.1})...", n, max_density);
  return bake("[Stage7 LUT]", n, max_density, linear, scan, false);
}

}  // namespace tintaver::film_simulation
