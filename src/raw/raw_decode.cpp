#include "raw/raw_decode.hpp"

#include <tbb/enumerable_thread_specific.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <span>

#include "gpu/demosaic.hpp"
#include "raw/highlights.hpp"
#include "spectral/working_space.hpp"
#include "util/log.hpp"
#include "util/parallel.hpp"

namespace tintaver::raw_decode {

namespace {
constexpr std::string_view kTarget = "tintaver::raw_decode";

// The device decoder is printed with the CPU decoder's numbers.
static_assert(highlights::kHalo == gpu::kHighlightHalo);
static_assert(highlights::kDarkFloor == gpu::kHighlightDarkFloor);
static_assert(highlights::kMinCandidates == gpu::kHighlightMinCandidates);
static_assert(kRcdMinSide == gpu::kDemosaicRcdMinSide && kRing == gpu::kDemosaicRing);
}  // namespace

std::string MosaicError::shown() const {
  switch (kind) {
    case Kind::NoDecoder:
      return "the built-in raw reader has no decoder for this file: " + text;
    case Kind::NotBayer:
      return text + " is not a 2x2 Bayer mosaic";
    case Kind::NotMosaic:
      break;
  }
  return "the file is not a mosaic";
}

namespace {

// The crop of the plane, its rows moved down in the plane's own samples (a row never
// lands past where it is read from), which the mosaic then takes over.
std::variant<cfa::RawMosaic, MosaicError> mosaic_from_plane(librawload::SensorPlane&& plane,
                                                            const librawload::Crop& crop,
                                                            std::uint8_t mosaic_code) {
  using Kind = MosaicError::Kind;
  if (plane.components != 1 || !plane.integer) return MosaicError{Kind::NotMosaic, {}};
  const std::uint8_t pattern = cfa::pattern_from_name(plane.cfa_name);
  if (plane.cfa_name.empty() || pattern == cfa::kNotBayer) return MosaicError{Kind::NotBayer, plane.cfa_name};
  if (crop.top + crop.height > plane.height || crop.left + crop.width > plane.width)
    return MosaicError{Kind::NotBayer,
                       fmt::format("a {}x{} crop at ({}, {}) does not fit a {}x{} plane", crop.width,
                                   crop.height, crop.top, crop.left, plane.width, plane.height)};
  cfa::RawMosaic m;
  m.width = crop.width;
  m.height = crop.height;
  if (!plane.borrowed.empty()) {
    // Whole rows of samples that lie where they are read: the crop is a run of them.
    if (crop.left != 0 || crop.width != plane.width)
      return MosaicError{Kind::NotBayer, "a crop of part of the rows from samples that are not copied"};
    m.borrowed = plane.borrowed.subspan(crop.top * plane.width, crop.height * crop.width);
  } else {
    std::uint16_t* samples = plane.samples.data();
    for (std::uint64_t r = 0; r < crop.height; ++r) {
      const std::uint16_t* src = samples + (crop.top + r) * plane.width + crop.left;
      std::uint16_t* dst = samples + r * crop.width;
      if (src != dst) std::memmove(dst, src, crop.width * sizeof(std::uint16_t));
    }
    plane.samples.resize(crop.width * crop.height);
    m.samples = std::move(plane.samples);
  }
  m.pattern = cfa::recentre_pattern(pattern, crop.top, crop.left);
  m.black = plane.black;
  m.white = plane.white;
  m.mosaic_code = mosaic_code;
  return m;
}

}  // namespace

std::variant<cfa::RawMosaic, MosaicError> read_mosaic(std::span<const std::uint8_t> bytes,
                                                      const librawload::Crop& crop,
                                                      std::uint8_t mosaic_code) {
  // Samples that the file holds as they are read, in whole rows of the crop, are read
  // where they lie, not copied first.
  if (crop.left == 0)
    if (auto lying = librawload::borrow_stored_plane(bytes); lying && lying->width == crop.width) {
      auto m = mosaic_from_plane(std::move(*lying), crop, mosaic_code);
      if (std::holds_alternative<cfa::RawMosaic>(m)) return m;
    }
  auto plane = librawload::read_sensor_plane(bytes);
  MosaicError first;
  if (plane) {
    auto m = mosaic_from_plane(std::move(*plane), crop, mosaic_code);
    if (std::holds_alternative<cfa::RawMosaic>(m)) return m;
    first = std::get<MosaicError>(std::move(m));
  } else {
    first = MosaicError{MosaicError::Kind::NoDecoder, "\"" + plane.message() + "\""};
  }
  auto fallback = librawload::libraw_mosaic(bytes, crop, mosaic_code);
  if (fallback) return std::move(fallback).value();
  return MosaicError{MosaicError::Kind::NoDecoder,
                     fmt::format("{} ; and from LibRaw's own unpack: {}", first.shown(), fallback.message())};
}

std::array<float, 3> white_gains(const DecodeColour& colour, gpu::HighlightHandling highlights) {
  const float r = colour.pre_mul[0];
  const float g = colour.pre_mul[1] == 0.0f ? 1.0f : colour.pre_mul[1];
  const float b = colour.pre_mul[2];
  const float g2 = colour.pre_mul[3] != 0.0f ? colour.pre_mul[3] : (colour.colors < 4 ? g : 1.0f);
  float n;
  if (highlights == gpu::HighlightHandling::Clip) {
    n = std::numeric_limits<float>::infinity();
    for (float v : {r, g, b, g2})
      if (v < n) n = v;
  } else {
    n = 0.0f;
    for (float v : {r, g, b, g2})
      if (v > n) n = v;
  }
  return {r / n, g / n, b / n};
}

namespace {

// The balanced plane and, with inpainting, its blown sites, found from the plane as it
// came (the raised sites stay at or above their clip, so the inpainted plane has the
// same ones).
struct BalancedPlane {
  cfa::Plane plane;
  highlights::BlownSites blown;
};

// The constants a row's sites are balanced with: [0] for its even columns' colour,
// [1] for its odd ones'.
struct RowBalance {
  std::array<float, 2> black{}, range{}, gain{}, clip{};
  std::array<std::uint8_t, 2> bit{};
};

// A photosite balanced: its sample less its colour's black over that colour's range
// (cfa::normalised), times the colour's gain, clamped to [0, 1].
[[gnu::always_inline]] inline float balanced_site(std::uint16_t sample, float black, float range,
                                                  float gain) {
  return std::clamp((static_cast<float>(sample) - black) / range * gain, 0.0f, 1.0f);
}

// n sites of a row from `samples` balanced into `out`, a pair of columns at a time so
// that each lane keeps one colour's constants; with `bits`, each site's colour bit
// where it is at or above the colour's clip, else 0. Returns the bits or-ed together.
template <bool kBits>
[[gnu::always_inline]] inline std::uint8_t balance_row(const std::uint16_t* __restrict samples,
                                                       float* __restrict out, std::uint8_t* __restrict bits,
                                                       const RowBalance& b, std::size_t n) {
  const float b0 = b.black[0], b1 = b.black[1], r0 = b.range[0], r1 = b.range[1], g0 = b.gain[0],
              g1 = b.gain[1];
  const float c0 = b.clip[0], c1 = b.clip[1];
  const std::uint8_t k0 = b.bit[0], k1 = b.bit[1];
  std::uint8_t any = 0;
  const std::size_t pairs = n / 2;
  for (std::size_t k = 0; k < pairs; ++k) {
    const float v0 = balanced_site(samples[2 * k], b0, r0, g0),
                v1 = balanced_site(samples[2 * k + 1], b1, r1, g1);
    out[2 * k] = v0;
    out[2 * k + 1] = v1;
    if constexpr (kBits) {
      const std::uint8_t s0 = v0 >= c0 ? k0 : 0, s1 = v1 >= c1 ? k1 : 0;
      bits[2 * k] = s0;
      bits[2 * k + 1] = s1;
      any |= s0 | s1;
    }
  }
  if (n % 2 != 0) {
    const float v = balanced_site(samples[n - 1], b0, r0, g0);
    out[n - 1] = v;
    if constexpr (kBits) {
      const std::uint8_t s = v >= c0 ? k0 : 0;
      bits[n - 1] = s;
      any |= s;
    }
  }
  return any;
}

#if defined(__x86_64__)
[[gnu::noinline, gnu::target("avx512f,avx512bw")]] std::uint8_t balance_row_wide(
    const std::uint16_t* samples, float* out, std::uint8_t* bits, const RowBalance& b, std::size_t n) {
  return bits ? balance_row<true>(samples, out, bits, b, n) : balance_row<false>(samples, out, nullptr, b, n);
}
[[gnu::noinline, gnu::target("avx2")]] std::uint8_t balance_row_eight(const std::uint16_t* samples,
                                                                      float* out, std::uint8_t* bits,
                                                                      const RowBalance& b, std::size_t n) {
  return bits ? balance_row<true>(samples, out, bits, b, n) : balance_row<false>(samples, out, nullptr, b, n);
}
#endif
[[gnu::noinline]] std::uint8_t balance_row_base(const std::uint16_t* samples, float* out, std::uint8_t* bits,
                                                const RowBalance& b, std::size_t n) {
  return bits ? balance_row<true>(samples, out, bits, b, n) : balance_row<false>(samples, out, nullptr, b, n);
}

// The row balance of the processor's lanes.
auto balance_row_for() {
#if defined(__x86_64__)
  static const bool wide = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
  static const bool eight = __builtin_cpu_supports("avx2");
  if (wide) return &balance_row_wide;
  if (eight) return &balance_row_eight;
#endif
  return &balance_row_base;
}

BalancedPlane balanced_plane(const cfa::RawMosaic& mosaic, const DecodeColour& colour,
                             gpu::HighlightHandling highlights) {
  const auto gain = white_gains(colour, highlights);
  const std::size_t w = mosaic.width, h = mosaic.height;
  BalancedPlane out{cfa::Plane(w * h), {}};
  cfa::Plane& plane = out.plane;
  const std::array<float, 3> clip{gain[0] * kInpaintClip, gain[1] * kInpaintClip, gain[2] * kInpaintClip};
  const auto balance = balance_row_for();
  const auto row_balance = [&](std::size_t r) {
    RowBalance b;
    for (std::size_t parity = 0; parity < 2; ++parity) {
      const int k = cfa::colour_at(mosaic.pattern, r, parity);
      b.black[parity] = mosaic.black[k];
      b.range[parity] = mosaic.white[k] - mosaic.black[k];
      b.gain[parity] = gain[k];
      b.clip[parity] = clip[k];
      b.bit[parity] = static_cast<std::uint8_t>(1u << k);
    }
    return b;
  };
  if (highlights != gpu::HighlightHandling::Inpaint) {
    parallel_rows(h, [&](std::size_t r) {
      balance(mosaic.codes().data() + r * w, plane.data() + r * w, nullptr, row_balance(r), w);
    });
    return out;
  }
  // The blown sites are found in the pass that balances them.
  highlights::BlownSites& blown = out.blown;
  blown.width = w;
  blown.height = h;
  blown.sites = FrameBytes(w * h);  // the rows that hold a blown site are written below
  blown.rows.assign(h, 0);
  parallel_rows(h, [&](std::size_t r) {
    thread_local std::vector<std::uint8_t> bits;
    bits.resize(w);
    const std::uint8_t any =
        balance(mosaic.codes().data() + r * w, plane.data() + r * w, bits.data(), row_balance(r), w);
    blown.set_row(r, bits.data(), any);
  });
  highlights::mark_around(blown);
  plane = highlights::recover_highlights(std::move(plane), w, h, mosaic.pattern, clip, blown);
  return out;
}

}  // namespace

cfa::Plane balance_plane(const cfa::RawMosaic& mosaic, const DecodeColour& colour,
                         gpu::HighlightHandling highlights) {
  return balanced_plane(mosaic, colour, highlights).plane;
}

std::array<float, 3> bilinear_at(std::span<const float> plane, std::size_t w, std::size_t h,
                                 std::uint8_t pattern, std::size_t r, std::size_t c) {
  const auto sw = static_cast<std::ptrdiff_t>(w), sh = static_cast<std::ptrdiff_t>(h);
  const auto sr = static_cast<std::ptrdiff_t>(r), sc = static_cast<std::ptrdiff_t>(c);
  auto at = [&](std::ptrdiff_t dr, std::ptrdiff_t dc) {
    const auto rr = static_cast<std::size_t>(highlights::mirror(sr + dr, sh));
    const auto cc = static_cast<std::size_t>(highlights::mirror(sc + dc, sw));
    return plane[rr * w + cc];
  };
  const int own = cfa::colour_at(pattern, r, c);
  std::array<float, 3> out{};
  if (own == cfa::kGreen) {
    const bool row_has_red = cfa::colour_at(pattern, r, c + 1) == cfa::kRed;
    const float horizontal = (at(0, -1) + at(0, 1)) * 0.5f;
    const float vertical = (at(-1, 0) + at(1, 0)) * 0.5f;
    out[cfa::kGreen] = at(0, 0);
    out[cfa::kRed] = row_has_red ? horizontal : vertical;
    out[cfa::kBlue] = row_has_red ? vertical : horizontal;
  } else {
    out[cfa::kGreen] = (at(-1, 0) + at(1, 0) + at(0, -1) + at(0, 1)) * 0.25f;
    out[2 - own] = (at(-1, -1) + at(-1, 1) + at(1, -1) + at(1, 1)) * 0.25f;
    out[own] = at(0, 0);
  }
  return out;
}

Grid::Grid(std::size_t w, std::size_t h) : width(w), height(h), samples(3 * w * h) {
  for (std::size_t k = 0; k < 3; ++k) planes[k] = std::span<float>(samples.data() + k * w * h, w * h);
}

namespace {

void put(Grid& g, std::size_t i, const std::array<float, 3>& rgb) {
  for (int k = 0; k < 3; ++k) g.planes[k][i] = rgb[k];
}

// The column parity of the red and blue sites of row r.
std::size_t rb_parity(std::uint8_t pattern, std::size_t r) {
  return cfa::colour_at(pattern, r, 0) == cfa::kGreen ? 1 : 0;
}

float square(float v) {
  return v * v;
}

}  // namespace

Grid bilinear(std::span<const float> plane, std::size_t w, std::size_t h, std::uint8_t pattern) {
  Grid g(w, h);
  parallel_rows(h, [&](std::size_t r) {
    for (std::size_t c = 0; c < w; ++c) put(g, r * w + c, bilinear_at(plane, w, h, pattern, r, c));
  });
  return g;
}

Grid half_size(std::span<const float> plane, std::size_t w, std::size_t h, std::uint8_t pattern) {
  const auto [gw, gh] = half_dims(w, h);
  const std::size_t wc = w / 2, hc = h / 2;
  Grid g(gw, gh);
  parallel_rows(gh, [&](std::size_t row) {
    const std::size_t r0 = 2 * std::min(row, hc - 1);
    for (std::size_t col = 0; col < gw; ++col) {
      const std::size_t c0 = 2 * std::min(col, wc - 1);
      std::array<float, 3> rgb{};
      for (std::size_t s = 0; s < 4; ++s) {
        const std::size_t r = r0 + s / 2, c = c0 + s % 2;
        const float v = plane[r * w + c];
        const int colour = cfa::colour_at(pattern, r, c);
        if (colour == cfa::kGreen)
          rgb[1] += 0.5f * v;
        else
          rgb[colour] = v;
      }
      put(g, row * gw + col, rgb);
    }
  });
  return g;
}

namespace {

// The row kernels of RCD's steps inside the plane. Each reads its inputs through
// pointers it is told nothing else writes (__restrict), so that its loop runs on vector
// lanes; a step that writes a plane it also reads, at sites of the row it never reads,
// is handed the plane twice, once to read and once to write. Each kernel is built for
// the baseline lanes and for 512-bit ones, and the processor's are taken. A lane does
// its site's arithmetic as the site alone would, so both give the same floats.
namespace rcd_kernels {

[[gnu::always_inline]] inline float squared(float v) {
  return v * v;
}

// The direction weight of a site, or its neighbours' mean when that is further
// from undecided (0.5), clamped to [0, 1].
[[gnu::always_inline]] inline float direction(float own, float around) {
  const float d = std::abs(0.5f - own) < std::abs(0.5f - around) ? around : own;
  return std::clamp(d, 0.0f, 1.0f);
}

// Step 1 at n sites from `p` on, two or more sites from every side of the plane.
[[gnu::always_inline]] inline void discrimination(const float* __restrict p, float* __restrict out,
                                                  std::ptrdiff_t w, std::size_t n) {
  const auto vdiff = [w](const float* q) {
    return squared(q[-3 * w] - q[-w] - q[w] + q[3 * w] - 3.0f * (q[-2 * w] + q[2 * w]) + 6.0f * q[0]);
  };
  const auto hdiff = [](const float* q) {
    return squared(q[-3] - q[-1] - q[1] + q[3] - 3.0f * (q[-2] + q[2]) + 6.0f * q[0]);
  };
  for (std::size_t k = 0; k < n; ++k) {
    const float* q = p + k;
    const float v = std::max(vdiff(q - w) + vdiff(q) + vdiff(q + w), kEpsSq);
    const float hz = std::max(hdiff(q - 1) + hdiff(q) + hdiff(q + 1), kEpsSq);
    out[k] = v / (v + hz);
  }
}

// Step 2 at n red or blue sites, two columns apart from `p` on.
[[gnu::always_inline]] inline void low_pass(const float* __restrict p, float* __restrict out,
                                            std::ptrdiff_t w, std::size_t n) {
  for (std::size_t k = 0; k < n; ++k) {
    const float* q = p + 2 * k;
    out[k] =
        q[0] + 0.5f * (q[-w] + q[w] + q[-1] + q[1]) + 0.25f * (q[-w - 1] + q[-w + 1] + q[w - 1] + q[w + 1]);
  }
}

// Step 3 over a row of n sites from `p` on, whose even sites have the colour `even`
// and odd ones `odd`.
[[gnu::always_inline]] inline void split(const float* __restrict p, float* __restrict red,
                                         float* __restrict green, float* __restrict blue, std::size_t n,
                                         int even, int odd) {
  for (std::size_t c = 0; c < n; ++c) {
    const int own = (c & 1u) ? odd : even;
    red[c] = own == cfa::kRed ? p[c] : 0.0f;
    green[c] = own == cfa::kGreen ? p[c] : 0.0f;
    blue[c] = own == cfa::kBlue ? p[c] : 0.0f;
  }
}

// Step 4 at n red or blue sites two columns apart: `p` in the plane (rows `w` apart),
// `vh` in the discrimination (rows `wd` apart), `lp` in the low pass (one slot a site,
// a site two rows on `wl` slots on) and `g` in the green plane.
[[gnu::always_inline]] inline void green_at(const float* __restrict p, const float* __restrict vh,
                                            const float* __restrict lp, float* __restrict g, std::ptrdiff_t w,
                                            std::ptrdiff_t wd, std::ptrdiff_t wl, std::size_t n) {
  for (std::size_t k = 0; k < n; ++k) {
    const float* q = p + 2 * k;
    const float* d = vh + 2 * k;
    const float* f = lp + k;
    const float disc = direction(d[0], 0.25f * (d[-wd - 1] + d[-wd + 1] + d[wd - 1] + d[wd + 1]));
    const float north = kEps + std::abs(q[-w] - q[w]) + std::abs(q[0] - q[-2 * w]) +
                        std::abs(q[-w] - q[-3 * w]) + std::abs(q[-2 * w] - q[-4 * w]);
    const float south = kEps + std::abs(q[w] - q[-w]) + std::abs(q[0] - q[2 * w]) +
                        std::abs(q[w] - q[3 * w]) + std::abs(q[2 * w] - q[4 * w]);
    const float west = kEps + std::abs(q[-1] - q[1]) + std::abs(q[0] - q[-2]) + std::abs(q[-1] - q[-3]) +
                       std::abs(q[-2] - q[-4]);
    const float east =
        kEps + std::abs(q[1] - q[-1]) + std::abs(q[0] - q[2]) + std::abs(q[1] - q[3]) + std::abs(q[2] - q[4]);
    const float l = f[0];
    const float n_e = q[-w] * (l + l) / (kEps + l + f[-wl]);
    const float s_e = q[w] * (l + l) / (kEps + l + f[wl]);
    const float w_e = q[-1] * (l + l) / (kEps + l + f[-1]);
    const float e_e = q[1] * (l + l) / (kEps + l + f[1]);
    const float v_e = (south * n_e + north * s_e) / (north + south);
    const float h_e = (west * e_e + east * w_e) / (east + west);
    g[2 * k] = v_e + (h_e - v_e) * disc;
  }
}

// Step 5 at n odd columns two apart from `p` on, one slot a site.
[[gnu::always_inline]] inline void diagonal_differences(const float* __restrict p, float* __restrict p_diff,
                                                        float* __restrict q_diff, std::ptrdiff_t w,
                                                        std::size_t n) {
  for (std::size_t k = 0; k < n; ++k) {
    const float* q = p + 2 * k;
    p_diff[k] = squared(q[-3 * w - 3] - q[-w - 1] - q[w + 1] + q[3 * w + 3] -
                        3.0f * (q[-2 * w - 2] + q[2 * w + 2]) + 6.0f * q[0]);
    q_diff[k] = squared(q[-3 * w + 3] - q[-w + 1] - q[w - 1] + q[3 * w - 3] -
                        3.0f * (q[-2 * w + 2] + q[2 * w - 2]) + 6.0f * q[0]);
  }
}

// Step 6 at n red or blue sites: each differences' slots of the site (`*0`), of the
// row above (`*3`) and of the row below (`*4`), and the site's slot in `pq`.
[[gnu::always_inline]] inline void diagonal_discrimination(
    const float* __restrict p0, const float* __restrict p3, const float* __restrict p4,
    const float* __restrict q0, const float* __restrict q3, const float* __restrict q4, float* __restrict pq,
    std::size_t n) {
  for (std::size_t k = 0; k < n; ++k) {
    const float p = std::max(p3[k] + p0[k] + p4[k + 1], kEpsSq);
    const float q = std::max(q3[k + 1] + q0[k] + q4[k], kEpsSq);
    pq[k] = p / (p + q);
  }
}

// Step 7 at n red or blue sites two columns apart: `x` the other of red and blue, read
// at the rows around and written at the sites; `g` green; `pq2` and `pq3` the slots
// above and below the site's, `pq0` its own.
[[gnu::always_inline]] inline void red_blue_at(const float* __restrict x, float* __restrict x_out,
                                               const float* __restrict g, const float* __restrict pq0,
                                               const float* __restrict pq2, const float* __restrict pq3,
                                               std::ptrdiff_t w, std::size_t n) {
  for (std::size_t k = 0; k < n; ++k) {
    const float* X = x + 2 * k;
    const float* G = g + 2 * k;
    const float disc = direction(pq0[k], 0.25f * (pq2[k] + pq2[k + 1] + pq3[k] + pq3[k + 1]));
    const float nw = kEps + std::abs(X[-w - 1] - X[w + 1]) + std::abs(X[-w - 1] - X[-3 * w - 3]) +
                     std::abs(G[0] - G[-2 * w - 2]);
    const float ne = kEps + std::abs(X[-w + 1] - X[w - 1]) + std::abs(X[-w + 1] - X[-3 * w + 3]) +
                     std::abs(G[0] - G[-2 * w + 2]);
    const float sw = kEps + std::abs(X[-w + 1] - X[w - 1]) + std::abs(X[w - 1] - X[3 * w - 3]) +
                     std::abs(G[0] - G[2 * w - 2]);
    const float se = kEps + std::abs(X[-w - 1] - X[w + 1]) + std::abs(X[w + 1] - X[3 * w + 3]) +
                     std::abs(G[0] - G[2 * w + 2]);
    const float d_nw = X[-w - 1] - G[-w - 1];
    const float d_ne = X[-w + 1] - G[-w + 1];
    const float d_sw = X[w - 1] - G[w - 1];
    const float d_se = X[w + 1] - G[w + 1];
    const float p_e = (nw * d_se + se * d_nw) / (nw + se);
    const float q_e = (ne * d_sw + sw * d_ne) / (ne + sw);
    x_out[2 * k] = G[0] + p_e + (q_e - p_e) * disc;
  }
}

// Step 8 at n green sites two columns apart: `vh` the discrimination, `g` green, and
// red and blue each read at the sites around and written at the sites.
[[gnu::always_inline]] inline void red_blue_at_green(const float* __restrict vh, const float* __restrict g,
                                                     const float* __restrict red, float* __restrict red_out,
                                                     const float* __restrict blue, float* __restrict blue_out,
                                                     std::ptrdiff_t w, std::size_t n) {
  for (std::size_t k = 0; k < n; ++k) {
    const float* d = vh + 2 * k;
    const float* G = g + 2 * k;
    const float disc = direction(d[0], 0.25f * (d[-w - 1] + d[-w + 1] + d[w - 1] + d[w + 1]));
    const float gv = G[0];
    const float gn = kEps + std::abs(gv - G[-2 * w]);
    const float gs = kEps + std::abs(gv - G[2 * w]);
    const float gw = kEps + std::abs(gv - G[-2]);
    const float ge = kEps + std::abs(gv - G[2]);
    const auto at = [&](const float* X) {
      const float sn = std::abs(X[-w] - X[w]);
      const float ew = std::abs(X[-1] - X[1]);
      const float north = gn + sn + std::abs(X[-w] - X[-3 * w]);
      const float south = gs + sn + std::abs(X[w] - X[3 * w]);
      const float west = gw + ew + std::abs(X[-1] - X[-3]);
      const float east = ge + ew + std::abs(X[1] - X[3]);
      const float n_e = X[-w] - G[-w];
      const float s_e = X[w] - G[w];
      const float w_e = X[-1] - G[-1];
      const float e_e = X[1] - G[1];
      const float v_e = (north * s_e + south * n_e) / (north + south);
      const float h_e = (east * w_e + west * e_e) / (east + west);
      return gv + v_e + (h_e - v_e) * disc;
    };
    red_out[2 * k] = at(red + 2 * k);
    blue_out[2 * k] = at(blue + 2 * k);
  }
}

// Step 9 over n sites: negatives cut.
[[gnu::always_inline]] inline void cut_negatives(float* __restrict red, float* __restrict green,
                                                 float* __restrict blue, std::size_t n) {
  for (std::size_t c = 0; c < n; ++c) {
    red[c] = std::max(red[c], 0.0f);
    green[c] = std::max(green[c], 0.0f);
    blue[c] = std::max(blue[c], 0.0f);
  }
}

// The output samples of n pixels from their rows of red, green and blue, into
// interleaved triples: each the row of the matrix `m` (nine floats, row by row) over
// the pixel, clamped to [0, 1], times the boost, as OutputColour::put gives a pixel
// with no highlight step.
[[gnu::always_inline]] inline void to_output(const float* __restrict red, const float* __restrict green,
                                             const float* __restrict blue, float* __restrict out,
                                             const float* __restrict m, float boost, std::size_t n) {
  const float m00 = m[0], m01 = m[1], m02 = m[2], m10 = m[3], m11 = m[4], m12 = m[5], m20 = m[6], m21 = m[7],
              m22 = m[8];
  for (std::size_t k = 0; k < n; ++k) {
    const float r = red[k], g = green[k], b = blue[k];
    out[3 * k] = std::clamp(m00 * r + m01 * g + m02 * b, 0.0f, 1.0f) * boost;
    out[3 * k + 1] = std::clamp(m10 * r + m11 * g + m12 * b, 0.0f, 1.0f) * boost;
    out[3 * k + 2] = std::clamp(m20 * r + m21 * g + m22 * b, 0.0f, 1.0f) * boost;
  }
}

// Each kernel built three times: for the baseline lanes, for 256-bit ones and for
// 512-bit ones.
#if defined(__x86_64__)
#define TINTAVER_RCD_KERNEL(name, params, args)                       \
  [[gnu::noinline]] void name##_base params {                         \
    name args;                                                        \
  }                                                                   \
  [[gnu::noinline, gnu::target("avx2")]] void name##_eight params {   \
    name args;                                                        \
  }                                                                   \
  [[gnu::noinline, gnu::target("avx512f")]] void name##_wide params { \
    name args;                                                        \
  }
