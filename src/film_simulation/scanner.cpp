/*
 * Turns a frame of dye densities into an sRGB-encoded picture on the CPU, in stages that either
 * change a frame in place or return a new one. scanner_conversion_on_cpu runs them in order:
 * spectra to XYZ, the light's white, the luminance remap, XYZ to linear RGB, inversion, gains,
 * then finish_scan for push, tone, gamut and encoding. scan_density_to_rgb stops at linear RGB and
 * has no inversion or gains. The order matters, since the remap needs XYZ and the encoding clips
 * to [0, 1]. An illuminant name that can't be parsed comes back as the error of the Result.
 */
#include "film_simulation/scanner.hpp"

#include <algorithm>
#include <cmath>

#include "film_simulation/negative_inversion.hpp"
#include "film_simulation/spectral_kernels.hpp"
#include "gamut/gamut_compression.hpp"
#include "spectral/colour_spaces.hpp"
#include "spectral/illuminants.hpp"
#include "util/log.hpp"
#include "util/parallel.hpp"
#include "util/stopwatch.hpp"

namespace tintaver::film_simulation {
namespace {

constexpr std::string_view kTarget = "tintaver::film_simulation::scanner";
constexpr std::size_t kSamples = spectral::SPECTRAL_SAMPLES;
using Mat3 = std::array<std::array<float, 3>, 3>;

// D65 white of the output; Y is the single-precision number next above 1.
constexpr std::array<float, 3> kD65White = {0.95047f, 1.0000001f, 1.08883f};
// XYZ to linear sRGB (D65), rows R, G, B.
constexpr Mat3 kXyzToSrgb = {{{3.2404549f, -1.5371388f, -0.4985316f},
                              {-0.9692664f, 1.8760109f, 0.0415561f},
                              {0.0556434f, -0.2040258f, 1.0572252f}}};

// One row a wavelength and one column each for X, Y and Z, the shape transmitted_response demands
// of its responses.
film_data::Array2 cmfs_array(const spectral::Cmfs& cmfs) {
  film_data::Array2 a{kSamples, 3, std::vector<float>(kSamples * 3)};
  for (std::size_t k = 0; k < kSamples; ++k)
    for (std::size_t c = 0; c < 3; ++c) a(k, c) = cmfs[k][c];
  return a;
}

Result<spectral::Spd> light_spd(const std::string& name) {
  auto spec = spectral::parse_illuminant(name);
  if (!spec) return spec.error();
  return spectral::illuminant_spd(*spec);
}

// The light's luminance under the CIE 1931 observer, by which the scan's XYZ is divided.
float light_normalisation(const spectral::Spd& spd) {
  const spectral::Cmfs cmfs = spectral::cie1931_cmfs();
  float n = 0.0f;
  // Column 1 is the Y matching function. No wavelength step is multiplied in, as it would cancel:
  // the scan's Y is summed the same way before it is divided by n.
  for (std::size_t k = 0; k < kSamples; ++k) n += spd[k] * cmfs[k][1];
  return n;
}

// Any space other than Oklab becomes Cam16Ucs here, so a third enumerator would need its own case.
gamut::GamutCompression gamut_setting(const GamutCompression& g) {
  return {
      g.enabled,
      g.space == PerceptualSpace::Oklab ? gamut::PerceptualSpace::Oklab : gamut::PerceptualSpace::Cam16Ucs,
      g.roll_off_highlights};
}

// Applies f to every sample of a frame, rows in parallel.
template <typename F>
void for_each_sample(ImageFrame& frame, F&& f) {
  // f runs for several rows at once, so it must not change shared state.
  parallel_rows(frame.height(), [&](std::size_t r) {
    for (float& v : frame.row(r)) v = f(v);
  });
}

// One side of the tone curve in mirrored coordinates: the straight line of slope c
// through (a, b) joined by a power segment of power p through the origin, or one
// power curve through the origin and (a, b) where the segment does not fit.
float tone_side(float x, float a, float b, float c, float p) {
  // The line reaches zero at a - b / c. A power segment can join it only when that point lies
  // right of the origin and p is above 1, which also keeps p - 1 below from being zero.
  if (a - b / c > 0.0f && p > 1.0f) {
    // At d the segment and the line share the value c d / p and the slope c. With a = b = 0.5, c =
    // 2 and p = 3 the line reaches zero at 0.25, d is 0.375, and both give 0.25 there.
    const float d = (a - b / c) * p / (p - 1.0f);
    if (d < a) {
      if (x >= d) return b + (x - a) * c;
      return std::pow(x, p) * c / (p * std::pow(d, p - 1.0f));
    }
  }
  // The exponent a c / b gives this curve slope c at (a, b), so toe and shoulder still meet
  // smoothly at the pivot. For the default ToneCurve it is 1 and the curve is the identity.
  return b * std::pow(x / a, a * c / b);
}

}  // namespace

float scanner_tone_curve(const ToneCurve& curve, float x) {
  // Comparisons with NaN are false, so the negated range test sends NaN through this return too.
  if (!(x >= 0.0f && x <= 1.0f)) return x;
  const float a = curve.pivot, b = curve.level, c = curve.slope;
  if (x < a) return tone_side(x, a, b, c, curve.toe_power);
  // The shoulder is a toe mirrored through (0.5, 0.5): x, pivot and level are taken from 1, and so
  // is the result. At x = pivot this gives 1 - (1 - level), which joins the toe without a step.
  return 1.0f - tone_side(1.0f - x, 1.0f - a, 1.0f - b, c, curve.shoulder_power);
}

float decode_srgb_value(float v) {
  return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
}

float encode_srgb_value(float x) {
  // std::max and std::clamp would both hand a NaN first argument back, hence the separate test.
  x = std::isnan(x) ? 0.0f : std::max(x, 0.0f);
  const float y = x <= 0.0031308f ? 12.92f * x : 1.055f * std::pow(x, 1.0f / 2.4f) - 0.055f;
  return std::clamp(y, 0.0f, 1.0f);
}

void remap_luminance(ImageFrame& xyz, float gain, float offset) {
  parallel_rows(xyz.height(), [&](std::size_t r) {
    auto row = xyz.row(r);
    for (std::size_t i = 0; i + 2 < row.size(); i += 3) {
      const float y = row[i + 1];
      const float target = std::clamp(offset + gain * y, 0.0f, 1.0f);
      // One factor for X, Y and Z keeps their ratios, and the small term avoids dividing by zero
      // at Y = 0. With gain 1.25 and offset -0.05, Y = 0.04 goes to 0 and Y = 0.84 to 1.
      const float s = target / (y + 1e-10f);
      row[i] *= s;
      row[i + 1] *= s;
      row[i + 2] *= s;
    }
  });
}

void apply_channel_gains(ImageFrame& rgb, const std::array<float, 3>& gains) {
  parallel_rows(rgb.height(), [&](std::size_t r) {
    auto row = rgb.row(r);
    // The index modulo 3 picks the channel, which holds only for three interleaved channels.
    for (std::size_t i = 0; i < row.size(); ++i) row[i] *= gains[i % 3];
  });
}

void apply_exposure_and_tone(ImageFrame& rgb, float gain, const std::optional<ToneCurve>& curve) {
  if (curve) {
    // The gain comes before the curve, so a sample it lifts above 1 passes unshaped: 0.6 at gain 2
    // leaves as 1.2.
    for_each_sample(rgb, [&](float v) { return scanner_tone_curve(*curve, gain * v); });
  } else {
    for_each_sample(rgb, [&](float v) { return gain * v; });
  }
}

ImageFrame encode_srgb(const ImageFrame& rgb) {
  ImageFrame out = copy_frame(rgb);
  for_each_sample(out, encode_srgb_value);
  return out;
}

// The result points at `stock` without owning it, so the profile must outlive it.
ScanDyes scan_dyes(const film_data::Profile& stock) {
  return {&stock, stock.info.stage == film_data::ProfileStage::Printing ? 0.4f : 1.0f};
}

Result<ImageFrame> scan_spectral_to_xyz(const ImageFrame& densities, const ScanDyes& dyes,
                                        const std::string& illuminant) {
  Stopwatch t;
  auto spd = light_spd(illuminant);
  if (!spd) return spd.error();
  log::debug(kTarget, "    [Scanner/XYZ] Get illuminant: {}ms", t.whole_ms());
  t.restart();
  const film_data::Array2 cmfs = cmfs_array(spectral::cie1931_cmfs());
  log::debug(kTarget, "    [Scanner/XYZ] Get CMFs: {}ms", t.whole_ms());

  const film_data::Profile& stock = *dyes.stock;
  t.restart();
  const float n = light_normalisation(*spd);
  log::debug(kTarget, "    [Scanner/XYZ] Get normalization: {}ms", t.whole_ms());
  t.restart();
  ImageFrame xyz =
      transmitted_response(densities, {stock.data.channel_density, stock.data.base_density, dyes.base_factor},
                           *spd, cmfs, 1.0f / n);
  log::debug(kTarget, "    [Scanner/XYZ] Light through the dyes to XYZ (CPU): {}ms", t.whole_ms());
  return xyz;
}

Result<std::array<float, 3>> illuminant_white_xyz(const std::string& illuminant) {
  auto spd = light_spd(illuminant);
  if (!spd) return spd.error();
  const spectral::Cmfs cmfs = spectral::cie1931_cmfs();
  float x = 0, y = 0, z = 0;
  for (std::size_t k = 0; k < kSamples; ++k) {
    x += (*spd)[k] * cmfs[k][0];
    y += (*spd)[k] * cmfs[k][1];
    z += (*spd)[k] * cmfs[k][2];
  }
  // Dividing by y removes the light's absolute power, to match the scan, which is divided by the
  // same sum.
  return std::array<float, 3>{x / y, 1.0f, z / y};
}

// `b` is the left factor, so the product applies `a` to a vector first and `b` second.
Mat3 mat3_mul(const Mat3& a, const Mat3& b) {
  Mat3 out{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) out[i][j] = (b[i][0] * a[0][j] + b[i][1] * a[1][j]) + b[i][2] * a[2][j];
  return out;
}

ImageFrame scan_xyz_to_rgb(const ImageFrame& xyz, const std::array<float, 3>& white) {
  const Mat3 adapt = spectral::chromatic_adaptation(spectral::ConeSpace::Cat02, white, kD65White);
  // Adaptation acts first and the sRGB matrix second, so the light's white lands on D65 and from
  // there on RGB close to (1, 1, 1).
  const Mat3 m = mat3_mul(adapt, kXyzToSrgb);
  // The frame starts unfilled, so the loop has to write each sample. Nothing is clipped, and
  // colours outside sRGB keep their negative or large values for the gamut step.
  ImageFrame out(xyz.height(), xyz.width(), 3, ImageFrame::Unfilled{});
  parallel_rows(xyz.height(), [&](std::size_t r) {
    const auto src = xyz.row(r);
    auto dst = out.row(r);
    for (std::size_t i = 0; i + 2 < src.size(); i += 3)
      for (int c = 0; c < 3; ++c)
        dst[i + c] = (m[c][0] * src[i] + m[c][1] * src[i + 1]) + m[c][2] * src[i + 2];
  });
  return out;
}

Result<ImageFrame> scan_density_to_rgb(const ImageFrame& densities, const film_data::Profile& stock,
                                       const std::string& illuminant,
                                       const std::optional<std::array<float, 2>>& luminance_remap) {
  auto xyz = scan_spectral_to_xyz(densities, scan_dyes(stock), illuminant);
  if (!xyz) return xyz.error();
  auto white = illuminant_white_xyz(illuminant);
  if (!white) return white.error();
  if (luminance_remap) remap_luminance(*xyz, (*luminance_remap)[0], (*luminance_remap)[1]);
  return scan_xyz_to_rgb(*xyz, *white);
}

// Owns its frame and works on it in place, so a caller can move one in. `timed` changes only the
// logging.
ImageFrame finish_scan(ImageFrame rgb, const ScanParams& params, bool timed) {
  // Without a push the gain is 2^0 = 1, so with no curve either the pass would change nothing. A
  // push of 1 doubles the samples.
  if (params.push_ev != 0.0f || params.tone_curve)
    apply_exposure_and_tone(rgb, std::exp2(params.push_ev), params.tone_curve);
  Stopwatch t;
  // This must precede the encoding, which clips each channel on its own and could shift hues. The
  // call is made even when compression is off, as the setting carries the switch.
  gamut::compress_gamut(rgb.samples(), gamut_setting(params.gamut));
  if (timed && params.gamut.enabled)
    log::debug(kTarget, "  [Scanner] Gamut compression ({}): {}ms",
               kPerceptualSpaceNames[static_cast<std::size_t>(params.gamut.space)], t.whole_ms());
  t.restart();
  ImageFrame out = encode_srgb(rgb);
  if (timed) log::debug(kTarget, "  [Scanner] sRGB encoding: {}ms", t.whole_ms());
  return out;
}

Result<ImageFrame> scanner_conversion_on_cpu(const ImageFrame& densities, const film_data::Profile& stock,
                                             const ScanParams& params) {
  const Stopwatch start;
  auto xyz = scan_spectral_to_xyz(densities, scan_dyes(stock), params.illuminant);
  if (!xyz) return xyz.error();
  log::debug(kTarget, "  [Scanner] Density→XYZ: {}ms", start.whole_ms());
  Stopwatch t;
  auto white = illuminant_white_xyz(params.illuminant);
  if (!white) return white.error();
  log::debug(kTarget, "  [Scanner] Get illuminant XYZ: {}ms", t.whole_ms());
  if (params.luminance_remap)
    remap_luminance(*xyz, (*params.luminance_remap)[0], (*params.luminance_remap)[1]);
  t.restart();
  ImageFrame rgb = scan_xyz_to_rgb(*xyz, *white);
  log::debug(kTarget, "  [Scanner] XYZ→RGB: {}ms", t.whole_ms());
  // Both steps work on linear samples ahead of the push and tone curve, and the gains scale the
  // already inverted picture.
  if (params.inversion) apply_negative_inversion(*params.inversion, rgb);
  if (params.channel_gains) apply_channel_gains(rgb, *params.channel_gains);
  return finish_scan(std::move(rgb), params, true);
}

}  // namespace tintaver::film_simulation
