// The scanner conversion: dye densities lit by the stock's viewing light, measured
// with the CIE 1931 observer, adapted to D65 and turned into sRGB, with the print's
// black and white correction, channel gains, push and tone curve, gamut compression
// and the sRGB encoding.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "film_simulation/frame.hpp"
#include "util/siphash.hpp"

namespace tintaver::film_simulation {

struct NegativeInversion;

enum class PerceptualSpace : std::uint8_t { Oklab, Cam16Ucs };

inline constexpr std::array<std::string_view, 2> kPerceptualSpaceNames{"Oklab", "Cam16Ucs"};

// How the conversion brings colours into the sRGB gamut.
struct GamutCompression {
  bool enabled = true;
  PerceptualSpace space = PerceptualSpace::Oklab;
  bool roll_off_highlights = false;

  void hash_fields(HashStream& h) const { h.boolean(enabled).enumeration(space).boolean(roll_off_highlights); }
  bool operator==(const GamutCompression&) const = default;
};

// A straight line of slope `slope` through (pivot, level) with a power toe and shoulder.
struct ToneCurve {
  float pivot = 0.5f;
  float level = 0.5f;
  float slope = 1.0f;
  float shoulder_power = 1.0f;
  float toe_power = 1.0f;
};

// What one scanner conversion needs besides the densities and the stock.
struct ScanParams {
  std::string illuminant;
  std::shared_ptr<const NegativeInversion> inversion;
  std::optional<std::array<float, 3>> channel_gains;
  std::optional<std::array<float, 2>> luminance_remap;  // gain, offset
  std::optional<ToneCurve> tone_curve;
  float push_ev = 0.0f;
  GamutCompression gamut;
};

// The tone curve at x; values outside [0, 1] and NaN pass through.
float scanner_tone_curve(const ToneCurve& curve, float x);

// The sRGB transfer function of one linear value, NaN and negatives as 0, limited to [0, 1].
float encode_srgb_value(float x);

// Per pixel, Y' = clamp(offset + gain Y, 0, 1) with the chromaticity kept.
void remap_luminance(ImageFrame& xyz, float gain, float offset);
void apply_channel_gains(ImageFrame& rgb, const std::array<float, 3>& gains);
// Every sample v becomes curve(gain v), or gain v without a curve.
void apply_exposure_and_tone(ImageFrame& rgb, float gain, const std::optional<ToneCurve>& curve);
ImageFrame encode_srgb(const ImageFrame& rgb);

}  // namespace tintaver::film_simulation