#else
#define TINTAVER_RCD_KERNEL(name, params, args) \
  [[gnu::noinline]] void name##_base params {   \
    name args;                                  \
  }
#endif

TINTAVER_RCD_KERNEL(discrimination,
                    (const float* __restrict p, float* __restrict out, std::ptrdiff_t w, std::size_t n),
                    (p, out, w, n))
TINTAVER_RCD_KERNEL(low_pass,
                    (const float* __restrict p, float* __restrict out, std::ptrdiff_t w, std::size_t n),
                    (p, out, w, n))
TINTAVER_RCD_KERNEL(split,
                    (const float* __restrict p, float* __restrict red, float* __restrict green,
                     float* __restrict blue, std::size_t n, int even, int odd),
                    (p, red, green, blue, n, even, odd))
TINTAVER_RCD_KERNEL(green_at,
                    (const float* __restrict p, const float* __restrict vh, const float* __restrict lp,
                     float* __restrict g, std::ptrdiff_t w, std::ptrdiff_t wd, std::ptrdiff_t wl,
                     std::size_t n),
                    (p, vh, lp, g, w, wd, wl, n))
TINTAVER_RCD_KERNEL(diagonal_differences,
                    (const float* __restrict p, float* __restrict p_diff, float* __restrict q_diff,
                     std::ptrdiff_t w, std::size_t n),
                    (p, p_diff, q_diff, w, n))
