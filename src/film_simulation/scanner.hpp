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

#include "film_data/profile.hpp"
#include "film_simulation/buffer_pool.hpp"
#include "film_simulation/field_table.hpp"
#include "film_simulation/frame.hpp"
#include "util/result.hpp"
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

  static constexpr auto fields() {
    return std::tuple{field("enabled", &GamutCompression::enabled).control("gamut_compression"),
                      field("space", &GamutCompression::space).control("gamut_space"),
                      field("roll_off_highlights", &GamutCompression::roll_off_highlights)
                          .control("gamut_highlight_roll_off")};
  }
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

// The scanned stock's dyes: channel density, base density and the base factor (0.4
// for a paper or print film, 1 for a camera film).
struct ScanDyes {
  const film_data::Profile* stock = nullptr;
  float base_factor = 1.0f;
};
ScanDyes scan_dyes(const film_data::Profile& stock);

// XYZ of the dyes lit by the light, normalised so that the unfiltered light has Y = 1.
Result<ImageFrame> scan_spectral_to_xyz(const ImageFrame& densities, const ScanDyes& dyes,
                                        const std::string& illuminant);
// The light's white (X/Y, 1, Z/Y).
Result<std::array<float, 3>> illuminant_white_xyz(const std::string& illuminant);
// B A for 3 x 3 matrices stored row by row.
std::array<std::array<float, 3>, 3> mat3_mul(const std::array<std::array<float, 3>, 3>& a,
                                             const std::array<std::array<float, 3>, 3>& b);
// XYZ under a light of white `white` to linear sRGB (D65), CAT02 adapted.
ImageFrame scan_xyz_to_rgb(const ImageFrame& xyz, const std::array<float, 3>& white);
// The linear scan: densities to linear sRGB with the optional print black and white remap.
Result<ImageFrame> scan_density_to_rgb(const ImageFrame& densities, const film_data::Profile& stock,
                                       const std::string& illuminant,
                                       const std::optional<std::array<float, 2>>& luminance_remap);
// The whole conversion to the sRGB-encoded picture.
Result<ImageFrame> scanner_conversion_on_cpu(const ImageFrame& densities, const film_data::Profile& stock,
                                             const ScanParams& params);
// What follows the linear scan in the conversion, after the inversion and the gains:
// push and tone, gamut compression and the sRGB encoding.
ImageFrame finish_scan(ImageFrame rgb, const ScanParams& params, bool timed);

// The tone curve at x; values outside [0, 1] and NaN pass through.
float scanner_tone_curve(const ToneCurve& curve, float x);

// The inverse sRGB transfer function of one encoded value.
float decode_srgb_value(float v);
// The sRGB transfer function of one linear value, NaN and negatives as 0, limited to [0, 1].
float encode_srgb_value(float x);

// Per pixel, Y' = clamp(offset + gain Y, 0, 1) with the chromaticity kept.
void remap_luminance(ImageFrame& xyz, float gain, float offset);
void apply_channel_gains(ImageFrame& rgb, const std::array<float, 3>& gains);
// Every sample v becomes curve(gain v), or gain v without a curve.
void apply_exposure_and_tone(ImageFrame& rgb, float gain, const std::optional<ToneCurve>& curve);
ImageFrame encode_srgb(const ImageFrame& rgb);

}  // namespace tintaver::film_simulation
