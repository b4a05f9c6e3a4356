// The scan analysis for the window's scopes: 256-bin histograms of what the scanner
// works on (its input read as linear light, before the tone curve) and of its finished
// output (luminance and the three encoded channels), over a strided sample of about
// 2^18 pixels, and the shared slot a render publishes them in.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "film_simulation/frame.hpp"
#include "film_simulation/pipeline.hpp"
#include "gpu/histogram.hpp"

namespace tintaver::film_simulation {

class Lut3D;
struct NegativeInversion;

using Histogram = std::array<std::uint32_t, 256>;

// The luminance axis: bin k holds the linear values whose sRGB-encoded level lies in
// [k/256, (k+1)/256).
class BinAxis {
 public:
  static const BinAxis& get();
  // The bin by its definition.
  static std::size_t bin(float x);
  // The same bin by the start table and the edges; x already clamped to [0, 1].
  std::size_t walk(float y) const;
  float edge(std::size_t k) const { return edges_[k]; }
  const std::array<float, 256>& edges() const { return edges_; }

 private:
  BinAxis();
  std::array<float, 256> edges_{};
  std::array<std::uint8_t, 4096> start_{};
};

// sRGB decoding through `srgb_decode_table` with a linear blend.
float decode_fast(float v);

// The host tables the device histogram counts by: the bin axis and the decode table.
gpu::HistogramTables scan_histogram_tables();

// The three encoded channels' histograms, red, green, blue.
struct RgbHistogram {
  std::array<Histogram, 3> channels{};
  static std::size_t bin_of(float e);
};

struct OutputAnalysis {
  Histogram luminance{};
  RgbHistogram rgb;
};

// Rows and columns 0, s, 2s, ... are sampled: s = max(1, ceil(sqrt(h w / 2^18))).
std::size_t sampling_step(std::size_t height, std::size_t width);

// The luminance histogram of the scanner's input densities read through the linear-scan
// table, made positive when an inversion is given, times the exposure factor.
std::optional<Histogram> scan_input_histogram(const ImageFrame& input, const Lut3D& table,
                                              const NegativeInversion* inversion, float scale);
// The luminance and channel histograms of the sRGB-encoded output.
std::optional<OutputAnalysis> scan_output_histogram(const ImageFrame& output);
// The same histograms of a finished render's bytes, as shown.
std::optional<OutputAnalysis> display_histogram(const Rgba8& frame);

// Display colour (RGBA bytes) of one channel curve.
using CurveColour = std::array<std::uint8_t, 4>;
// Channel first + i smoothed by 1, 4, 6, 4, 1 / 16 for colours[i].
std::vector<std::pair<std::array<float, 256>, CurveColour>> scan_histogram_points(
    const std::vector<CurveColour>& colours, std::size_t first, const RgbHistogram& histogram);

// The shared slot the scanner stage publishes its analysis in and the window reads.
struct ScanAnalysisRequest {
  struct Published {
    std::shared_ptr<const Histogram> input;
    std::shared_ptr<const Histogram> output_luminance;
    std::shared_ptr<const RgbHistogram> output_rgb;
  };
  // Replaces the last triple (and a measurement still on its way back).
  void publish(Published p);
  // A device measurement still on its way back: the input's luminance counts in the
  // first slot, the output's luminance and channel counts in the second.
  void publish_pending(gpu::HistogramPair pair);
  // The last published triple, once a pending measurement that has arrived is taken
  // in; never waits.
  Published latest();
  // The last published triple as it stands, leaving a pending measurement to whoever
  // takes it out of the slot.
  Published published() const;
  // A device measurement is still on its way back.
  bool pending() const;
  // Takes the device measurement out of the slot, for whoever polls it from then on.
  std::optional<gpu::HistogramPair> take_pending();
  // A measurement polled outside the slot has arrived: it becomes the last triple
  // (a newer measurement on its way stays).
  void take_in(Published p);

 private:
  mutable std::mutex lock_;
  Published latest_;
  std::optional<gpu::HistogramPair> pending_;
};

}  // namespace tintaver::film_simulation