TINTAVER_RCD_KERNEL(diagonal_discrimination,
                    (const float* __restrict p0, const float* __restrict p3, const float* __restrict p4,
                     const float* __restrict q0, const float* __restrict q3, const float* __restrict q4,
                     float* __restrict pq, std::size_t n),
                    (p0, p3, p4, q0, q3, q4, pq, n))
TINTAVER_RCD_KERNEL(red_blue_at,
                    (const float* __restrict x, float* __restrict x_out, const float* __restrict g,
                     const float* __restrict pq0, const float* __restrict pq2, const float* __restrict pq3,
                     std::ptrdiff_t w, std::size_t n),
                    (x, x_out, g, pq0, pq2, pq3, w, n))
TINTAVER_RCD_KERNEL(red_blue_at_green,
                    (const float* __restrict vh, const float* __restrict g, const float* __restrict red,
                     float* __restrict red_out, const float* __restrict blue, float* __restrict blue_out,
                     std::ptrdiff_t w, std::size_t n),
                    (vh, g, red, red_out, blue, blue_out, w, n))
TINTAVER_RCD_KERNEL(cut_negatives,
                    (float* __restrict red, float* __restrict green, float* __restrict blue, std::size_t n),
                    (red, green, blue, n))
TINTAVER_RCD_KERNEL(to_output,
                    (const float* __restrict red, const float* __restrict green, const float* __restrict blue,
                     float* __restrict out, const float* __restrict m, float boost, std::size_t n),
                    (red, green, blue, out, m, boost, n))
