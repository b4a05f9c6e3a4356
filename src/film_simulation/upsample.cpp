/*
 * Builds one exposure table for the film, indexed by chromaticity, then reads it once per pixel.
 * upsample_inputs_for gathers a profile's data; spectral_upsample checks it, derives the
 * illuminant's white, the RGB to XYZ conversion and the grey spectrum in that order, and hands
 * them to the table builder. A pixel's brightness travels separately as the sum X + Y + Z, so the
 * table needs two axes, not three.
 */
#include "film_simulation/upsample.hpp"

#include <algorithm>
#include <cmath>

#include "spectral/colour_spaces.hpp"
#include "util/log.hpp"
#include "util/parallel.hpp"

namespace tintaver::spectral {
namespace {

constexpr std::string_view kTarget = "tintaver::spectral::upsample";

// A mismatch ends in stop, not in the Result, so the caller sees an error value only for an
// illuminant that fails to parse. The length of values is checked apart from rows and cols because
// the three could disagree; 81 x 3 needs 243 values.
void check_preconditions(const film_simulation::ImageFrame& image, const UpsampleInputs& inputs) {
  if (image.channels() != 3) stop("RGB image must have 3 channels (got {})", image.channels());
  if (inputs.log_sensitivity.rows != SPECTRAL_SAMPLES) {
    stop("Sensitivity must have 81 wavelengths (got {})", inputs.log_sensitivity.rows);
  }
  if (inputs.log_sensitivity.cols != 3)
    stop("Sensitivity must have 3 channels (RGB) (got {})", inputs.log_sensitivity.cols);
  if (inputs.log_sensitivity.values.size() != SPECTRAL_SAMPLES * 3) {
    stop("Sensitivity must have 81 wavelengths by 3 channels (holds {} values)",
         inputs.log_sensitivity.values.size());
  }
  if (inputs.wavelengths.size() != SPECTRAL_SAMPLES) {
    stop("Sensitivity must have 81 wavelengths (got {} wavelengths)", inputs.wavelengths.size());
  }
}

// The table spectrum of a chromaticity's cell, times the colour's X + Y + Z.
Spd reference_grey_spectrum(const RgbToXyz& conversion) {
  const Vec3 xyz = rgb_to_xyz_row(conversion, {kReferenceGrey, kReferenceGrey, kReferenceGrey});
  const float b = xyz[0] + xyz[1] + xyz[2];
  const auto [u, v] = triangular_from_xy(xyz[0] / b, xyz[1] / b);
  const GridTable& lut = spectral_lut();
  // Coordinates from 0 to 1 are scaled to grid indices, so 1 lands on the last node, n - 1.
  const float top = static_cast<float>(lut.n - 1);
  Spd spectrum{};
  lut_read(lut, spectrum, top * u, top * v);
  for (float& s : spectrum) s *= b;
  return spectrum;
}

void log_output_range(const film_simulation::ImageFrame& out) {
  if (!log::enabled(kTarget, log::Level::Debug)) return;
  const std::size_t pixels = std::min<std::size_t>(out.pixels(), 100);
  // With no pixels, or nothing but NaN among them, the logged range stays inf to -inf.
  float lo = INFINITY, hi = -INFINITY;
  for (std::size_t i = 0; i < pixels * 3; ++i) {
    const float v = out.data()[i];
    if (std::isnan(v)) continue;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  log::debug(kTarget, "[Spectral Exact] Output range (first {} pixels): [{:.4f}, {:.4f}]", pixels, lo, hi);
}

}  // namespace

UpsampleInputs upsample_inputs_for(const film_data::Profile& film, std::string input_colour_space,
                                   bool with_surface, bool input_compression) {
  UpsampleInputs in;
  in.log_sensitivity = film.data.log_sensitivity;
  in.wavelengths = film.data.wavelengths;
  in.input_colour_space = std::move(input_colour_space);
  in.reference_illuminant = film.info.reference_illuminant;
  in.input_compression = input_compression;
  if (film.data.adaptation) {
    in.adaptation_window = film.data.adaptation->window;
    if (with_surface) in.adaptation_surface = film.data.adaptation->surface;
  }
  return in;
}

Result<film_simulation::ImageFrame> spectral_upsample(const film_simulation::ImageFrame& image,
                                                      const UpsampleInputs& inputs) {
  check_preconditions(image, inputs);
  auto illuminant = parse_illuminant(inputs.reference_illuminant);
  if (!illuminant) return illuminant.error();
  const auto white = illuminant_chromaticity(*illuminant);
  const RgbToXyz conversion = rgb_to_xyz_conversion(inputs.input_colour_space, white);

  // The same grey spectrum feeds the windowed sensitivity and the table, so it is made before
  // both.
  const Spd grey = reference_grey_spectrum(conversion);
  const Sensitivity sensitivity =
      windowed_sensitivity(inputs.log_sensitivity.values, inputs.wavelengths, inputs.adaptation_window, grey);
  const SharedTcExposureTable table =
      tc_exposure_table(sensitivity, inputs.input_colour_space, inputs.reference_illuminant, grey,
                        inputs.adaptation_surface, inputs.input_compression, white);
  const float top = static_cast<float>(table->n - 1);
  const float g = table->g;

  // The frame can start unfilled because the chunks below cover every pixel and write its three
  // channels.
  film_simulation::ImageFrame out(image.height(), image.width(), 3, film_simulation::ImageFrame::Unfilled{});
  const float* in = image.data();
  float* dst = out.data();
  parallel_chunks(image.pixels(), 4096, [&](std::size_t begin, std::size_t end) {
    for (std::size_t p = begin; p < end; ++p) {
      const Vec3 xyz = rgb_to_xyz_row(conversion, {in[p * 3], in[p * 3 + 1], in[p * 3 + 2]});
      const float b = xyz[0] + xyz[1] + xyz[2];
      // A black pixel has b = 0: x and y become 0 instead of 0 / 0, and the product with b below
      // gives 0. A negative sum takes this path too.
      const float x = b > 1e-10f ? xyz[0] / b : 0.0f;
      const float y = b > 1e-10f ? xyz[1] / b : 0.0f;
      const auto [u, v] = triangular_from_xy(x, y);
      float t[3];
      lut_read(table->exposures, t, top * u, top * v);
      // Chromaticity ignores brightness, so doubling a pixel's RGB reads the same t and doubles
      // the exposures through b.
      for (int c = 0; c < 3; ++c) dst[p * 3 + c] = t[c] * b / g;
    }
  });
  log_output_range(out);
  return out;
}

}  // namespace tintaver::spectral
