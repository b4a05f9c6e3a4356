#include "raw/raw_decode.hpp"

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
}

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
                                                            const librawload::Crop& crop, std::uint8_t mosaic_code) {
  using Kind = MosaicError::Kind;
  if (plane.components != 1 || !plane.integer) return MosaicError{Kind::NotMosaic, {}};
  const std::uint8_t pattern = cfa::pattern_from_name(plane.cfa_name);
  if (plane.cfa_name.empty() || pattern == cfa::kNotBayer) return MosaicError{Kind::NotBayer, plane.cfa_name};
  if (crop.top + crop.height > plane.height || crop.left + crop.width > plane.width)
    return MosaicError{Kind::NotBayer, fmt::format("a {}x{} crop at ({}, {}) does not fit a {}x{} plane", crop.width,
                                                   crop.height, crop.top, crop.left, plane.width, plane.height)};
  cfa::RawMosaic m;
  m.width = crop.width;
  m.height = crop.height;
  std::uint16_t* samples = plane.samples.data();
  for (std::uint64_t r = 0; r < crop.height; ++r) {
    const std::uint16_t* src = samples + (crop.top + r) * plane.width + crop.left;
    std::uint16_t* dst = samples + r * crop.width;
    if (src != dst) std::memmove(dst, src, crop.width * sizeof(std::uint16_t));
  }
  plane.samples.resize(crop.width * crop.height);
  m.samples = std::move(plane.samples);
  m.pattern = cfa::recentre_pattern(pattern, crop.top, crop.left);
  m.black = plane.black;
  m.white = plane.white;
  m.mosaic_code = mosaic_code;
  return m;
}

}  // namespace

std::variant<cfa::RawMosaic, MosaicError> read_mosaic(std::span<const std::uint8_t> bytes,
                                                      const librawload::Crop& crop, std::uint8_t mosaic_code) {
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

cfa::Plane balance_plane(const cfa::RawMosaic& mosaic, const DecodeColour& colour, gpu::HighlightHandling highlights) {
  const auto gain = white_gains(colour, highlights);
  const std::size_t w = mosaic.width, h = mosaic.height;
  cfa::Plane plane(w * h);
  parallel_rows(h, [&](std::size_t r) {
    for (std::size_t c = 0; c < w; ++c) {
      const int colour_index = cfa::colour_at(mosaic.pattern, r, c);
      const float v = cfa::normalised(mosaic, colour_index, static_cast<float>(mosaic.samples[r * w + c]));
      plane[r * w + c] = std::clamp(v * gain[colour_index], 0.0f, 1.0f);
    }
  });
  if (highlights != gpu::HighlightHandling::Inpaint) return plane;
  const std::array<float, 3> clip{gain[0] * kInpaintClip, gain[1] * kInpaintClip, gain[2] * kInpaintClip};
  return highlights::recover_highlights(std::move(plane), w, h, mosaic.pattern, clip);
}

std::array<float, 3> bilinear_at(std::span<const float> plane, std::size_t w, std::size_t h, std::uint8_t pattern,
                                 std::size_t r, std::size_t c) {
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

// The direction weight of a site, or its neighbours' mean when that is further
// from undecided (0.5), clamped to [0, 1].
float direction(float own, float around) {
  const float d = std::abs(0.5f - own) < std::abs(0.5f - around) ? around : own;
  return std::clamp(d, 0.0f, 1.0f);
}

// The column parity of the red and blue sites of row r.
std::size_t rb_parity(std::uint8_t pattern, std::size_t r) { return cfa::colour_at(pattern, r, 0) == cfa::kGreen ? 1 : 0; }

float square(float v) { return v * v; }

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
        if (colour == cfa::kGreen) rgb[1] += 0.5f * v;
        else rgb[colour] = v;
      }
      put(g, row * gw + col, rgb);
    }
  });
  return g;
}