#undef TINTAVER_RCD_KERNEL

}  // namespace rcd_kernels

// The kernels of the processor's lanes.
struct RcdKernels {
  decltype(&rcd_kernels::discrimination_base) discrimination;
  decltype(&rcd_kernels::low_pass_base) low_pass;
  decltype(&rcd_kernels::split_base) split;
  decltype(&rcd_kernels::green_at_base) green_at;
  decltype(&rcd_kernels::diagonal_differences_base) diagonal_differences;
  decltype(&rcd_kernels::diagonal_discrimination_base) diagonal_discrimination;
  decltype(&rcd_kernels::red_blue_at_base) red_blue_at;
  decltype(&rcd_kernels::red_blue_at_green_base) red_blue_at_green;
  decltype(&rcd_kernels::cut_negatives_base) cut_negatives;
  decltype(&rcd_kernels::to_output_base) to_output;
};

const RcdKernels& rcd_kernels_for(RcdLanes lanes) {
  using namespace rcd_kernels;
  static const RcdKernels base{discrimination_base,
                               low_pass_base,
                               split_base,
                               green_at_base,
                               diagonal_differences_base,
                               diagonal_discrimination_base,
                               red_blue_at_base,
                               red_blue_at_green_base,
                               cut_negatives_base,
                               to_output_base};
#if defined(__x86_64__)
  static const RcdKernels wide{discrimination_wide,
                               low_pass_wide,
                               split_wide,
                               green_at_wide,
                               diagonal_differences_wide,
                               diagonal_discrimination_wide,
                               red_blue_at_wide,
                               red_blue_at_green_wide,
                               cut_negatives_wide,
                               to_output_wide};
  static const RcdKernels eight{discrimination_eight,
                                low_pass_eight,
                                split_eight,
                                green_at_eight,
                                diagonal_differences_eight,
                                diagonal_discrimination_eight,
                                red_blue_at_eight,
                                red_blue_at_green_eight,
                                cut_negatives_eight,
                                to_output_eight};
  static const bool sixteen = __builtin_cpu_supports("avx512f"), eights = __builtin_cpu_supports("avx2");
  if (sixteen && lanes == RcdLanes::Widest) return wide;
  if (eights && lanes == RcdLanes::Widest) return eight;
#else
  (void)lanes;
#endif
  return base;
}

// The number of sites from column c0 on, two apart, before column `end`.
std::size_t sites_before(std::size_t c0, std::size_t end) {
  return end > c0 ? (end - c0 + 1) / 2 : 0;
}

