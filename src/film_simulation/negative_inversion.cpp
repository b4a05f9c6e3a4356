/*
 * Calibrates the inverse response of a colour negative and turns scans of it into positives.
 * Calibration finds each layer's mid-grey exposure, develops and scans a strip of 65 exposures
 * placed relative to it, cuts each channel's readings into runs and flat spans, and picks a
 * single-valued channel as the reference. From these and the tone controls it derives a toe and a
 * gain per channel. A pixel then goes from scan value to exposure, reference channel first, and on
 * through print curve, toe, gain, shoulder and flare. The pixel functions only read the
 * calibration, so parallel rows can share it.
 */
#include "film_simulation/negative_inversion.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "film_data/profile_hash.hpp"
#include "film_simulation/buffer_pool.hpp"
#include "film_simulation/density.hpp"
#include "film_simulation/enlarger.hpp"
#include "film_simulation/scanner.hpp"
#include "film_simulation/upsample.hpp"
#include "util/parallel.hpp"
#include "util/siphash.hpp"
#include "util/stop.hpp"

namespace tintaver::film_simulation {
namespace {

constexpr float kMidGrey = 0.184f;
constexpr float kLn2 = 0.6931472f;
constexpr float kStopsToLog10 = 0.30103f;

Error no_response(std::string_view stock, std::size_t channel) {
  return error("'{}' channel {} does not respond as a negative; nothing to invert", stock, channel);
}

// Cuts a channel's points into monotonic runs and flat spans along the strip.
struct RunBuilder {
  // The smallest change of log scan value between neighbours that still counts as a slope.
  float threshold;
  ChannelCalibration out;
  std::vector<ResponsePoint> run;
  float direction = 0;
  std::optional<FlatSpan> span;

