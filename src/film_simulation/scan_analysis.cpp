/*
 * Turns frames into histograms on the CPU and keeps the slot through which finished or still
 * pending results reach a reader. The three counting functions pick a stride from the frame size,
 * hand a per-row counter to the shared parallel fold, and place luminance through the one shared
 * bin axis. Float output and byte frames differ only in how a pixel is fetched, so both go through
 * the same encoded counter. The slot's methods take one mutex, and a pending device measurement
 * becomes the latest result either when a reader polls it or when someone takes it out and hands
 * the result back.
 */
#include "film_simulation/scan_analysis.hpp"

#include <algorithm>
#include <cmath>

#include "film_simulation/lut.hpp"
#include "film_simulation/negative_inversion.hpp"
#include "film_simulation/oklab.hpp"
#include "film_simulation/scanner.hpp"
#include "spectral/luminance.hpp"
#include "util/float_cast.hpp"
#include "util/parallel.hpp"
#include "util/stop.hpp"

namespace tintaver::film_simulation {
namespace {

// NaN is tested first because `std::clamp` would pass it through, and the results are used to pick
// table entries and bins.
float clamp_unit(float v) {
  return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
}

// Counts over the sampled rows, each piece of rows into its own histograms, the pieces
// added element by element.
template <std::size_t N, typename CountRow>
std::array<std::uint32_t, N> fold_rows(std::size_t height, std::size_t step, CountRow&& count_row) {
  // Both divisions round up so that the tail is counted: height 1000 at step 3 gives 334 rows in
  // 21 pieces, the last holding 14. The step must not be zero.
  const std::size_t rows = (height + step - 1) / step;
  const std::size_t grain = 16;
  const std::size_t pieces = (rows + grain - 1) / grain;
  // One histogram per piece lets the workers count without locks, and integer sums make the total
  // independent of how the pieces were scheduled.
  std::vector<std::array<std::uint32_t, N>> partial(pieces);
  parallel_chunks(pieces, 1, [&](std::size_t pb, std::size_t pe) {
    for (std::size_t p = pb; p < pe; ++p) {
      partial[p].fill(0);
      for (std::size_t i = p * grain; i < std::min(rows, (p + 1) * grain); ++i)
        count_row(i * step, partial[p]);
    }
  });
  std::array<std::uint32_t, N> total{};
  for (const auto& h : partial)
    for (std::size_t k = 0; k < N; ++k) total[k] += h[k];
  return total;
}

// The counters index a row as 3 * c + channel, so any other layout stops here before a pixel is
// read.
void require_standard(const ImageFrame& f, const char* what) {
  if (f.channels() != 3 || f.size() != f.pixels() * 3) stop("{}", what);
}

}  // namespace

BinAxis::BinAxis() {
  edges_[0] = 0.0f;
  for (std::size_t k = 1; k < 256; ++k) {
    // The decoded level is only a first guess, about 0.214 for k = 128. Stepping one float at a
    // time, up and then down, lands on the smallest value that `bin` puts at k or above, so that
    // comparing with the edges agrees with `bin` despite rounding.
    float x = decode_srgb_value(static_cast<float>(k) / 256.0f);
    while (bin(x) < k) x = std::nextafter(x, INFINITY);
    while (x > 0.0f && bin(std::nextafter(x, 0.0f)) >= k) x = std::nextafter(x, 0.0f);
    edges_[k] = x;
  }
  // Each entry holds the bin at the lower end of its square-root cell, because `walk` can only
  // climb from there.
  for (std::size_t j = 0; j < start_.size(); ++j) {
    const float r = static_cast<float>(j) / 4095.0f;
    start_[j] = static_cast<std::uint8_t>(bin(r * r));
  }
}

const BinAxis& BinAxis::get() {
  static const BinAxis axis;
  return axis;
}

std::size_t BinAxis::bin(float x) {
  const float level = 256.0f * encode_srgb_value(clamp_unit(x));
  // The cap matters at x = 1, where the level is 256 and would fall one past the last bin.
  return std::min<std::size_t>(255, saturating_cast<std::size_t>(std::floor(level)));
}

// Square-root spacing gives dark values, where the bins are narrow in linear light, more start
// entries. For y = 0.25 the index is 2047, the start is bin 137, and the walk ends there at once.
std::size_t BinAxis::walk(float y) const {
  std::size_t k = start_[std::min<std::size_t>(4095, saturating_cast<std::size_t>(std::sqrt(y) * 4095.0f))];
  while (k < 255 && y >= edges_[k + 1]) ++k;
  return k;
}

gpu::HistogramTables scan_histogram_tables() {
  return {BinAxis::get().edges(), srgb_decode_table()};
}

float decode_fast(float v) {
  const auto& table = srgb_decode_table();
  const float t = clamp_unit(v) * 4095.0f;
  const std::size_t i = saturating_cast<std::size_t>(t);
  // The upper neighbour stops at 4095: v = 0.5 blends entries 2047 and 2048 equally, while v = 1
  // reads entry 4095 for both.
  const std::size_t j = std::min<std::size_t>(i, 4094) + 1;
  return table[i] + (t - static_cast<float>(i)) * (table[j] - table[i]);
}

// A byte level b, passed as b / 255, lands in bin b: 128 scales to about 128.5, and 255 scales to
// 256 and is capped.
std::size_t RgbHistogram::bin_of(float e) {
  return std::min<std::size_t>(255, saturating_cast<std::size_t>(clamp_unit(e) * 256.0f));
}

std::size_t sampling_step(std::size_t height, std::size_t width) {
  // Rounding up keeps the sample near or below the target: 4000 x 6000 gives 9.57, so step 10 and
  // 240,000 pixels.
  const float s = std::ceil(std::sqrt(static_cast<float>(height * width) / 262144.0f));
  return std::max<std::size_t>(1, saturating_cast<std::size_t>(s));
}

std::optional<Histogram> scan_input_histogram(const ImageFrame& input, const Lut3D& table,
                                              const NegativeInversion* inversion, float scale) {
  require_standard(input, "the scanner's input is standard layout");
  if (input.height() == 0 || input.width() == 0) return std::nullopt;
  const std::size_t step = sampling_step(input.height(), input.width());
  const BinAxis& axis = BinAxis::get();
  return fold_rows<256>(input.height(), step, [&](std::size_t r, Histogram& h) {
    const auto row = input.row(r);
    for (std::size_t c = 0; c < input.width(); c += step) {
      Rgb rgb = table.lookup({row[3 * c], row[3 * c + 1], row[3 * c + 2]}, true);
      // The inversion has to come before the luminance, since it works on the whole RGB triple;
      // the exposure factor then scales the single value.
      if (inversion) rgb = invert_and_print_pixel(*inversion, rgb);
      ++h[axis.walk(clamp_unit(scale * spectral::luminance_rec709(rgb[0], rgb[1], rgb[2])))];
    }
  });
}

namespace {

// The luminance and channel histograms of `height` rows of `width` sRGB-encoded pixels,
// `encoded(r, c, e)` giving pixel (r, c)'s three encoded levels in 0..1.
template <class Encoded>
OutputAnalysis encoded_histogram(std::size_t height, std::size_t width, Encoded&& encoded) {
  const std::size_t step = sampling_step(height, width);
  const BinAxis& axis = BinAxis::get();
  // One array carries four histograms, so a single pass fills them all: luminance at 0, red at
  // 256, green at 512 and blue at 768. The copies below split it by the same offsets.
  const auto counts = fold_rows<1024>(height, step, [&](std::size_t r, std::array<std::uint32_t, 1024>& h) {
    for (std::size_t c = 0; c < width; c += step) {
      float e[3], lin[3];
      encoded(r, c, e);
      for (int i = 0; i < 3; ++i) {
        e[i] = clamp_unit(e[i]);
        lin[i] = decode_fast(e[i]);
      }
      ++h[axis.walk(clamp_unit(spectral::luminance_rec709(lin[0], lin[1], lin[2])))];
      for (int i = 0; i < 3; ++i) ++h[256 * (i + 1) + RgbHistogram::bin_of(e[i])];
    }
  });
  OutputAnalysis out;
  std::copy_n(counts.begin(), 256, out.luminance.begin());
  for (std::size_t i = 0; i < 3; ++i)
    std::copy_n(counts.begin() + 256 * (i + 1), 256, out.rgb.channels[i].begin());
  return out;
}

}  // namespace

std::optional<OutputAnalysis> scan_output_histogram(const ImageFrame& output) {
  require_standard(output, "the scanner's output is standard layout");
  if (output.height() == 0 || output.width() == 0) return std::nullopt;
  return encoded_histogram(output.height(), output.width(), [&](std::size_t r, std::size_t c, float* e) {
    const auto row = output.row(r);
    for (int i = 0; i < 3; ++i) e[i] = row[3 * c + i];
  });
}

std::optional<OutputAnalysis> display_histogram(const Rgba8& frame) {
  const std::size_t w = frame.width, h = frame.height;
  // A buffer too short for its stated size counts as no image, which keeps the pixel reads below
  // in bounds.
  if (w == 0 || h == 0 || frame.pixels.size() < 4 * w * h) return std::nullopt;
  return encoded_histogram(h, w, [&](std::size_t r, std::size_t c, float* e) {
    const std::uint8_t* px = frame.pixels.data() + 4 * (r * w + c);
    for (int i = 0; i < 3; ++i) e[i] = static_cast<float>(px[i]) / 255.0f;
  });
}

std::vector<std::pair<std::array<float, 256>, CurveColour>> scan_histogram_points(
    const std::vector<CurveColour>& colours, std::size_t first, const RgbHistogram& histogram) {
  static constexpr float kTaps[5] = {1, 4, 6, 4, 1};
  std::vector<std::pair<std::array<float, 256>, CurveColour>> out;
  for (std::size_t i = 0; i < colours.size(); ++i) {
    if (first + i >= 3) stop("an RGB histogram has three channels");
    const Histogram& h = histogram.channels[first + i];
    std::array<float, 256> curve{};
    for (int k = 0; k < 256; ++k) {
      float sum = 0;
      // Past either end the outermost bin is repeated. The taps sum to 16, so a lone count of 16
      // in bin 100 becomes 1, 4, 6, 4, 1 over bins 98 to 102.
      for (int t = 0; t < 5; ++t) sum += kTaps[t] * static_cast<float>(h[std::clamp(k + t - 2, 0, 255)]);
      curve[k] = sum / 16.0f;
    }
    out.emplace_back(curve, colours[i]);
  }
  return out;
}

void ScanAnalysisRequest::publish(Published p) {
  std::lock_guard guard(lock_);
  latest_ = std::move(p);
  // Without this, a later `latest` could overwrite the new triple with the measurement it
  // replaced.
  pending_.reset();
}

void ScanAnalysisRequest::publish_pending(gpu::HistogramPair pair) {
  std::lock_guard guard(lock_);
  // The last triple stays readable until this measurement arrives; an earlier pending one is
  // dropped.
  pending_ = std::move(pair);
}

ScanAnalysisRequest::Published ScanAnalysisRequest::latest() {
  std::lock_guard guard(lock_);
  if (pending_) {
    // An empty poll leaves the measurement pending, and the caller gets the previous triple.
    if (auto polled = gpu::poll_histograms(*pending_)) {
      latest_.input = polled->first;
      latest_.output_luminance = polled->second;
      if (polled->rgb) latest_.output_rgb = std::make_shared<const RgbHistogram>(RgbHistogram{*polled->rgb});
      pending_.reset();
    }
  }
  return latest_;
}

std::optional<gpu::HistogramPair> ScanAnalysisRequest::take_pending() {
  std::lock_guard guard(lock_);
  std::optional<gpu::HistogramPair> pair = std::move(pending_);
  // Moving from an optional leaves it engaged, so without the reset `pending` would still report
  // true.
  pending_.reset();
  return pair;
}

void ScanAnalysisRequest::take_in(Published p) {
  std::lock_guard guard(lock_);
  latest_ = std::move(p);
}

ScanAnalysisRequest::Published ScanAnalysisRequest::published() const {
  std::lock_guard guard(lock_);
  return latest_;
}

// This does not poll, so it stays true after the device has finished, until another call empties
// the slot.
bool ScanAnalysisRequest::pending() const {
  std::lock_guard guard(lock_);
  return pending_.has_value();
}

}  // namespace tintaver::film_simulation