// The rows and columns an RCD tile holds beyond its own on every side: each step is
// worked out as far past the tile as the steps after it read.
constexpr std::size_t kRcdHalo = 10;
// How far past its tile each step is worked out, in rows and in columns alike (every
// step's neighbourhood is the same across as down).
constexpr std::size_t kDiscriminationReach = 8;  // step 1
constexpr std::size_t kLowPassReach = 10;        // step 2
constexpr std::size_t kGreenReach = 7;           // step 4
constexpr std::size_t kDiagonalReach = 8;        // step 5
constexpr std::size_t kDiagonalDiscReach = 6;    // step 6
constexpr std::size_t kRedBlueReach = 4;         // step 7

// One tile's planes, in a worker's scratch, over the rows [lo, hi) and columns
// [left, right) of the frame: the discrimination and the colour planes one float a
// pixel, rows `full` floats apart; the half-width planes (the red and blue sites' low
// pass, then in its place the first diagonal difference; the second diagonal
// difference and the diagonal discrimination) rows `half` slots apart. A half-width
// plane's slot of a pixel is the whole frame's (its index in the frame halved, so
// that two neighbouring columns share one) less that of the row's first column here:
// a step reads the very slots a decode of the whole frame reads.
struct RcdTile {
  std::size_t lo = 0, hi = 0, left = 0, right = 0;
  std::size_t w = 0, full = 0, half = 0;
  float* vh = nullptr;
  std::array<float*, 3> planes{};
  float* lpf = nullptr;
  float* p_diff = nullptr;  // where lpf is, once it has been read
  float* q_diff = nullptr;
  float* pq = nullptr;

  std::size_t at(std::size_t r, std::size_t c) const { return (r - lo) * full + (c - left); }
  std::size_t slot(std::size_t r, std::size_t c) const {
    return (r - lo) * half + (r * w + c) / 2 - (r * w + left) / 2;
  }
  std::size_t full_size() const { return (hi - lo) * full; }
  std::size_t half_size() const { return (hi - lo) * half; }
};

// A tile's row strides: `full` floats for a span of columns, and the half-width
// planes' slots, with room for a row's slot one past its last column.
std::size_t full_stride(std::size_t span) {
  return (span + 15) / 16 * 16;
}
std::size_t half_stride(std::size_t full) {
  return full / 2 + 16;
}

// The floats a tile of at most `rows` x `cols` pixels takes, halo included.
std::size_t tile_floats(std::size_t rows, std::size_t cols) {
  const std::size_t full = full_stride(cols + 2 * kRcdHalo);
  return (rows + 2 * kRcdHalo) * (4 * full + 3 * half_stride(full));
}

// Lays the tile of rows [lo, hi) and columns [left, right) out in `scratch`, grown to
// hold it, with every plane at the value the whole frame's holds where no step writes.
RcdTile lay_out_tile(FrameSamples& scratch, std::size_t lo, std::size_t hi, std::size_t left,
                     std::size_t right, std::size_t w) {
  RcdTile t;
  t.lo = lo;
  t.hi = hi;
  t.left = left;
  t.right = right;
  t.w = w;
  t.full = full_stride(right - left);
  t.half = half_stride(t.full);
  const std::size_t nf = t.full_size(), nh = t.half_size();
  if (scratch.size() < 4 * nf + 3 * nh) scratch.resize(4 * nf + 3 * nh);
  float* at = scratch.data();
  t.vh = at;
  for (float*& p : t.planes) p = (at += nf);
  t.lpf = t.p_diff = at += nf;
  t.q_diff = at += nh;
  t.pq = at += nh;
  std::fill(t.vh, t.vh + nf, 0.5f);
  std::fill(t.lpf, t.lpf + 2 * nh, 0.0f);
  std::fill(t.pq, t.pq + nh, 0.5f);
  return t;
}