  void close_run() {
    if (!run.empty()) out.runs.push_back(std::move(run));
    run.clear();
  }
  void close_span() {
    if (span) out.spans.push_back(*span);
    span.reset();
  }
  // Points must arrive in strip order. A run and the run or span after it share their common
  // point, so no gap opens at a fold.
  void pair(ResponsePoint a, ResponsePoint b) {
    const float dx = b.x - a.x;
    if (std::fabs(dx) < threshold) {
      close_run();
      if (!span) span = FlatSpan{a.x, a.x, a.y, a.y};
      span->x_lo = std::min(span->x_lo, b.x);
      span->x_hi = std::max(span->x_hi, b.x);
      span->y_lo = std::min(span->y_lo, b.y);
      span->y_hi = std::max(span->y_hi, b.y);
      return;
    }
    close_span();
    // A NaN difference, as between two infinite points, equals no direction, so such a pair starts
    // a run of its own.
    const float g = std::isnan(dx) ? dx : (dx > 0 ? 1.0f : -1.0f);
    if (!run.empty() && g == direction) {
      run.push_back(b);
      return;
    }
    close_run();
    run = {a, b};
    direction = g;
  }
};

// Needs runs already ascending in x, because front and back are taken as the low and high ends. A
// span that merely touches the end of a run adds no ambiguity and fails the test.
bool overlaps_a_run(const FlatSpan& s, const std::vector<std::vector<ResponsePoint>>& runs, float threshold) {
  for (const auto& r : runs)
    if (std::min(s.x_hi, r.back().x) - std::max(s.x_lo, r.front().x) > 0.25f * threshold) return true;
  return false;
}

// The exposure where the channel has no more density to lose.
float base_exposure(const ChannelCalibration& c) {
  // Exposure is monotonic along the strip, so the lowest one of a run sits at one of its ends.
  float t = INFINITY;
  for (const auto& r : c.runs) t = std::min({t, r.front().y, r.back().y});
  for (const auto& s : c.spans) t = std::min(t, s.y_lo);
  return t;
}

// Only a channel with one run and no span qualifies, since its reading gives an exposure without a
// hint. The widest exposure range wins; a tie goes to the later channel.
Result<std::size_t> reference_channel(const std::array<ChannelCalibration, 3>& ch, std::string_view stock) {
  std::optional<std::size_t> best;
  float best_range = 0;
  for (std::size_t c = 0; c < 3; ++c) {
    if (ch[c].runs.size() != 1 || !ch[c].spans.empty()) continue;
    const auto& r = ch[c].runs[0];
    const float range = std::fabs(r.front().y - r.back().y);
    if (std::isnan(range)) stop("spans are finite");
    if (!best || range >= best_range) {
      best = c;
      best_range = range;
    }
  }
  if (!best)
    return error("'{}' has no single-valued channel under this light; nothing to resolve a fold against",
                 stock);
  return *best;
}

constexpr std::size_t kStripSteps = 65;

// log10 of each layer's exposure to a mid-grey patch under the taking light.
Result<std::array<float, 3>> midgray_log_exposures(const InversionSource& src) {
  const film_data::Profile& film = *src.film;
  ImageFrame patch(1, 1, 3, {kMidGrey, kMidGrey, kMidGrey});
  spectral::UpsampleInputs inputs =
      spectral::upsample_inputs_for(film, "ITU-R BT.2020", src.adaptation_surface, src.input_compression);
  if (src.taking_light) inputs.reference_illuminant = *src.taking_light;
  auto exposure = spectral::spectral_upsample(patch, inputs);
  if (!exposure) return exposure.error();
  std::array<float, 3> e{};
  for (std::size_t c = 0; c < 3; ++c) {
    const float v = exposure->at(0, 0, c);
    // The negated test refuses a NaN along with zero and negative exposures, before the logarithm
    // is taken.
    if (!(v > 0.0f)) return error("'{}' gives midgray no channel-{} exposure", film.info.stock, c);
    e[c] = std::log10(v);
  }
  return e;
}

// The strip's linear scan: developed through the curves (or the couplers) and scanned.
Result<ImageFrame> scan_exposure_strip(const InversionSource& src, const ImageFrame& strip) {
  const film_data::Profile& film = *src.film;
  Result<ImageFrame> densities =
      src.dir
          ? src.dir->develop(strip)
          : Result<ImageFrame>(apply_density_curves(strip, film.data.density_curves, film.data.log_exposure));
  if (!densities) return densities.error();
  return scan_density_to_rgb(*densities, film, src.viewing_light, std::nullopt);
}

}  // namespace

// Each optional part is preceded by a 1 or 0, so its absence is hashed too. A new input to the
// calibration has to be added here, or different calibrations would share a key.
std::uint64_t negative_inversion_key(const InversionSource& src, const NegativeTone& tone) {
  HashStream h;
  h.u64(profile_hash(*src.film)).text(src.viewing_light);
  h.u64(src.taking_light ? 1 : 0);
  if (src.taking_light) h.text(*src.taking_light);
  h.boolean(src.adaptation_surface).u64(src.input_compression ? 1 : 0);
  h.u64(src.dir ? 1 : 0);
  if (src.dir) h.u64(src.dir->key);
  h.f32_bits(tone.contrast).f32_bits(tone.exposure_ev).boolean(tone.shadow_ramp).f32_bits(tone.flare);
  return h.finish();
}

Result<NegativeInversion> calibrate_negative_inversion(const InversionSource& src, const NegativeTone& tone) {
  auto e = midgray_log_exposures(src);
  if (!e) return e.error();
  float lmin = INFINITY, lmax = -INFINITY;
  for (float x : src.film->data.log_exposure) {
    if (std::isnan(x)) continue;
    lmin = std::min(lmin, x);
    lmax = std::max(lmax, x);
  }
  // The range is relative to mid-grey and covers the film curves of all three channels. With
  // curves over [-3, 1] and mid-grey at -1, -1.2 and -0.9, lo is -2.1 and hi 2.2; lowering lo to
  // -2.4 gives 64 steps of about 0.072.
  float lo = INFINITY, hi = -INFINITY;
  for (float ec : *e) {
    lo = std::min(lo, lmin - ec);
    hi = std::max(hi, lmax - ec);
  }
  lo -= 0.3f;
  const float step = (hi - lo) / static_cast<float>(kStripSteps - 1);
  // Every channel is offset by its own mid-grey exposure, so relative exposure 0 means mid-grey in
  // all three. That common scale lets one channel's exposure serve as a hint for another.
  ImageFrame strip(1, kStripSteps, 3);
  for (std::size_t j = 0; j < kStripSteps; ++j)
    for (std::size_t c = 0; c < 3; ++c) strip.at(0, j, c) = ((*e)[c] + lo) + step * static_cast<float>(j);
  auto scan = scan_exposure_strip(src, strip);
  if (!scan) return scan.error();
  std::array<std::vector<float>, 3> readings;
  for (std::size_t c = 0; c < 3; ++c)
    for (std::size_t j = 0; j < kStripSteps; ++j) readings[c].push_back(scan->at(0, j, c));
  return inversion_from_strip(readings, lo, step, tone, src.film->info.stock,
                              negative_inversion_key(src, tone));
}

Result<std::array<float, 3>> solve_negative_channels(const InversionSource& src) {
  auto e = midgray_log_exposures(src);
  if (!e) return e.error();
  auto scan = scan_exposure_strip(src, ImageFrame(1, 1, 3, {(*e)[0], (*e)[1], (*e)[2]}));
  if (!scan) return scan.error();
  return std::array<float, 3>{scan->at(0, 0, 0), scan->at(0, 0, 1), scan->at(0, 0, 2)};
}

// The slope falls from 1 at -0.90309 to 0 at 0.60206, and the value at d = 0 is 0. The constants
// depend on each other: changing one breaks the joins.
float shadow_ramp(float d) {
  if (d >= 0.60206f) return 0.120412f;
  if (d >= -0.90309f) return (0.60206f * d - 0.5f * d * d) / 1.5051501f;
  return d + 0.90309f - 0.632163f;
}

// At d = 0 the result is 0.184 whatever the contrast and toe, so both pivot on mid-grey. Deep in
// the shadows the log slope is their sum, 1.5 + 0.35 = 1.85 by default.
float print_curve(float d, float contrast, float toe) {
  return kMidGrey * std::pow(10.0f, contrast * d + toe * shadow_ramp(d));
}

// Above 20 the difference from z is below float precision, and skipping exp avoids its overflow
// for large z.
float soft_clip(float z) {
  return z > 20.0f ? z : std::log1p(std::exp(z));
}

// The slope is 1 on both sides of 0.8, so the join does not show. An input of 1 gives w = 1 and
// returns 0.9.
float print_shoulder(float u) {
  if (u <= 0.8f) return u;
  const float span = 1.0f - 0.8f;
  const float w = (u - 0.8f) / span;
  return 0.8f + span * w / (w + 1.0f);
}

Result<ChannelCalibration> calibrate_channel(std::span<const float> readings, float lo, float step,
                                             std::string_view stock, std::size_t channel) {
  std::vector<ResponsePoint> points;
  // Zero, negative and NaN readings have no usable logarithm and are dropped; the rest keep the
  // exposure of their own step j.
  for (std::size_t j = 0; j < readings.size(); ++j)
    if (readings[j] > 0.0f) points.push_back({std::log10(readings[j]), lo + step * static_cast<float>(j)});
  if (points.size() < 2) return no_response(stock, channel);

  // A pair counts as flat when log scan changes by less than 4% of the log exposure step.
  RunBuilder b{0.04f * step, {}, {}, 0, std::nullopt};
  for (std::size_t i = 0; i + 1 < points.size(); ++i) b.pair(points[i], points[i + 1]);
  b.close_run();
  b.close_span();
  ChannelCalibration cal = std::move(b.out);
  std::size_t total = 0;
  for (auto& r : cal.runs) {
    // A negative scans darker with more exposure, so its runs usually arrive descending.
    // Interpolation and the span test below both need ascending x.
    if (r.front().x > r.back().x) std::reverse(r.begin(), r.end());
    total += r.size();
  }
  if (cal.runs.empty() || total < 4) return no_response(stock, channel);
  std::erase_if(cal.spans, [&](const FlatSpan& s) { return !overlaps_a_run(s, cal.runs, b.threshold); });
  return cal;
}

Result<NegativeInversion> inversion_from_strip(const std::array<std::vector<float>, 3>& readings, float lo,
                                               float step, const NegativeTone& tone, std::string_view stock,
                                               std::uint64_t key) {
  NegativeInversion inv;
  inv.key = key;
  std::array<float, 3> base_exp{};
  for (std::size_t c = 0; c < 3; ++c) {
    auto cal = calibrate_channel(readings[c], lo, step, stock, c);
    if (!cal) return cal.error();
    inv.channels[c] = std::move(*cal);
    base_exp[c] = base_exposure(inv.channels[c]);
  }
  auto ref = reference_channel(inv.channels, stock);
  if (!ref) return ref.error();
  inv.reference = *ref;
  inv.contrast = tone.contrast;
  inv.toe = tone.shadow_ramp ? 0.35f : 0.0f;
  inv.exposure_offset = tone.exposure_ev * kStopsToLog10;
  inv.flare = std::clamp(tone.flare, 0.0f, 0.01f);
  // Relative exposure 0 is mid-grey, so this is the level at which the gain below must place it.
  inv.midgray_level = print_curve(inv.exposure_offset, inv.contrast, inv.toe);
  const float m = inv.midgray_level;
  for (std::size_t c = 0; c < 3; ++c) {
    inv.base[c] = print_curve(inv.exposure_offset + base_exp[c], inv.contrast, inv.toe);
    // The base level is subtracted through a soft toe whose width is a fixed share of that level.
    inv.knee[c] = 0.37f * inv.base[c];
    // The gain restores mid-grey after the toe. With m = 0.184 and base 0.01, the knee is 0.0037,
    // q about 0.1714 and the gain about 1.073. When base reaches m, q is no longer positive and
    // the channel is refused.
    const float q = inv.knee[c] * (soft_clip((m - inv.base[c]) / inv.knee[c]) - kLn2);
    if (!(q > 0.0f))
      return error(
          "'{}' channel {}: the toe reaches midgray; the film's base and midgray scans are not separable",
          stock, c);
    inv.gain[c] = m / q;
  }
  return inv;
}

// The run must not be empty. Points before lo lie below s and points from hi on lie above it, so
// the final division is by a positive difference.
float interpolate_run(std::span<const ResponsePoint> run, float s) {
  if (std::isnan(s)) stop("scans are finite");
  std::size_t lo = 0, hi = run.size();
  while (lo < hi) {
    const std::size_t mid = (lo + hi) / 2;
    if (std::isnan(run[mid].x)) stop("scans are finite");
    if (run[mid].x == s) return run[mid].y;
    if (run[mid].x < s)
      lo = mid + 1;
    else
      hi = mid;
  }
  if (lo == 0) return run.front().y;
  if (lo == run.size()) return run.back().y;
  const ResponsePoint a = run[lo - 1], b = run[lo];
  return a.y + (s - a.x) * (b.y - a.y) / (b.x - a.x);
}

// With one run and no span the hint is ignored and readings beyond the run are held at its ends.
// Otherwise the branches containing s compete, and on equal distance the earlier candidate stays,
// runs before spans.
float resolve_channel(const ChannelCalibration& channel, float s, float hint) {
  if (channel.spans.empty() && channel.runs.size() == 1) return interpolate_run(channel.runs[0], s);
  std::optional<float> best;
  float best_distance = 0;
  auto consider = [&](float y) {
    const float d = std::fabs(y - hint);
    if (!best || d < best_distance) {
      best = y;
      best_distance = d;
    }
  };
  for (const auto& r : channel.runs)
    if (r.front().x <= s && s <= r.back().x) consider(interpolate_run(r, s));
  // Every exposure of a flat span fits the reading, so the hint itself is used, held to the span:
  // over [-2, -1.4], a hint of -1.6 stays and a hint of 0 becomes -1.4.
  for (const auto& sp : channel.spans)
    if (sp.x_lo <= s && s <= sp.x_hi) consider(std::clamp(hint, sp.y_lo, sp.y_hi));
  if (best) return *best;
  if (channel.runs.empty()) stop("a calibrated channel keeps at least one run");
  // No branch contains s, so the run end closest in scan value, not in exposure, decides.
  float nearest_y = 0, nearest_d = INFINITY;
  for (const auto& r : channel.runs) {
    for (const ResponsePoint& end : {r.front(), r.back()}) {
      const float d = std::fabs(s - end.x);
      if (d < nearest_d) {
        nearest_d = d;
        nearest_y = end.y;
      }
    }
  }
  return nearest_y;
}

std::array<float, 3> invert_scan_pixel(const NegativeInversion& inv, std::array<float, 3> rgb) {
  std::array<float, 3> s{};
  // The floor keeps the logarithm finite: black, negative and NaN values all read as -6.
  for (std::size_t c = 0; c < 3; ++c) s[c] = std::log10(std::isnan(rgb[c]) ? 1e-6f : std::max(rgb[c], 1e-6f));
  std::array<float, 3> y{};
  const std::size_t r = inv.reference;
  // The reference has to come first because its exposure is the hint for the others; its own hint
  // of 0 goes unused.
  y[r] = resolve_channel(inv.channels[r], s[r], 0.0f);
  for (std::size_t c = 0; c < 3; ++c)
    if (c != r) y[c] = resolve_channel(inv.channels[c], s[c], y[r]);
  return y;
}

std::array<float, 3> invert_and_print_pixel(const NegativeInversion& inv, std::array<float, 3> rgb) {
  const auto y = invert_scan_pixel(inv, rgb);
  std::array<float, 3> out{};
  for (std::size_t c = 0; c < 3; ++c) {
    const float d = inv.exposure_offset + y[c];
    // At film base z is 0 and soft_clip gives ln 2, so the subtraction below yields exactly 0 and
    // the output is the flare alone.
    const float z = (print_curve(d, inv.contrast, inv.toe) - inv.base[c]) / inv.knee[c];
    const float u = inv.gain[c] * (inv.knee[c] * (soft_clip(z) - kLn2));
    out[c] = inv.flare + (1.0f - inv.flare) * print_shoulder(u);
  }
  return out;
}

void apply_negative_inversion(const NegativeInversion& inv, ImageFrame& frame) {
  parallel_rows(frame.height(), [&](std::size_t r) {
    auto row = frame.row(r);
    // Works in place on interleaved triples, so the frame must have three channels.
    for (std::size_t i = 0; i + 2 < row.size(); i += 3) {
      const auto out = invert_and_print_pixel(inv, {row[i], row[i + 1], row[i + 2]});
      row[i] = out[0];
      row[i + 1] = out[1];
      row[i + 2] = out[2];
    }
  });
}

}  // namespace tintaver::film_simulation
