// Inversion of a colour negative scanned directly: a simulated grey strip through the
// film and the scanner gives each channel's inverse response (monotonic runs and flat
// spans of log scan value against relative log exposure); every pixel's exposures are
// read back through it and printed through a soft print curve.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "film_data/profile.hpp"
#include "film_simulation/frame.hpp"
#include "util/result.hpp"

namespace tintaver::film_simulation {

// The negative-conversion controls of the scanner settings.
struct NegativeTone {
  float contrast = 1.5f;
  float exposure_ev = 0.0f;
  bool shadow_ramp = true;
  float flare = 0.0f;
};

// One point of a channel's inverse response: log10 scan value, relative log exposure.
struct ResponsePoint {
  float x = 0;
  float y = 0;
};

// A stretch of the strip where the scan value hardly changes.
struct FlatSpan {
  float x_lo = 0, x_hi = 0, y_lo = 0, y_hi = 0;
};

// The inverse response of one channel; every run ascends in x.
struct ChannelCalibration {
  std::vector<std::vector<ResponsePoint>> runs;
  std::vector<FlatSpan> spans;
};

struct NegativeInversion {
  std::array<ChannelCalibration, 3> channels;
  std::uint64_t key = 0;
  std::size_t reference = 0;  // the single-valued channel that resolves the others' folds
  float contrast = 1.5f;
  float toe = 0.35f;
  float exposure_offset = 0.0f;
  float midgray_level = 0.184f;
  std::array<float, 3> base{};
  std::array<float, 3> knee{};
  std::array<float, 3> gain{};
  float flare = 0.0f;
};

// How the film density stage's couplers develop the strip (one row of log10 layer
// exposures to dye densities), with the key of their parameters.
struct DirOption {
  std::function<Result<ImageFrame>(const ImageFrame& log_exposures)> develop;
  std::uint64_t key = 0;
};

// Where the calibration's strip comes from: the film, the lights it is shot and scanned
// under, and the upsampling choices of the spectral stage.
struct InversionSource {
  film_data::SharedProfile film;
  std::string viewing_light;
  std::optional<std::string> taking_light;  // the film's reference light when absent
  bool adaptation_surface = true;
  bool input_compression = true;  // toward the spectral locus
  std::optional<DirOption> dir;
};

// Calibrates the inversion of a negative scanned under the viewing light.
Result<NegativeInversion> calibrate_negative_inversion(const InversionSource& source,
                                                       const NegativeTone& tone);
// The scanner's linear reading of a mid-grey exposure of the film.
Result<std::array<float, 3>> solve_negative_channels(const InversionSource& source);
// The key of everything a calibration depends on.
std::uint64_t negative_inversion_key(const InversionSource& source, const NegativeTone& tone);

// The shadow ramp of the print curve: three pieces meeting with matching slopes.
float shadow_ramp(float d);
// The print curve 0.184 * 10^(E d + F ramp(d)).
float print_curve(float d, float contrast, float toe);
// ln(1 + e^z), the identity above 20.
float soft_clip(float z);
// The identity up to 0.8, then a roll-off that approaches 1.
float print_shoulder(float u);

// The inverse response of one channel from its strip readings (one per strip step j
// at relative exposure lo + step j), or the sentence why the channel cannot be inverted.
Result<ChannelCalibration> calibrate_channel(std::span<const float> readings, float lo, float step,
                                             std::string_view stock, std::size_t channel);

// The calibration from the strip's three channels of readings, the tone controls and
// the key of everything it was made from.
Result<NegativeInversion> inversion_from_strip(const std::array<std::vector<float>, 3>& readings, float lo,
                                               float step, const NegativeTone& tone, std::string_view stock,
                                               std::uint64_t key);

// y on a run ascending in x, held at its ends.
float interpolate_run(std::span<const ResponsePoint> run, float s);
// The exposure of a reading s, the candidate nearest the hint where the response is ambiguous.
float resolve_channel(const ChannelCalibration& channel, float s, float hint);
// The three relative log exposures of a scanned pixel.
std::array<float, 3> invert_scan_pixel(const NegativeInversion& inv, std::array<float, 3> rgb);
// The positive of one scanned pixel.
std::array<float, 3> invert_and_print_pixel(const NegativeInversion& inv, std::array<float, 3> rgb);
// Every pixel of a linear scan replaced by its positive, rows in parallel.
void apply_negative_inversion(const NegativeInversion& inv, ImageFrame& frame);

}  // namespace tintaver::film_simulation