// RCD over the rows [a, b) and columns [ca, cb) of the frame, worked out in a tile of
// `scratch` holding kRcdHalo more rows and columns on every side within the frame:
// every value the steps make there is the one a decode of the whole frame at once
// makes, so that tiles give the same picture however the frame is cut. Calls
// row(r, ca, n, red, green, blue) for each finished row of n pixels.
template <typename Row>
void rcd_tile(const float* P, std::size_t w, std::size_t h, std::uint8_t pattern, std::size_t a,
              std::size_t b, std::size_t ca, std::size_t cb, FrameSamples& scratch, const RcdKernels& kernels,
              Row&& row) {
  const std::size_t lo = a > kRcdHalo ? a - kRcdHalo : 0, hi = std::min(h, b + kRcdHalo);
  const std::size_t left = ca > kRcdHalo ? ca - kRcdHalo : 0, right = std::min(w, cb + kRcdHalo);
  const RcdTile t = lay_out_tile(scratch, lo, hi, left, right, w);
  const auto tf = static_cast<std::ptrdiff_t>(t.full), th2 = static_cast<std::ptrdiff_t>(2 * t.half);
  float* vh = t.vh;
  float* lpf = t.lpf;
  float* p_diff = t.p_diff;
  float* q_diff = t.q_diff;
  float* pq = t.pq;
  float* G = t.planes[cfa::kGreen];
  // The rows of the tile a step is worked out over: `reach` rows past it either side.
  const auto rows = [&](std::size_t reach, auto&& body) {
    const std::size_t from = std::max(lo, a > reach ? a - reach : 0), to = std::min(hi, b + reach);
    for (std::size_t r = from; r < to; ++r) body(r);
  };
  // The first of a row's sites, two columns apart from `first` on and before `end`,
  // that lies within `reach` columns of the tile, and how many of them do.
  struct Sites {
    std::size_t c = 0, n = 0;
  };
  const auto sites = [&](std::size_t first, std::size_t end, std::size_t reach) {
    std::size_t c = std::max(first, ca > reach ? ca - reach : 0);
    c += (c - first) & 1u;
    return Sites{c, sites_before(c, std::min(end, cb + reach))};
  };
  const auto sw = static_cast<std::ptrdiff_t>(w), sh = static_cast<std::ptrdiff_t>(h);
  auto px = [&](std::ptrdiff_t r, std::ptrdiff_t c) {
    return P[std::clamp<std::ptrdiff_t>(r, 0, sh - 1) * sw + std::clamp<std::ptrdiff_t>(c, 0, sw - 1)];
  };
  auto vdiff = [&](std::ptrdiff_t r, std::ptrdiff_t c) {
    return square(px(r - 3, c) - px(r - 1, c) - px(r + 1, c) + px(r + 3, c) -
                  3.0f * (px(r - 2, c) + px(r + 2, c)) + 6.0f * px(r, c));
  };
  auto hdiff = [&](std::ptrdiff_t r, std::ptrdiff_t c) {
    return square(px(r, c - 3) - px(r, c - 1) - px(r, c + 1) + px(r, c + 3) -
                  3.0f * (px(r, c - 2) + px(r, c + 2)) + 6.0f * px(r, c));
  };

  // Step 1: vertical/horizontal discrimination. Away from the border every sample the
  // differences read lies inside the plane, where the kernel reads them without the clamp.
  rows(kDiscriminationReach, [&](std::size_t r) {
    if (r < 2 || r + 2 >= h) return;
    const auto sr = static_cast<std::ptrdiff_t>(r);
    const auto clamped = [&](std::size_t c) {
      const auto sc = static_cast<std::ptrdiff_t>(c);
      const float v = std::max(vdiff(sr - 1, sc) + vdiff(sr, sc) + vdiff(sr + 1, sc), kEpsSq);
      const float hz = std::max(hdiff(sr, sc - 1) + hdiff(sr, sc) + hdiff(sr, sc + 1), kEpsSq);
      vh[t.at(r, c)] = v / (v + hz);
    };
    const bool inner_row = r >= 4 && r + 4 < h;
    const std::size_t inner_begin = inner_row ? std::min<std::size_t>(4, w - 2) : w - 2;
    const std::size_t inner_end = inner_row && w >= 8 ? w - 4 : inner_begin;
    const std::size_t from =
        std::max<std::size_t>(2, ca > kDiscriminationReach ? ca - kDiscriminationReach : 0);
    const std::size_t to = std::min(w - 2, cb + kDiscriminationReach);
    std::size_t c = from;
    for (; c < to && c < inner_begin; ++c) clamped(c);
    if (c < std::min(to, inner_end)) {
      const std::size_t end = std::min(to, inner_end);
      kernels.discrimination(P + r * w + c, vh + t.at(r, c), sw, end - c);
      c = end;
    }
    for (; c < to; ++c) clamped(c);
  });

  // Step 2: low-pass filter at the red and blue sites.
  rows(kLowPassReach, [&](std::size_t r) {
    if (r < 2 || r + 2 >= h) return;
    const Sites s = sites(2 + rb_parity(pattern, r), w - 2, kLowPassReach);
    if (s.n) kernels.low_pass(P + r * w + s.c, lpf + t.slot(r, s.c), sw, s.n);
  });

  // Step 3: colour planes, each photosite in the plane of its colour and 0 in the others.
  rows(kRcdHalo, [&](std::size_t r) {
    const std::size_t l = t.at(r, left);
    kernels.split(P + r * w + left, t.planes[0] + l, t.planes[1] + l, t.planes[2] + l, right - left,
                  cfa::colour_at(pattern, r, left), cfa::colour_at(pattern, r, left + 1));
  });

  // Step 4: green at the red and blue sites.
  rows(kGreenReach, [&](std::size_t r) {
    if (r < 4 || r + 4 >= h) return;
    const Sites s = sites(4 + rb_parity(pattern, r), w - 4, kGreenReach);
    if (s.n)
      kernels.green_at(P + r * w + s.c, vh + t.at(r, s.c), lpf + t.slot(r, s.c), G + t.at(r, s.c), sw, tf,
                       th2, s.n);
  });

  // Step 5: diagonal differences at the odd columns.
  std::fill(p_diff, p_diff + t.half_size(), 0.0f);
  rows(kDiagonalReach, [&](std::size_t r) {
    if (r < 3 || r + 3 >= h) return;
    const Sites s = sites(3, w - 3, kDiagonalReach);
    if (s.n)
      kernels.diagonal_differences(P + r * w + s.c, p_diff + t.slot(r, s.c), q_diff + t.slot(r, s.c), sw,
                                   s.n);
  });

  // Step 6: diagonal discrimination at the red and blue sites.
  rows(kDiagonalDiscReach, [&](std::size_t r) {
    if (r < 2 || r + 2 >= h) return;
    const Sites s = sites(2 + rb_parity(pattern, r), w - 3, kDiagonalDiscReach);
    if (!s.n) return;
    const std::size_t j0 = t.slot(r, s.c), j3 = t.slot(r - 1, s.c - 1), j4 = t.slot(r + 1, s.c - 1);
    kernels.diagonal_discrimination(p_diff + j0, p_diff + j3, p_diff + j4, q_diff + j0, q_diff + j3,
                                    q_diff + j4, pq + j0, s.n);
  });

  // Step 7: blue at red sites and red at blue sites.
  rows(kRedBlueReach, [&](std::size_t r) {
    if (r < 4 || r + 4 >= h) return;
    const Sites s = sites(4 + rb_parity(pattern, r), w - 4, kRedBlueReach);
    if (!s.n) return;
    const std::size_t l = t.at(r, s.c);
    const std::size_t j0 = t.slot(r, s.c), j2 = t.slot(r - 1, s.c - 1), j3 = t.slot(r + 1, s.c - 1);
    float* X = t.planes[static_cast<std::size_t>(2 - cfa::colour_at(pattern, r, s.c))];
    kernels.red_blue_at(X + l, X + l, G + l, pq + j0, pq + j2, pq + j3, tf, s.n);
  });

  // Step 8: red and blue at the green sites.
  rows(0, [&](std::size_t r) {
    if (r < 4 || r + 4 >= h) return;
    const Sites s = sites(5 - rb_parity(pattern, r), w - 4, 0);
    if (!s.n) return;
    const std::size_t l = t.at(r, s.c);
    float* red = t.planes[cfa::kRed] + l;
    float* blue = t.planes[cfa::kBlue] + l;
    kernels.red_blue_at_green(vh + l, G + l, red, red, blue, blue, tf, s.n);
  });

  // Steps 9 and 10: negatives cut, and the border ring interpolated bilinearly.
  const std::span<const float> plane(P, w * h);
  for (std::size_t r = a; r < b; ++r) {
    const auto ring = [&](std::size_t c) {
      const auto rgb = bilinear_at(plane, w, h, pattern, r, c);
      for (std::size_t k = 0; k < 3; ++k) t.planes[k][t.at(r, c)] = rgb[k];
    };
    if (r < kRing || r + kRing >= h) {
      for (std::size_t c = ca; c < cb; ++c) ring(c);
    } else {
      const std::size_t inner_from = std::clamp(ca, kRing, w - kRing),
                        inner_to = std::clamp(cb, kRing, w - kRing);
      for (std::size_t c = ca; c < std::min(cb, kRing); ++c) ring(c);
      if (inner_to > inner_from) {
        const std::size_t inside = t.at(r, inner_from);
        kernels.cut_negatives(t.planes[0] + inside, t.planes[1] + inside, t.planes[2] + inside,
                              inner_to - inner_from);
      }
      for (std::size_t c = std::max(ca, w - kRing); c < cb; ++c) ring(c);
    }
    const std::size_t l = t.at(r, ca);
    row(r, ca, cb - ca, t.planes[0] + l, t.planes[1] + l, t.planes[2] + l);
  }
}

// RCD over the whole frame in tiles of `tile_rows` x `tile_cols` pixels spread over
// the pool, each worker reusing one scratch block for its tiles: a tile's planes stay
// in the processor's caches while its steps run, and the scratch of every worker
// together is a few megabytes however wide the frame.
template <typename Row>
void rcd_tiles(std::span<const float> plane, std::size_t w, std::size_t h, std::uint8_t pattern,
               std::size_t tile_rows, std::size_t tile_cols, RcdLanes lanes, Row&& row) {
  tile_rows = std::max<std::size_t>(tile_rows, 1);
  tile_cols = std::max<std::size_t>(tile_cols, 1);
  const std::size_t across = (w + tile_cols - 1) / tile_cols, down = (h + tile_rows - 1) / tile_rows;
  const std::size_t floats = tile_floats(std::min(tile_rows, h), std::min(tile_cols, w));
  tbb::enumerable_thread_specific<FrameSamples> scratch;
  const RcdKernels& kernels = rcd_kernels_for(lanes);
  parallel_chunks(across * down, 1, [&](std::size_t begin, std::size_t end) {
    FrameSamples& mine = scratch.local();
    if (mine.size() < floats) mine.resize(floats);
    for (std::size_t k = begin; k < end; ++k) {
      const std::size_t ty = k / across, tx = k % across;
      rcd_tile(plane.data(), w, h, pattern, ty * tile_rows, std::min(h, (ty + 1) * tile_rows), tx * tile_cols,
               std::min(w, (tx + 1) * tile_cols), mine, kernels, row);
    }
  });
}

}  // namespace

Grid rcd(std::span<const float> plane, std::size_t w, std::size_t h, std::uint8_t pattern,
         std::size_t tile_rows, std::size_t tile_cols, RcdLanes lanes) {
  Grid g(w, h);
  rcd_tiles(plane, w, h, pattern, tile_rows, tile_cols, lanes,
            [&](std::size_t r, std::size_t c0, std::size_t n, const float* red, const float* green,
                const float* blue) {
              const auto at = static_cast<std::ptrdiff_t>(r * w + c0);
              std::copy(red, red + n, g.planes[0].begin() + at);
              std::copy(green, green + n, g.planes[1].begin() + at);
              std::copy(blue, blue + n, g.planes[2].begin() + at);
            });
  return g;
}

std::array<std::array<float, 3>, 3> output_matrix(const DecodeColour& colour) {
  std::array<std::array<float, 3>, 3> m{};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      double v = 0.0;
      for (int k = 0; k < 3; ++k)
        v += spectral::kProPhotoFromRec709[r][k] * static_cast<double>(colour.rgb_cam[k][c]);
      m[r][c] = static_cast<float>(v);
    }
  return m;
}

std::optional<std::array<float, 3>> as_shot_neutral(const librawload::CameraColour& colour) {
  auto fixed = [](float v) { return v == 0.0f ? 1.0f : v; };
  const std::array<float, 3> d{colour.pre_mul[0] / colour.cam_mul[0],
                               fixed(colour.pre_mul[1]) / fixed(colour.cam_mul[1]),
                               colour.pre_mul[2] / colour.cam_mul[2]};
  const float top = std::max({d[0], d[1], d[2]});
  std::array<float, 3> out{};
  for (int c = 0; c < 3; ++c) {
    out[c] = d[c] / top;
    if (!std::isfinite(out[c]) || !(out[c] > 0.0f)) return std::nullopt;
  }
  return out;
}

float blend_clip(const DecodeColour& colour) {
  const auto gains = white_gains(colour, gpu::HighlightHandling::Blend);
  return std::min({gains[0], gains[1], gains[2]});
}