Grid rcd(std::span<const float> plane, std::size_t w, std::size_t h, std::uint8_t pattern) {
  const float* P = plane.data();
  const auto sw = static_cast<std::ptrdiff_t>(w), sh = static_cast<std::ptrdiff_t>(h);
  auto px = [&](std::ptrdiff_t r, std::ptrdiff_t c) {
    return P[std::clamp<std::ptrdiff_t>(r, 0, sh - 1) * sw + std::clamp<std::ptrdiff_t>(c, 0, sw - 1)];
  };
  auto vdiff = [&](std::ptrdiff_t r, std::ptrdiff_t c) {
    return square(px(r - 3, c) - px(r - 1, c) - px(r + 1, c) + px(r + 3, c) - 3.0f * (px(r - 2, c) + px(r + 2, c)) +
                  6.0f * px(r, c));
  };
  auto hdiff = [&](std::ptrdiff_t r, std::ptrdiff_t c) {
    return square(px(r, c - 3) - px(r, c - 1) - px(r, c + 1) + px(r, c + 3) - 3.0f * (px(r, c - 2) + px(r, c + 2)) +
                  6.0f * px(r, c));
  };
  const std::size_t half = w * h / 2 + 1;
  // The scratch planes share one block of frame memory the size of the finished
  // picture's samples, which the picture takes up again once the block is let go: their
  // pages are faulted in once, not once for them and again for the picture. Its regions:
  // the discrimination, the red and blue sites' low pass (then the first diagonal
  // difference, which comes after it), the second diagonal difference and the diagonal
  // discrimination; each is filled before it is read.
  FrameSamples scratch(std::max(3 * w * h, w * h + 3 * half));
  const auto region = [&](std::size_t at, std::size_t n, float value) {
    const std::span<float> r(scratch.data() + at, n);
    parallel_chunks(n, 1 << 16, [&](std::size_t b, std::size_t e) { std::fill(r.begin() + b, r.begin() + e, value); });
    return r;
  };

  // Step 1: vertical/horizontal discrimination. Away from the border every sample the
  // differences read lies inside the plane, where they are read without the clamp.
  const std::span<float> vh = region(0, w * h, 0.5f);
  auto vdiff_inside = [&](std::size_t i) {
    return square(P[i - 3 * w] - P[i - w] - P[i + w] + P[i + 3 * w] - 3.0f * (P[i - 2 * w] + P[i + 2 * w]) + 6.0f * P[i]);
  };
  auto hdiff_inside = [&](std::size_t i) {
    return square(P[i - 3] - P[i - 1] - P[i + 1] + P[i + 3] - 3.0f * (P[i - 2] + P[i + 2]) + 6.0f * P[i]);
  };
  parallel_rows(h, [&](std::size_t r) {
    if (r < 2 || r + 2 >= h) return;
    const auto sr = static_cast<std::ptrdiff_t>(r);
    const auto clamped = [&](std::size_t c) {
      const auto sc = static_cast<std::ptrdiff_t>(c);
      const float v = std::max(vdiff(sr - 1, sc) + vdiff(sr, sc) + vdiff(sr + 1, sc), kEpsSq);
      const float hz = std::max(hdiff(sr, sc - 1) + hdiff(sr, sc) + hdiff(sr, sc + 1), kEpsSq);
      vh[r * w + c] = v / (v + hz);
    };
    const bool inner_row = r >= 4 && r + 4 < h;
    const std::size_t inner_begin = inner_row ? std::min<std::size_t>(4, w - 2) : w - 2;
    const std::size_t inner_end = inner_row && w >= 8 ? w - 4 : inner_begin;
    std::size_t c = 2;
    for (; c < inner_begin; ++c) clamped(c);
    for (; c < inner_end; ++c) {
      const std::size_t i = r * w + c;
      const float v = std::max(vdiff_inside(i - w) + vdiff_inside(i) + vdiff_inside(i + w), kEpsSq);
      const float hz = std::max(hdiff_inside(i - 1) + hdiff_inside(i) + hdiff_inside(i + 1), kEpsSq);
      vh[i] = v / (v + hz);
    }
    for (; c + 2 < w; ++c) clamped(c);
  });

  // Step 2: low-pass filter at the red and blue sites.
  const std::span<float> lpf = region(w * h, half, 0.0f);
  parallel_rows(h, [&](std::size_t r) {
    if (r < 2 || r + 2 >= h) return;
    for (std::size_t c = 2 + rb_parity(pattern, r); c + 2 < w; c += 2) {
      const std::size_t i = r * w + c;
      lpf[i / 2] = P[i] + 0.5f * (P[i - w] + P[i + w] + P[i - 1] + P[i + 1]) +
                   0.25f * (P[i - w - 1] + P[i - w + 1] + P[i + w - 1] + P[i + w + 1]);
    }
  });

  // Step 3: colour planes, each photosite in the plane of its colour and 0 in the others.
  Grid g(w, h);
  parallel_rows(h, [&](std::size_t r) {
    for (std::size_t c = 0; c < w; ++c) {
      const int own = cfa::colour_at(pattern, r, c);
      for (int k = 0; k < 3; ++k) g.planes[k][r * w + c] = k == own ? P[r * w + c] : 0.0f;
    }
  });
  auto& G = g.planes[cfa::kGreen];

  // Step 4: green at the red and blue sites.
  parallel_rows(h, [&](std::size_t r) {
    if (r < 4 || r + 4 >= h) return;
    for (std::size_t c = 4 + rb_parity(pattern, r); c + 4 < w; c += 2) {
      const std::size_t i = r * w + c;
      const float disc = direction(vh[i], 0.25f * (vh[i - w - 1] + vh[i - w + 1] + vh[i + w - 1] + vh[i + w + 1]));
      const float n = kEps + std::abs(P[i - w] - P[i + w]) + std::abs(P[i] - P[i - 2 * w]) +
                      std::abs(P[i - w] - P[i - 3 * w]) + std::abs(P[i - 2 * w] - P[i - 4 * w]);
      const float s = kEps + std::abs(P[i + w] - P[i - w]) + std::abs(P[i] - P[i + 2 * w]) +
                      std::abs(P[i + w] - P[i + 3 * w]) + std::abs(P[i + 2 * w] - P[i + 4 * w]);
      const float west = kEps + std::abs(P[i - 1] - P[i + 1]) + std::abs(P[i] - P[i - 2]) +
                         std::abs(P[i - 1] - P[i - 3]) + std::abs(P[i - 2] - P[i - 4]);
      const float east = kEps + std::abs(P[i + 1] - P[i - 1]) + std::abs(P[i] - P[i + 2]) +
                         std::abs(P[i + 1] - P[i + 3]) + std::abs(P[i + 2] - P[i + 4]);
      const std::size_t j = i / 2;
      const float l = lpf[j];
      const float n_e = P[i - w] * (l + l) / (kEps + l + lpf[j - w]);
      const float s_e = P[i + w] * (l + l) / (kEps + l + lpf[j + w]);
      const float w_e = P[i - 1] * (l + l) / (kEps + l + lpf[j - 1]);
      const float e_e = P[i + 1] * (l + l) / (kEps + l + lpf[j + 1]);
      const float v_e = (s * n_e + n * s_e) / (n + s);
      const float h_e = (west * e_e + east * w_e) / (east + west);
      G[i] = v_e + (h_e - v_e) * disc;
    }
  });

  // Step 5: diagonal differences at the odd columns.
  const std::span<float> p_diff = region(w * h, half, 0.0f), q_diff = region(w * h + half, half, 0.0f);
  parallel_rows(h, [&](std::size_t r) {
    if (r < 3 || r + 3 >= h) return;
    for (std::size_t c = 3; c + 3 < w; c += 2) {
      const std::size_t i = r * w + c;
      p_diff[i / 2] = square(P[i - 3 * w - 3] - P[i - w - 1] - P[i + w + 1] + P[i + 3 * w + 3] -
                             3.0f * (P[i - 2 * w - 2] + P[i + 2 * w + 2]) + 6.0f * P[i]);
      q_diff[i / 2] = square(P[i - 3 * w + 3] - P[i - w + 1] - P[i + w - 1] + P[i + 3 * w - 3] -
                             3.0f * (P[i - 2 * w + 2] + P[i + 2 * w - 2]) + 6.0f * P[i]);
    }
  });

  // Step 6: diagonal discrimination at the red and blue sites.
  const std::span<float> pq = region(w * h + 2 * half, half, 0.5f);
  parallel_rows(h, [&](std::size_t r) {
    if (r < 2 || r + 2 >= h) return;
    for (std::size_t c = 2 + rb_parity(pattern, r); c + 3 < w; c += 2) {
      const std::size_t i = r * w + c;
      const std::size_t j0 = i / 2, j3 = (i - w - 1) / 2, j4 = (i + w - 1) / 2;
      const float p = std::max(p_diff[j3] + p_diff[j0] + p_diff[j4 + 1], kEpsSq);
      const float q = std::max(q_diff[j3 + 1] + q_diff[j0] + q_diff[j4], kEpsSq);
      pq[j0] = p / (p + q);
    }
  });

  // Step 7: blue at red sites and red at blue sites.
  parallel_rows(h, [&](std::size_t r) {
    if (r < 4 || r + 4 >= h) return;
    for (std::size_t c = 4 + rb_parity(pattern, r); c + 4 < w; c += 2) {
      const std::size_t i = r * w + c;
      const std::size_t j0 = i / 2, j2 = (i - w - 1) / 2, j3 = (i + w - 1) / 2;
      const float disc = direction(pq[j0], 0.25f * (pq[j2] + pq[j2 + 1] + pq[j3] + pq[j3 + 1]));
      auto& X = g.planes[2 - cfa::colour_at(pattern, r, c)];
      const float nw = kEps + std::abs(X[i - w - 1] - X[i + w + 1]) + std::abs(X[i - w - 1] - X[i - 3 * w - 3]) +
                       std::abs(G[i] - G[i - 2 * w - 2]);
      const float ne = kEps + std::abs(X[i - w + 1] - X[i + w - 1]) + std::abs(X[i - w + 1] - X[i - 3 * w + 3]) +
                       std::abs(G[i] - G[i - 2 * w + 2]);
      const float sw_ = kEps + std::abs(X[i - w + 1] - X[i + w - 1]) + std::abs(X[i + w - 1] - X[i + 3 * w - 3]) +
                        std::abs(G[i] - G[i + 2 * w - 2]);
      const float se = kEps + std::abs(X[i - w - 1] - X[i + w + 1]) + std::abs(X[i + w + 1] - X[i + 3 * w + 3]) +
                       std::abs(G[i] - G[i + 2 * w + 2]);
      const float d_nw = X[i - w - 1] - G[i - w - 1];
      const float d_ne = X[i - w + 1] - G[i - w + 1];
      const float d_sw = X[i + w - 1] - G[i + w - 1];
      const float d_se = X[i + w + 1] - G[i + w + 1];
      const float p_e = (nw * d_se + se * d_nw) / (nw + se);
      const float q_e = (ne * d_sw + sw_ * d_ne) / (ne + sw_);
      X[i] = G[i] + p_e + (q_e - p_e) * disc;
    }
  });

  // Step 8: red and blue at the green sites.
  parallel_rows(h, [&](std::size_t r) {
    if (r < 4 || r + 4 >= h) return;
    for (std::size_t c = 5 - rb_parity(pattern, r); c + 4 < w; c += 2) {
      const std::size_t i = r * w + c;
      const float disc = direction(vh[i], 0.25f * (vh[i - w - 1] + vh[i - w + 1] + vh[i + w - 1] + vh[i + w + 1]));
      const float gv = G[i];
      const float gn = kEps + std::abs(gv - G[i - 2 * w]);
      const float gs = kEps + std::abs(gv - G[i + 2 * w]);
      const float gw = kEps + std::abs(gv - G[i - 2]);
      const float ge = kEps + std::abs(gv - G[i + 2]);
      for (int k : {cfa::kRed, cfa::kBlue}) {
        auto& X = g.planes[k];
        const float sn = std::abs(X[i - w] - X[i + w]);
        const float ew = std::abs(X[i - 1] - X[i + 1]);
        const float n = gn + sn + std::abs(X[i - w] - X[i - 3 * w]);
        const float s = gs + sn + std::abs(X[i + w] - X[i + 3 * w]);
        const float west = gw + ew + std::abs(X[i - 1] - X[i - 3]);
        const float east = ge + ew + std::abs(X[i + 1] - X[i + 3]);
        const float n_e = X[i - w] - G[i - w];
        const float s_e = X[i + w] - G[i + w];
        const float w_e = X[i - 1] - G[i - 1];
        const float e_e = X[i + 1] - G[i + 1];
        const float v_e = (n * s_e + s * n_e) / (n + s);
        const float h_e = (east * w_e + west * e_e) / (east + west);
        X[i] = gv + v_e + (h_e - v_e) * disc;
      }
    }
  });

  // Steps 9 and 10: negatives cut, and the border ring interpolated bilinearly.
  parallel_rows(h, [&](std::size_t r) {
    const bool ring_row = r < kRing || r + kRing >= h;
    for (std::size_t c = 0; c < w; ++c) {
      const std::size_t i = r * w + c;
      if (ring_row || c < kRing || c + kRing >= w) {
        put(g, i, bilinear_at(plane, w, h, pattern, r, c));
      } else {
        for (auto& p : g.planes) p[i] = std::max(p[i], 0.0f);
      }
    }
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

std::optional<std::array<float, 3>> clip_white(const DecodeColour& colour, gpu::HighlightHandling highlights) {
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

RgbPicture to_output(const Grid& grid, const DecodeColour& colour, gpu::HighlightHandling highlights, int flip,
                     float boost) {
  const auto m = output_matrix(colour);
  const float clip = blend_clip(colour);
  const librawload::Orientation orient{flip, grid.width, grid.height};
  const std::size_t ow = orient.out_width(), oh = orient.out_height();
  RgbPicture out;
  out.width = static_cast<std::uint32_t>(ow);
  out.height = static_cast<std::uint32_t>(oh);
  out.pixels.resize(ow * oh * 3);
  parallel_rows(oh, [&](std::size_t row) {
    float* dst = out.pixels.data() + row * ow * 3;
    for (std::size_t col = 0; col < ow; ++col) {
      const std::size_t src = orient.index(row, col);
      std::array<float, 3> rgb{grid.planes[0][src], grid.planes[1][src], grid.planes[2][src]};
      if (highlights == gpu::HighlightHandling::Blend) rgb = highlights::blend(rgb, clip);
      // A pixel with no colour blown keeps its values (the roll-off returns them as they are).
      if (highlights == gpu::HighlightHandling::Inpaint && !grid.clipped.empty() && (grid.clipped[src] & 7u) != 0)
        rgb = highlights::roll_off(rgb, grid.clipped[src], colour.neutral);
      for (int c = 0; c < 3; ++c)
        dst[col * 3 + c] = std::clamp(m[c][0] * rgb[0] + m[c][1] * rgb[1] + m[c][2] * rgb[2], 0.0f, 1.0f) * boost;
    }
  });
  return out;
}

namespace {

// The colours blown at each grid pixel's photosites: the reflected 3 x 3 window of a
// full-size decode, the 2 x 2 cell of a half-size one.
// Every byte of the result is written.
FrameBytes clipped_colours(std::span<const float> plane, std::size_t w, std::size_t h, std::uint8_t pattern,
                           const std::array<float, 3>& clip, const Grid& grid, bool half) {
  FrameBytes out(grid.width * grid.height);
  auto blown = [&](std::size_t r, std::size_t c) -> std::uint8_t {
    const int k = cfa::colour_at(pattern, r, c);
    return plane[r * w + c] >= clip[k] ? static_cast<std::uint8_t>(1u << k) : 0;
  };
  const auto sw = static_cast<std::ptrdiff_t>(w), sh = static_cast<std::ptrdiff_t>(h);
  if (half) {
    parallel_rows(grid.height, [&](std::size_t r) {
      for (std::size_t c = 0; c < grid.width; ++c) {
        std::uint8_t bits = 0;
        const std::size_t r0 = 2 * std::min(r, h / 2 - 1), c0 = 2 * std::min(c, w / 2 - 1);
        for (std::size_t s = 0; s < 4; ++s) bits |= blown(r0 + s / 2, c0 + s % 2);
        out[r * grid.width + c] = bits;
      }
    });
    return out;
  }
  // Each site's bit is found once, and a pixel ORs those of its reflected 3 x 3 window,
  // the window's columns looked up once for every row.
  FrameBytes sites(w * h);  // every byte is written below
  parallel_rows(h, [&](std::size_t r) {
    for (std::size_t c = 0; c < w; ++c) sites[r * w + c] = blown(r, c);
  });
  std::array<std::vector<std::size_t>, 3> columns;
  for (std::size_t k = 0; k < 3; ++k) {
    columns[k].resize(grid.width);
    for (std::size_t c = 0; c < grid.width; ++c)
      columns[k][c] = static_cast<std::size_t>(
          highlights::mirror(static_cast<std::ptrdiff_t>(c) + static_cast<std::ptrdiff_t>(k) - 1, sw));
  }
  parallel_rows(grid.height, [&](std::size_t r) {
    const std::uint8_t* rows[3];
    for (std::size_t k = 0; k < 3; ++k)
      rows[k] = sites.data() +
                static_cast<std::size_t>(
                    highlights::mirror(static_cast<std::ptrdiff_t>(r) + static_cast<std::ptrdiff_t>(k) - 1, sh)) *
                    w;
    for (std::size_t c = 0; c < grid.width; ++c) {
      std::uint8_t bits = 0;
      for (const std::uint8_t* row : rows)
        bits |= static_cast<std::uint8_t>(row[columns[0][c]] | row[columns[1][c]] | row[columns[2][c]]);
      out[r * grid.width + c] = bits;
    }
  });
  return out;
}

}  // namespace

namespace {

// The host decode from the mosaic's balanced plane on.
RgbPicture develop_balanced(const cfa::RawMosaic& mosaic, const cfa::Plane& plane, const DecodeColour& colour,
                            unsigned scale, gpu::HighlightHandling highlights, int flip, float boost) {
  const std::size_t w = mosaic.width, h = mosaic.height;
  Grid grid;
  if (scale == 2) grid = half_size(plane, w, h, mosaic.pattern);
  else if (w < kRcdMinSide || h < kRcdMinSide) grid = bilinear(plane, w, h, mosaic.pattern);
  else grid = rcd(plane, w, h, mosaic.pattern);
  if (highlights == gpu::HighlightHandling::Inpaint) {
    const auto gain = white_gains(colour, highlights);
    const std::array<float, 3> clip{gain[0] * kInpaintClip, gain[1] * kInpaintClip, gain[2] * kInpaintClip};
    grid.clipped = clipped_colours(plane, w, h, mosaic.pattern, clip, grid, scale == 2);
  }
  auto out = to_output(grid, colour, highlights, flip, boost);
  if (out.pixels.size() != static_cast<std::size_t>(out.width) * out.height * 3)
    stop("the frame fills its buffer by construction");
  return out;
}

}  // namespace

RgbPicture decode_raw_cpu(const cfa::RawMosaic& mosaic, const DecodeColour& colour, unsigned scale,
                          gpu::HighlightHandling highlights, int flip, float boost) {
  return develop_balanced(mosaic, balance_plane(mosaic, colour, highlights), colour, scale, highlights, flip, boost);
}

Result<std::shared_ptr<gpu::DeviceFrame>> decode_raw_gpu(gpu::GpuContext& ctx, const cfa::RawMosaic& mosaic,
                                                         const DecodeColour& colour, unsigned scale,
                                                         gpu::HighlightHandling highlights, int flip, float boost) {
  gpu::DecodeSetup setup;
  setup.samples = mosaic.samples;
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

bool away(float value, float default_value) { return !(value == default_value); }

}  // namespace

std::optional<std::string> control_reason(const look::DemosaicParams& d) {
  if (d.algorithm != look::Demosaic::Auto && d.algorithm != look::Demosaic::Rcd)
    return "an explicitly chosen algorithm is LibRaw's";
  if (d.four_color_rgb || d.green_matching || d.dcb_enhance || away(d.wavelet_threshold, 0.0f) ||
      away(d.median_passes, 0.0f) || away(d.ca_red, 1.0f) || away(d.ca_blue, 1.0f) || d.fbdd != look::FbddNoise::Off ||
      away(d.highlight_ceiling, 0.75f) || away(d.dcb_iterations, 0.0f))
    return "a LibRaw decode control is away from its default";
  return std::nullopt;
}

namespace {

std::variant<DecodedRaw, std::string> decide(std::span<const std::uint8_t> bytes, gpu::HighlightHandling highlights,
                                             bool half, const look::DemosaicParams& demosaic,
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
    return fmt::format("the built-in reader's pattern {} differs from LibRaw's {}", cfa::pattern_name(mosaic.pattern),
                       cfa::pattern_name(facts->cfa));
  // Full-size frames below 2 photosites are refused too: the bilinear reflection
  // needs a second row and column.
  if (mosaic.width < 2 || mosaic.height < 2) return fmt::format("a {}x{} frame has no whole cell", mosaic.width, mosaic.height);
  DecodeColour colour{facts->raw_colour.pre_mul, facts->raw_colour.rgb_cam, facts->raw_colour.colors};
  for (float g : white_gains(colour, highlights))
    if (!std::isfinite(g) || !(g > 0.0f)) return std::string("the camera's daylight multipliers give no usable white");
  // LibRaw measures the capture radius against the nominal levels, before its
  // maximum adjustment; so does the own decoder, and both routes agree.
  const float nominal_white = mosaic.white[1];
  cfa::apply_highlight_ceiling(mosaic, demosaic.highlight_ceiling);
  if (librawload::as_shot_is_automatic(facts->raw_colour))
    facts->colour = librawload::with_automatic_white(facts->raw_colour, mosaic);
  if (facts->colour)
    if (const auto neutral = as_shot_neutral(*facts->colour)) colour.neutral = *neutral;
  const float boost = librawload::decode_ceiling(highlights);
  DecodedRaw out;
  // What both routes need, and what the host route starts from, are made while the
  // device is still being set up; then the device is waited for.
  if (mosaic.width >= 16 && mosaic.height >= 16)
    out.capture_radius = librawload::estimate_capture_radius(mosaic.samples, mosaic.width, 0, 0, mosaic.width,
                                                             mosaic.height, mosaic.pattern, mosaic.black[1],
                                                             nominal_white);
  std::optional<cfa::Plane> plane;
  if (device.pending && device.pending()) plane = balance_plane(mosaic, colour, highlights);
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
    if (!plane) plane = balance_plane(mosaic, colour, highlights);
    out.picture = develop_balanced(mosaic, *plane, colour, half ? 2 : 1, highlights, facts->flip, boost);
  }
  out.mosaic_code = half ? 255 : 1;
  out.facts = std::move(facts).value();
  return out;
}

}  // namespace

std::variant<DecodedRaw, std::string> decode_raw(std::span<const std::uint8_t> bytes, gpu::HighlightHandling highlights,
                                                 bool half, const look::DemosaicParams& demosaic,
                                                 gpu::GpuContext* gpu) {
  return decode_raw(bytes, highlights, half, demosaic, DeviceSource{[gpu] { return gpu; }, {}});
}

std::variant<DecodedRaw, std::string> decode_raw(std::span<const std::uint8_t> bytes, gpu::HighlightHandling highlights,
                                                 bool half, const look::DemosaicParams& demosaic,
                                                 const DeviceSource& device) {
  const auto start = std::chrono::steady_clock::now();
  auto result = decide(bytes, highlights, half, demosaic, device);
  if (const auto* reason = std::get_if<std::string>(&result)) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    log::debug(kTarget, "decode: LibRaw after {} ms, because {}", ms.count(), *reason);
  }
  return result;
}

}  // namespace tintaver::raw_decode
