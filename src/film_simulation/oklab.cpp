/*
 * Converts scene RGB to a display-referred Oklab and back, and uses that space to apply colour
 * edits stored in a 3-D field. Both edits encode a pixel, read the field at its colour, and decode
 * the shifted colour, or return the pixel untouched where the field reads zero. The rest quantises
 * linear light to 8-bit sRGB codes through tables built once, on first use.
 */
#include "film_simulation/oklab.hpp"

#include <algorithm>
#include <cmath>

namespace tintaver::film_simulation {
namespace {

constexpr float kDegrees = 57.29578f;        // 180 / pi
constexpr float kRadians = 0.017453292f;     // pi / 180
constexpr float kDecodeCeiling = 1.470528f;  // 0.999 of the shoulder's asymptote
constexpr float kAbStep = 0.67f / 63.0f, kLStep = 1.09f / 63.0f;

// Oklab for linear sRGB primaries (published matrices).
constexpr float kToLms[3][3] = {{0.41222146f, 0.53633255f, 0.051445995f},
                                {0.2119035f, 0.6806995f, 0.10739696f},
                                {0.08830246f, 0.28171885f, 0.6299787f}};
constexpr float kToLab[3][3] = {{0.21045426f, 0.7936178f, -0.004072047f},
                                {1.9779985f, -2.4285922f, 0.4505937f},
                                {0.025904037f, 0.78277177f, -0.80867577f}};
constexpr float kToRgb[3][3] = {{4.0767417f, -3.3077116f, 0.23096994f},
                                {-1.268438f, 2.6097574f, -0.34131938f},
                                {-0.0041960864f, -0.7034186f, 1.7076147f}};

std::array<float, 3> times(const float (&m)[3][3], const std::array<float, 3>& v) {
  std::array<float, 3> out;
  for (int r = 0; r < 3; ++r) out[r] = (m[r][0] * v[0] + m[r][1] * v[1]) + m[r][2] * v[2];
  return out;
}

// Trilinear read of a field of k floats a cell at display Oklab; zeros off the map.
template <std::size_t K>
std::array<float, K> read_field(const ColourField& field, const Lab& lab) {
  // Cells are stored with a fastest, then b, then L. The 64 nodes span a and b over [-0.36, 0.31]
  // and L over [-0.01, 1.08]; a = 0 lands at 33.85, between nodes 33 and 34. Finite colours
  // outside are held at the edge, while a NaN or infinity reads as zeros.
  std::array<float, K> out{};
  const float p[3] = {(lab[1] + 0.36f) / 0.67f * 63.0f, (lab[2] + 0.36f) / 0.67f * 63.0f,
                      (lab[0] + 0.01f) / 1.09f * 63.0f};
  std::size_t i0[3], i1[3];
  float t[3];
  for (int d = 0; d < 3; ++d) {
    if (!std::isfinite(p[d])) return out;
    const float q = std::clamp(p[d], 0.0f, 63.0f);
    i0[d] = static_cast<std::size_t>(q);
    // At coordinate 63 both neighbours are the last node, which keeps the read inside the field.
    i1[d] = std::min<std::size_t>(i0[d] + 1, kFieldSide - 1);
    t[d] = q - static_cast<float>(i0[d]);
  }
  auto cell = [&](std::size_t ia, std::size_t ib, std::size_t il) {
    return field.data() + ((il * kFieldSide + ib) * kFieldSide + ia) * K;
  };
  for (std::size_t k = 0; k < K; ++k) {
    auto along_a = [&](std::size_t ib, std::size_t il) {
      const float v0 = cell(i0[0], ib, il)[k], v1 = cell(i1[0], ib, il)[k];
      return v0 + (v1 - v0) * t[0];
    };
    auto along_b = [&](std::size_t il) {
      const float v0 = along_a(i0[1], il), v1 = along_a(i1[1], il);
      return v0 + (v1 - v0) * t[1];
    };
    const float v0 = along_b(i0[2]), v1 = along_b(i1[2]);
    out[k] = v0 + (v1 - v0) * t[2];
  }
  return out;
}

}  // namespace

float srgb_oetf(float v) {
  return v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
}

float srgb_eotf(float y) {
  return y <= 0.04045f ? y / 12.92f : std::pow((y + 0.055f) / 1.055f, 2.4f);
}

float display_rolloff(float x) {
  const float v = x > 0.0f ? x : 0.0f;  // a NaN becomes 0
  const float r = v / (1.0f + v / kSelShoulderTop);
  return r * kSelRollGain / kSelMidgray * kSelDisplayMidgray;
}

// The matrices receive sRGB-encoded values after the roll-off, not linear light, so these
// coordinates differ from ordinary Oklab. Fields and display_decode rely on the same convention.
Lab display_encode(const Rgb& rgb) {
  std::array<float, 3> e;
  for (int c = 0; c < 3; ++c) e[c] = srgb_oetf(display_rolloff(rgb[c]));
  std::array<float, 3> lms = times(kToLms, e);
  for (float& v : lms) v = std::cbrt(v);
  return times(kToLab, lms);
}

// Undoes display_encode step by step in reverse order. Negative channels are cut to 0, so colours
// outside the display gamut do not survive the round trip.
Rgb display_decode(const Lab& lab) {
  const float L = lab[0], a = lab[1], b = lab[2];
  std::array<float, 3> lms = {L + 0.39633778f * a + 0.21580376f * b, L - 0.105561346f * a - 0.06385417f * b,
                              L - 0.08948418f * a - 1.2914855f * b};
  for (float& v : lms) v = v * v * v;
  Rgb out = times(kToRgb, lms);
  for (float& y : out) {
    const float lin = srgb_eotf(std::max(y, 0.0f));
    // The ceiling keeps the divisor below at 0.001 or more; without it a bright value could divide
    // by zero or turn negative.
    const float r = std::min(lin * kSelMidgray / kSelDisplayMidgray / kSelRollGain, kDecodeCeiling);
    y = r / (1.0f - r / kSelShoulderTop);
  }
  return out;
}

// Lifts the negative half of atan2: a = 0, b = -1 gives -90, then 270.
float hue_degrees(float a, float b) {
  float h = std::atan2(b, a) * kDegrees;
  if (h < 0.0f) h += 360.0f;
  return h;
}

namespace selective {

std::array<float, 3> sample_grid(const ColourField& field, const Lab& lab) {
  return read_field<3>(field, lab);
}

Rgb apply(const Rgb& pixel, const ColourField& field) {
  const Lab lab = display_encode(pixel);
  const std::array<float, 3> t = sample_grid(field, lab);
  // An exact return spares unedited pixels the losses of encoding and decoding.
  if (t[0] == 0.0f && t[1] == 0.0f && t[2] == 0.0f) return pixel;
  const float L = std::max(lab[0] + t[2], 0.0f);
  // The field holds a relative chroma change, so -1 gives grey. The floor at 0 stops a stronger
  // cut from flipping the hue to its opposite.
  const float C = std::sqrt(lab[1] * lab[1] + lab[2] * lab[2]) * std::max(1.0f + t[1], 0.0f);
  // Hue wraps both ways: 350 + 20 becomes 10, and 10 - 20 becomes 350.
  float h = std::fmod(hue_degrees(lab[1], lab[2]) + t[0], 360.0f);
  if (h < 0.0f) h += 360.0f;
  return display_decode({L, C * std::cos(h * kRadians), C * std::sin(h * kRadians)});
}

}  // namespace selective

std::array<float, 2> colorize_sample_grid(const ColourField& field, const Lab& lab) {
  return read_field<2>(field, lab);
}

namespace colorize {

// The field's pair is added to a and b with L kept, so even a neutral pixel takes on colour, which
// scaling its chroma could not do.
Rgb apply(const Rgb& pixel, const ColourField& field) {
  const Lab lab = display_encode(pixel);
  const std::array<float, 2> add = colorize_sample_grid(field, lab);
  if (add[0] == 0.0f && add[1] == 0.0f) return pixel;
  return display_decode({lab[0], lab[1] + add[0], lab[2] + add[1]});
}

}  // namespace colorize

const std::array<float, 4096>& srgb_decode_table() {
  static const std::array<float, 4096> table = [] {
    std::array<float, 4096> t;
    for (std::size_t i = 0; i < t.size(); ++i) t[i] = srgb_eotf(static_cast<float>(i) / 4095.0f);
    return t;
  }();
  return table;
}

// Codes are 256 equal bins of the encoded value, not rounded levels: 0.5 gives 128, and 1.0 would
// give 256 but is capped at 255.
std::uint8_t srgb_bin(float u) {
  const float e = std::clamp(srgb_oetf(std::max(u, 0.0f)), 0.0f, 1.0f);
  return static_cast<std::uint8_t>(std::min(std::floor(e * 256.0f), 255.0f));
}

const SrgbBinTables& srgb_bin_tables() {
  static const SrgbBinTables tables = [] {
    SrgbBinTables t;
    for (int c = 0; c < 256; ++c) {
      // The inverse curve only lands near the edge, so u is walked one float at a time to the
      // smallest value whose code is at least c. The comparisons in bin then agree with srgb_bin.
      float u = srgb_eotf(static_cast<float>(c) / 256.0f);
      if (srgb_bin(u) < c) {
        while (srgb_bin(u) < c) u = std::nextafter(u, INFINITY);
      } else {
        while (u > 0.0f && srgb_bin(std::nextafter(u, 0.0f)) >= c) u = std::nextafter(u, 0.0f);
      }
      t.edges[c] = u;
    }
    for (std::size_t i = 0; i < t.coarse.size(); ++i) {
      const float x = static_cast<float>(i) / 4095.0f;
      // Entries are spaced by square root, which gives the dark codes, narrow in linear light,
      // more of them.
      t.coarse[i] = srgb_bin(x * x);
    }
    return t;
  }();
  return tables;
}

// Truncating the index starts the search at a value no greater than v, rounding aside, so it only
// needs to climb. For v = 0.25 entry 2047 already holds code 137. The test against 255 keeps the
// edge read within the table.
std::uint8_t SrgbBinTables::bin(float v) const {
  const std::size_t i =
      std::min<std::size_t>(static_cast<std::size_t>(std::sqrt(std::clamp(v, 0.0f, 1.0f)) * 4095.0f), 4095);
  std::uint8_t code = coarse[i];
  while (code < 255 && v >= edges[code + 1]) ++code;
  return code;
}

}  // namespace tintaver::film_simulation
