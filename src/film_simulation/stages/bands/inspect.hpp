// Inspection sinks of the selective stage: the colour under the eyedropper's brush,
// and display-Oklab samples of the stage input with their smoothed lightness,
// chroma, hue and hue-by-chroma histograms, for the band editor to draw.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "film_simulation/frame.hpp"
#include "film_simulation/oklab.hpp"
#include "film_simulation/stages/bands/band_stage.hpp"

namespace tintaver::film_simulation {

inline constexpr std::size_t kHueChromaRows = 144, kHueChromaCols = 36, kHistogramBins = 256;

struct PickSink {
  std::array<float, 3> position{0.5f, 0.5f, 0.01f};  // centre x, centre y, radius (frame fractions)

  void put(const Lab& colour);
  std::optional<Lab> latest() const;

 private:
  mutable std::mutex lock_;
  std::optional<Lab> value_;
};

struct MaskData {
  std::vector<Lab> samples;  // rows x columns, row-major
  std::uint64_t columns = 0;
  std::uint64_t rows = 0;
  std::vector<float> hue_chroma;  // 144 hue rows x 36 chroma columns
  std::vector<float> lightness;   // 256 bins each
  std::vector<float> chroma;
  std::vector<float> hue;
};

struct MaskSink {
  std::uint64_t resolution = 288;               // longest side of the sample grid asked for
  std::uint64_t key = 0;                        // the consumer's key of the state the sink was made for
  BandStage band_stage = BandStage::Selective;  // the band stage the sample is for

  // Derives the histograms, then replaces the published data.
  void put(std::vector<Lab> samples, std::uint64_t columns, std::uint64_t rows);
  std::optional<MaskData> latest() const;

 private:
  mutable std::mutex lock_;
  std::optional<MaskData> data_;
};

// The display-Oklab median of the pixels under a round brush, none when no pixel
// centre lies under it.
std::optional<Lab> pick_colour(const std::array<float, 3>& position, const ImageFrame& image);

// The display-Oklab samples a mask of at most `resolution` a side takes of an image.
struct MaskSamples {
  std::vector<Lab> samples;
  std::uint64_t columns = 0, rows = 0;
};
MaskSamples sample_mask(const ImageFrame& image, std::uint64_t resolution);

// The smoothed, normalised histograms of a set of samples.
void fill_histograms(MaskData& data);
// Three passes of a 9-term moving mean over n values `stride` apart.
void smooth_bins(float* values, std::size_t n, std::size_t stride, bool circular);

}  // namespace tintaver::film_simulation
