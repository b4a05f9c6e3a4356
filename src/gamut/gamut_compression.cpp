/*
 * Pulls linear sRGB pixels toward the gamut by shrinking chroma at a fixed hue. compress_gamut
 * converts a pixel to the chosen space, looks up the largest chroma for its lightness and hue,
 * squeezes the chroma against it and converts back. The limits come from max_chroma_row, which
 * bisects through the same conversions, so table and pixel path must agree on lightness range and
 * hue origin.
 */
#include "gamut/gamut_compression.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "util/float_cast.hpp"
#include "util/parallel.hpp"

namespace tintaver::gamut {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// The lightness range the table spans, the chroma where bisection puts its upper end, and the
// lightness of white: 1 in Oklab, 100 in CAM16-UCS.
struct SpaceTraits {
  float lo, hi, search_bound, lightness_scale;
};

SpaceTraits traits(PerceptualSpace space) {
  return space == PerceptualSpace::Oklab ? SpaceTraits{0.02f, 1.0f, 0.5f, 1.0f}
                                         : SpaceTraits{1.0f, 110.0f, 150.0f, 100.0f};
}

Vec3 to_perceptual(PerceptualSpace space, const Vec3& xyz) {
  return space == PerceptualSpace::Oklab ? oklab_from_xyz(xyz) : cam16_ucs_from_xyz(xyz);
}

Vec3 from_perceptual(PerceptualSpace space, const Vec3& p) {
  return space == PerceptualSpace::Oklab ? xyz_from_oklab(p) : xyz_from_cam16_ucs(p);
}

bool inside_srgb(const Vec3& rgb) {
  for (float v : rgb) {
    // The negated test also rejects NaN, which fails both comparisons.
    if (!(v >= -1e-6f && v <= 1.000001f)) return false;
  }
  return true;
}

// Rolls lightness above 95 % of the white softly toward it.
float roll_off(float lightness, float scale) {
  float v = lightness / scale;
  if (v > 0.95f) {
    const float k = (v - 0.95f) / 0.05f;
    // k is the excess over the knee in units of the room left. White, v = 1, has k = 1 and becomes
    // 0.95 + 0.05 x 0.648 = 0.982; a huge v approaches 1.
    v = 0.95f + 0.05f * k / std::pow(1.0f + std::pow(k, 1.6f), 1.0f / 1.6f);
  }
  return v * scale;
}

float boundary_chroma(const MaxChromaTable& table, float lightness, float hue) {
  const float e = (hue + kPi) / (2.0f * kPi) * static_cast<float>(kChromaHues);
  const float fe = std::floor(e);
  const long long hues = static_cast<long long>(kChromaHues);
  // Hue is cyclic: an angle of pi gives e = 720, which wraps to column 0, and column 719
  // interpolates toward column 0 through j1.
  long long j = saturating_cast<long long>(fe) % hues;
  if (j < 0) j += hues;
  const std::size_t j0 = static_cast<std::size_t>(j), j1 = (j0 + 1) % kChromaHues;
  const float fh = e - fe;
  const float d = (std::clamp(lightness, table.lo, table.hi) - table.lo) / (table.hi - table.lo) * 63.0f;
  // Capped at row 62 so that a next row exists: lightness at hi gives d = 63, i0 = 62 and fl = 1.
  const std::size_t i0 = std::min(saturating_cast<std::size_t>(std::floor(d)), kChromaRows - 2);
  const float fl = d - static_cast<float>(i0);
  const float* r0 = &table.chroma[i0 * kChromaHues];
  const float* r1 = r0 + kChromaHues;
  const float low = r0[j0] + (r0[j1] - r0[j0]) * fh;
  const float high = r1[j0] + (r1[j1] - r1[j0]) * fh;
  // The floor keeps the caller's division finite where the table holds 0.
  return std::max(low + (high - low) * fl, 1e-9f);
}

MaxChromaTable build_table(PerceptualSpace space) {
  const SpaceTraits t = traits(space);
  MaxChromaTable table{t.lo, t.hi, std::vector<float>(kChromaRows * kChromaHues)};
  parallel_rows(kChromaRows, [&](std::size_t k) {
    const float lightness = t.lo + (t.hi - t.lo) * static_cast<float>(k) / 63.0f;
    const auto row = max_chroma_row(space, lightness);
    std::copy(row.begin(), row.end(), table.chroma.begin() + static_cast<std::ptrdiff_t>(k * kChromaHues));
  });
  return table;
}

}  // namespace

std::vector<float> max_chroma_row(PerceptualSpace space, float lightness) {
  const SpaceTraits t = traits(space);
  std::vector<float> row(kChromaHues);
  for (std::size_t i = 0; i < kChromaHues; ++i) {
    const float theta = 2.0f * kPi * static_cast<float>(i) / static_cast<float>(kChromaHues) - kPi;
    const float c = std::cos(theta), s = std::sin(theta);
    float lo = 0.0f, hi = t.search_bound;
    // Bisection relies on a single crossing out of the gamut along the hue ray. lo moves only to
    // points that tested inside and stays 0 when none does; 18 halvings narrow Oklab's 0.5 to
    // about 2e-6.
    for (int step = 0; step < 18; ++step) {
      const float m = 0.5f * (lo + hi);
      const Vec3 rgb = spectral::mul(xyz_to_srgb_matrix(), from_perceptual(space, {lightness, m * c, m * s}));
      if (inside_srgb(rgb)) {
        lo = m;
      } else {
        hi = m;
      }
    }
    row[i] = lo;
  }
  return row;
}

const MaxChromaTable& max_chroma_table(PerceptualSpace space) {
  static const MaxChromaTable oklab = build_table(PerceptualSpace::Oklab);
  if (space == PerceptualSpace::Oklab) return oklab;
  static const MaxChromaTable cam16 = build_table(PerceptualSpace::Cam16Ucs);
  return cam16;
}

void compress_gamut(std::span<float> rows, const GamutCompression& setting) {
  if (!setting.enabled) return;
  const PerceptualSpace space = setting.space;
  const MaxChromaTable& table = max_chroma_table(space);
  const float scale = traits(space).lightness_scale;
  parallel_chunks(rows.size() / 3, 4096, [&](std::size_t begin, std::size_t end) {
    for (std::size_t r = begin; r < end; ++r) {
      float* px = &rows[r * 3];
      Vec3 p = to_perceptual(space, spectral::mul(srgb_to_xyz_matrix(), {px[0], px[1], px[2]}));
      if (setting.roll_off_highlights) p[0] = roll_off(p[0], scale);
      const float chroma = std::sqrt(p[1] * p[1] + p[2] * p[2]);
      const float hue = std::atan2(p[2], p[1]);
      const float boundary = boundary_chroma(table, p[0], hue);
      float ratio = chroma / boundary;
      // A soft knee: a ratio of 0.5 becomes 0.499, 1 becomes 0.891 and 2 becomes 0.997. Against
      // the 1e-9 floor a chroma of 0.1 gives 1e8, whose sixth power overflows to infinity, so the
      // ratio falls to 0 and the pixel turns neutral.
      if (ratio > 0.0f) ratio = ratio / std::pow(1.0f + std::pow(ratio, 6.0f), 1.0f / 6.0f);
      const float compressed = ratio * boundary;
      const Vec3 rgb = spectral::mul(
          xyz_to_srgb_matrix(),
          from_perceptual(space, {p[0], compressed * std::cos(hue), compressed * std::sin(hue)}));
      std::copy(rgb.begin(), rgb.end(), px);
    }
  });
}

}  // namespace tintaver::gamut