std::optional<std::array<float, 3>> clip_white(const DecodeColour& colour,
                                               gpu::HighlightHandling highlights) {
  const auto gain = white_gains(colour, highlights);
  const auto m = output_matrix(colour);
  const float boost = librawload::decode_ceiling(highlights);
  std::array<float, 3> white{};
  for (int r = 0; r < 3; ++r) {
    float v = 0.0f;
    for (int c = 0; c < 3; ++c) v += m[r][c] * std::min(gain[c], 1.0f);
    white[r] = std::clamp(v, 0.0f, 1.0f) * boost;
    if (!(white[r] > 0.0f)) return std::nullopt;
  }
  return white;
}

namespace {

// The output colour of demosaiced pixels: highlight blend or roll-off, camera matrix,
// clamp and boost.
struct OutputColour {
  OutputColour(const DecodeColour& colour, gpu::HighlightHandling highlights, float boost)
      : m(output_matrix(colour)),
        clip(blend_clip(colour)),
        neutral(colour.neutral),
        highlights(highlights),
        boost(boost) {}

  // The three output samples of a pixel from its red, green and blue and the colours
  // blown at its photosites.
  void put(std::array<float, 3> rgb, std::uint8_t clipped, float* dst) const {
    if (highlights == gpu::HighlightHandling::Blend) rgb = highlights::blend(rgb, clip);
    // A pixel with no colour blown keeps its values (the roll-off returns them as they are).
    if (highlights == gpu::HighlightHandling::Inpaint && (clipped & 7u) != 0)
      rgb = highlights::roll_off(rgb, clipped, neutral);
    for (int c = 0; c < 3; ++c)
      dst[c] = std::clamp(m[c][0] * rgb[0] + m[c][1] * rgb[1] + m[c][2] * rgb[2], 0.0f, 1.0f) * boost;
  }

  // n pixels from rows of red, green and blue into interleaved triples at `dst`, with
  // the colours blown at each pixel's photosites in `clipped` (null where none are):
  // each triple the one put() gives. The pixels that no highlight step changes go
  // through the kernel on the processor's lanes, the others one at a time.
  void put_row(const RcdKernels& kernels, const float* red, const float* green, const float* blue,
               const std::uint8_t* clipped, std::size_t n, float* dst) const {
    if (highlights == gpu::HighlightHandling::Blend) {
      for (std::size_t k = 0; k < n; ++k) put({red[k], green[k], blue[k]}, 0, dst + 3 * k);
      return;
    }
    kernels.to_output(red, green, blue, dst, rows.data(), boost, n);
    if (highlights != gpu::HighlightHandling::Inpaint || clipped == nullptr) return;
    for (std::size_t k = 0; k < n; ++k)
      if ((clipped[k] & 7u) != 0) put({red[k], green[k], blue[k]}, clipped[k], dst + 3 * k);
  }

  std::array<std::array<float, 3>, 3> m;
  std::array<float, 9> rows{m[0][0], m[0][1], m[0][2], m[1][0], m[1][1], m[1][2], m[2][0], m[2][1], m[2][2]};
  float clip;
  std::array<float, 3> neutral;
  gpu::HighlightHandling highlights;
  float boost;
};

// An output picture of the oriented size of a w x h grid, its samples left unwritten.
RgbPicture output_for(const librawload::Orientation& orient) {
  RgbPicture out;
  out.width = static_cast<std::uint32_t>(orient.out_width());
  out.height = static_cast<std::uint32_t>(orient.out_height());
  out.pixels.resize(static_cast<std::size_t>(out.width) * out.height * 3);
  return out;
}

}  // namespace

RgbPicture to_output(const Grid& grid, const DecodeColour& colour, gpu::HighlightHandling highlights,
                     int flip, float boost) {
  const OutputColour output(colour, highlights, boost);
  const librawload::Orientation orient{flip, grid.width, grid.height};
  RgbPicture out = output_for(orient);
  const std::size_t ow = out.width;
  parallel_rows(out.height, [&](std::size_t row) {
    float* dst = out.pixels.data() + row * ow * 3;
    for (std::size_t col = 0; col < ow; ++col) {
      const std::size_t src = orient.index(row, col);
      const std::uint8_t clipped = grid.clipped.empty() ? 0 : grid.clipped[src];
      output.put({grid.planes[0][src], grid.planes[1][src], grid.planes[2][src]}, clipped, dst + col * 3);
    }
  });
  return out;
}

namespace {

// The colours blown at each half-size grid pixel's photosites, its 2 x 2 cell. Every
// byte of the result is written.
FrameBytes clipped_cells(std::span<const float> plane, std::size_t w, std::size_t h, std::uint8_t pattern,
                         const std::array<float, 3>& clip, std::size_t gw, std::size_t gh) {
  FrameBytes out(gw * gh);
  auto blown = [&](std::size_t r, std::size_t c) -> std::uint8_t {
    const int k = cfa::colour_at(pattern, r, c);
    return plane[r * w + c] >= clip[k] ? static_cast<std::uint8_t>(1u << k) : 0;
  };
  parallel_rows(gh, [&](std::size_t r) {
    for (std::size_t c = 0; c < gw; ++c) {
      std::uint8_t bits = 0;
      const std::size_t r0 = 2 * std::min(r, h / 2 - 1), c0 = 2 * std::min(c, w / 2 - 1);
      for (std::size_t s = 0; s < 4; ++s) bits |= blown(r0 + s / 2, c0 + s % 2);
      out[r * gw + c] = bits;
    }
  });
  return out;
}

// The host decode from the mosaic's balanced plane on.
RgbPicture develop_balanced(const cfa::RawMosaic& mosaic, BalancedPlane&& balanced,
                            const DecodeColour& colour, unsigned scale, gpu::HighlightHandling highlights,
                            int flip, float boost) {
  const cfa::Plane& plane = balanced.plane;
  const std::size_t w = mosaic.width, h = mosaic.height;
  const bool rcd_route = scale != 2 && w >= kRcdMinSide && h >= kRcdMinSide;
  const auto [gw, gh] = scale == 2 ? half_dims(w, h) : std::array<std::size_t, 2>{w, h};
  const bool inpaint = highlights == gpu::HighlightHandling::Inpaint;
  RgbPicture out;
  if (rcd_route) {
    // Each tile's finished rows go straight to the output, so that no whole-frame
    // grid is written and read again.
    const OutputColour output(colour, highlights, boost);
    const librawload::Orientation orient{flip, w, h};
    const RcdKernels& kernels = rcd_kernels_for(RcdLanes::Widest);
    // A row lands whole and in order in an output row unless the picture is turned or
    // mirrored left to right; then it is put a block at a time and its pixels placed.
    const bool in_order = !orient.swaps() && (flip & 1) == 0;
    out = output_for(orient);
    rcd_tiles(plane, w, h, mosaic.pattern, kRcdTileRows, kRcdTileCols, RcdLanes::Widest,
              [&](std::size_t r, std::size_t c0, std::size_t n, const float* red, const float* green,
                  const float* blue) {
                const std::uint8_t* around = inpaint ? balanced.blown.around_row(r) : nullptr;
                const std::uint8_t* clipped = around ? around + c0 : nullptr;
                if (in_order) {
                  output.put_row(kernels, red, green, blue, clipped, n,
                                 out.pixels.data() + 3 * orient.output_index(c0, r));
                  return;
                }
                constexpr std::size_t kBlock = 256;
                alignas(64) float block[3 * kBlock];
                for (std::size_t x0 = 0; x0 < n; x0 += kBlock) {
                  const std::size_t m = std::min(kBlock, n - x0);
                  output.put_row(kernels, red + x0, green + x0, blue + x0, clipped ? clipped + x0 : nullptr,
                                 m, block);
                  for (std::size_t k = 0; k < m; ++k)
                    std::memcpy(out.pixels.data() + 3 * orient.output_index(c0 + x0 + k, r), block + 3 * k,
                                3 * sizeof(float));
                }
              });
  } else {
    FrameBytes clipped;
    if (inpaint && scale == 2) {
      const auto gain = white_gains(colour, highlights);
      const std::array<float, 3> clip{gain[0] * kInpaintClip, gain[1] * kInpaintClip, gain[2] * kInpaintClip};
      clipped = clipped_cells(plane, w, h, mosaic.pattern, clip, gw, gh);
    } else if (inpaint) {
      clipped = highlights::whole_around(balanced.blown);
    }
    Grid grid = scale == 2 ? half_size(plane, w, h, mosaic.pattern) : bilinear(plane, w, h, mosaic.pattern);
    grid.clipped = std::move(clipped);
    out = to_output(grid, colour, highlights, flip, boost);
  }
  if (out.pixels.size() != static_cast<std::size_t>(out.width) * out.height * 3)
    stop("the frame fills its buffer by construction");
  return out;
}

}  // namespace

