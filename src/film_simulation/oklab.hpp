// Display-referred Oklab for the selective and colorize stages: scene values rolled
// off by a highlight shoulder, sRGB-encoded and taken to Oklab; its inverse; the
// trilinear reads of the two stages' 64^3 colour fields and their per-pixel rules;
// and two once-built sRGB tables for the scan analysis.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace tintaver::film_simulation {

inline constexpr float kSelMidgray = 0.184f;  // scene-linear mid grey
inline constexpr float kSelShoulder = 8.0f;   // the roll-off approaches 0.184 x 8
inline constexpr float kSelShoulderTop = 1.472f;
inline constexpr float kSelRollGain = 1.125f;       // 1 + 1 / shoulder
inline constexpr float kSelDisplayMidgray = 0.18f;  // where scene mid grey lands
inline constexpr std::size_t kFieldSide = 64;       // lattice nodes along a, b and L
inline constexpr float kFieldAbMin = -0.36f, kFieldAbMax = 0.31f;
inline constexpr float kFieldLMin = -0.01f, kFieldLMax = 1.08f;
inline constexpr std::size_t kFieldCells = kFieldSide * kFieldSide * kFieldSide;

using Lab = std::array<float, 3>;  // L, a, b
using Rgb = std::array<float, 3>;

// sRGB transfer curves (IEC 61966-2-1).
float srgb_oetf(float v);
float srgb_eotf(float y);

// One scene channel rolled off and gained into the display range, before the OETF.
float display_rolloff(float x);
Lab display_encode(const Rgb& rgb);
Rgb display_decode(const Lab& lab);

// The hue of (a, b) in degrees, in [0, 360).
float hue_degrees(float a, float b);

// A colour field: kFieldCells cells of k floats, a fastest, L slowest.
using ColourField = std::vector<float>;

namespace selective {
std::array<float, 3> sample_grid(const ColourField& field, const Lab& lab);
Rgb apply(const Rgb& pixel, const ColourField& field);
}  // namespace selective

std::array<float, 2> colorize_sample_grid(const ColourField& field, const Lab& lab);

namespace colorize {
Rgb apply(const Rgb& pixel, const ColourField& field);
}  // namespace colorize

// Entry i is the sRGB EOTF of i / 4095.
const std::array<float, 4096>& srgb_decode_table();

// 8-bit bins of linear values with equal widths in encoded value: coarse codes over
// sqrt(v) and the exact bin edges.
struct SrgbBinTables {
  std::array<std::uint8_t, 4096> coarse;
  std::array<float, 256> edges;

  // The bin of a linear value in [0, 1].
  std::uint8_t bin(float v) const;
};
const SrgbBinTables& srgb_bin_tables();
// The 8-bit bin of a linear value, computed directly.
std::uint8_t srgb_bin(float u);

}  // namespace tintaver::film_simulation