RgbPicture decode_raw_cpu(const cfa::RawMosaic& mosaic, const DecodeColour& colour, unsigned scale,
                          gpu::HighlightHandling highlights, int flip, float boost) {
  return develop_balanced(mosaic, balanced_plane(mosaic, colour, highlights), colour, scale, highlights, flip,
                          boost);
}

Result<std::shared_ptr<gpu::DeviceFrame>> decode_raw_gpu(gpu::GpuContext& ctx, const cfa::RawMosaic& mosaic,
                                                         const DecodeColour& colour, unsigned scale,
                                                         gpu::HighlightHandling highlights, int flip,
                                                         float boost) {
  gpu::DecodeSetup setup;
  setup.samples = mosaic.codes();
  setup.width = static_cast<std::uint32_t>(mosaic.width);
  setup.height = static_cast<std::uint32_t>(mosaic.height);
  setup.packed_pattern = cfa::kPackedColours[mosaic.pattern & 3u];
  setup.black = mosaic.black;
  setup.white = mosaic.white;
  setup.gain = white_gains(colour, highlights);
  setup.matrix = output_matrix(colour);
  setup.half = scale == 2;
  setup.highlights = highlights;
  setup.blend_clip = blend_clip(colour);
  setup.neutral = colour.neutral;
  setup.boost = boost;
  setup.flip = flip;
  auto decoded = gpu::decode_raw_gpu(ctx, setup);
  if (!decoded) return decoded.error();
  return std::move(decoded->frame);
}

namespace {

bool away(float value, float default_value) {
  return !(value == default_value);
}

}  // namespace

std::optional<std::string> control_reason(const look::DemosaicParams& d) {
  if (d.algorithm != look::Demosaic::Auto && d.algorithm != look::Demosaic::Rcd)
    return "an explicitly chosen algorithm is LibRaw's";
  if (d.four_color_rgb || d.green_matching || d.dcb_enhance || away(d.wavelet_threshold, 0.0f) ||
      away(d.median_passes, 0.0f) || away(d.ca_red, 1.0f) || away(d.ca_blue, 1.0f) ||
      d.fbdd != look::FbddNoise::Off || away(d.highlight_ceiling, 0.75f) || away(d.dcb_iterations, 0.0f))
    return "a LibRaw decode control is away from its default";
  return std::nullopt;
}

namespace {

// The highlight ceiling applied to the mosaic's levels, and the capture radius of its
// samples against the nominal white (for a mosaic of 16 photosites a side or more),
// both measured in one pass over the rows: each row's peak is taken, and each row's
// ratio worked out with the rows beside it, while they are in the processor's caches.
std::optional<float> measure_mosaic(cfa::RawMosaic& mosaic, float ceiling, float nominal_white) {
  const std::size_t w = mosaic.width, h = mosaic.height;
  const bool peaks_wanted = cfa::highlight_ceiling_applies(ceiling);
  const bool radius_wanted = w >= 16 && h >= 16;
  const librawload::CaptureRadiusRows radius(
      radius_wanted ? mosaic.codes() : std::span<const std::uint16_t>(), w, 0, 0, w, h, mosaic.pattern,
      mosaic.black[1], nominal_white);
  std::vector<float> peaks(peaks_wanted ? h : 0, 0.0f);
  std::vector<float> ratios(radius.rows(), 1.0f);
  parallel_rows(h, [&](std::size_t r) {
    if (peaks_wanted) peaks[r] = cfa::row_peak(mosaic, r);
    if (r >= 4 && r - 4 < ratios.size()) ratios[r - 4] = radius.ratio(r - 4);
  });
  cfa::apply_highlight_ceiling(mosaic, ceiling, cfa::peak_of(peaks));
  if (!radius_wanted) return std::nullopt;
  return librawload::CaptureRadiusRows::radius(ratios);
}

std::variant<DecodedRaw, std::string> decide(std::span<const std::uint8_t> bytes,
                                             gpu::HighlightHandling highlights, bool half,
                                             const look::DemosaicParams& demosaic,
                                             const DeviceSource& device) {
  if (auto reason = control_reason(demosaic)) return *reason;
  auto facts = librawload::libraw_facts(bytes, demosaic);
  if (!facts) return fmt::format("the file's facts could not be read: {}", facts.message());
  if (facts->cfa == cfa::kNotBayer) return std::string("LibRaw does not call this a 2x2 Bayer mosaic");
  const librawload::Crop crop{facts->top_margin, facts->left_margin, facts->width, facts->height};
  auto read = read_mosaic(bytes, crop, facts->mosaic_code);
  if (auto* e = std::get_if<MosaicError>(&read)) return e->shown();
  auto& mosaic = std::get<cfa::RawMosaic>(read);
  if (mosaic.pattern != facts->cfa)
    return fmt::format("the built-in reader's pattern {} differs from LibRaw's {}",
                       cfa::pattern_name(mosaic.pattern), cfa::pattern_name(facts->cfa));
  // Full-size frames below 2 photosites are refused too: the bilinear reflection
  // needs a second row and column.
  if (mosaic.width < 2 || mosaic.height < 2)
    return fmt::format("a {}x{} frame has no whole cell", mosaic.width, mosaic.height);
  DecodeColour colour{facts->raw_colour.pre_mul, facts->raw_colour.rgb_cam, facts->raw_colour.colors};
  for (float g : white_gains(colour, highlights))
    if (!std::isfinite(g) || !(g > 0.0f))
      return std::string("the camera's daylight multipliers give no usable white");
  // LibRaw measures the capture radius against the nominal levels, before its
  // maximum adjustment; so does the own decoder, and both routes agree.
  const float nominal_white = mosaic.white[1];
  if (facts->colour)
    if (const auto neutral = as_shot_neutral(*facts->colour)) colour.neutral = *neutral;
  const float boost = librawload::decode_ceiling(highlights);
  DecodedRaw out;
  // What both routes need, and what the host route starts from, are made while the
  // device is still being set up; then the device is waited for.
  out.capture_radius = measure_mosaic(mosaic, demosaic.highlight_ceiling, nominal_white);
  std::optional<BalancedPlane> plane;
  if (device.pending && device.pending()) plane = balanced_plane(mosaic, colour, highlights);
  if (gpu::GpuContext* gpu = device.get ? device.get() : nullptr) {
    auto device = decode_raw_gpu(*gpu, mosaic, colour, half ? 2 : 1, highlights, facts->flip, boost);
    if (device) {
      out.device = std::move(device).value();
      out.picture.width = static_cast<std::uint32_t>(out.device->width);
      out.picture.height = static_cast<std::uint32_t>(out.device->height);
    } else {
      log::info(kTarget, "{}", device.message());
    }
  }
  if (out.device) {
    plane.reset();  // the device's decode balanced its own
  } else {
    if (!plane) plane = balanced_plane(mosaic, colour, highlights);
    // The samples are read no more: their frame memory, touched already, is let go for
    // the demosaic's scratch to take up instead of fresh pages.
    cfa::Codes().swap(mosaic.samples);
    out.picture =
        develop_balanced(mosaic, std::move(*plane), colour, half ? 2 : 1, highlights, facts->flip, boost);
  }
  out.mosaic_code = half ? 255 : 1;
  out.facts = std::move(facts).value();
  return out;
}

}  // namespace

std::variant<DecodedRaw, std::string> decode_raw(std::span<const std::uint8_t> bytes,
                                                 gpu::HighlightHandling highlights, bool half,
                                                 const look::DemosaicParams& demosaic, gpu::GpuContext* gpu) {
  return decode_raw(bytes, highlights, half, demosaic, DeviceSource{[gpu] { return gpu; }, {}});
}

std::variant<DecodedRaw, std::string> decode_raw(std::span<const std::uint8_t> bytes,
                                                 gpu::HighlightHandling highlights, bool half,
                                                 const look::DemosaicParams& demosaic,
                                                 const DeviceSource& device) {
  const auto start = std::chrono::steady_clock::now();
  auto result = decide(bytes, highlights, half, demosaic, device);
  if (const auto* reason = std::get_if<std::string>(&result)) {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    log::debug(kTarget, "decode: LibRaw after {} ms, because {}", ms.count(), *reason);
  }
  return result;
}

}  // namespace tintaver::raw_decode
