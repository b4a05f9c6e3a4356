// The 2x2 colour-filter pattern of a Bayer mosaic, the cropped mosaic record the
// program's own decoder works on, the reading of per-colour black and white levels
// out of LibRaw's black-level tables, and LibRaw's measurement of the mosaic's real
// white level.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "util/frame_memory.hpp"

namespace tintaver::cfa {

// Pattern codes, named by the colours of the first row and then the second.
inline constexpr std::uint8_t kRggb = 0;
inline constexpr std::uint8_t kBggr = 1;
inline constexpr std::uint8_t kGrbg = 2;
inline constexpr std::uint8_t kGbrg = 3;
inline constexpr std::uint8_t kNotBayer = 255;

// Colours of a photosite: 0 red, 1 green, 2 blue.
inline constexpr int kRed = 0;
inline constexpr int kGreen = 1;
inline constexpr int kBlue = 2;

// Two bits per site of the 2x2 cell; site = 2 x (row mod 2) + (column mod 2).
inline constexpr std::array<std::uint8_t, 4> kPackedColours{148, 22, 97, 73};

inline int colour_at(std::uint8_t pattern, std::size_t row, std::size_t col) {
  const unsigned site = 2u * (row & 1u) + (col & 1u);
  return (kPackedColours[pattern & 3u] >> (2u * site)) & 3u;
}

// The four letters of a pattern code ("RGGB"), or "none" outside 0-3.
std::string_view pattern_name(std::uint8_t pattern);

// The code of a four-letter pattern name, 255 for anything else.
std::uint8_t pattern_from_name(std::string_view name);

// The pattern of a mosaic cropped at (top, left).
std::uint8_t recentre_pattern(std::uint8_t pattern, std::uint64_t top, std::uint64_t left);

// The ascending indices of the green cells of a 2x2 block given in site order.
std::vector<int> green_cells(std::span<const int, 4> colours);

// Black and white levels of red, green and blue.
struct Levels {
  std::array<float, 3> black{};
  std::array<float, 3> white{};
};

// Per-colour levels from LibRaw's common black, its 4104-entry table, the filter
// word and the sensor maximum; nothing when the levels are not one per colour.
std::optional<Levels> libraw_levels(unsigned black, std::span<const unsigned> cblack, unsigned filters,
                                    unsigned maximum);

// A cropped 2x2 Bayer mosaic ready for the own decoder.
// Sensor samples in frame memory, left unwritten when made without values.
using Codes = std::vector<std::uint16_t, FrameAllocator<std::uint16_t>>;

struct RawMosaic {
  Codes samples;  // row-major, width x height, when the mosaic holds its own
  // In their place, the same samples where they already lie, row-major and width x
  // height, in memory the mosaic's reader keeps (a file's bytes read whole).
  std::span<const std::uint16_t> borrowed;
  // The samples, held or borrowed.
  std::span<const std::uint16_t> codes() const {
    return borrowed.empty() ? std::span<const std::uint16_t>(samples) : borrowed;
  }
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::array<float, 3> black{};
  std::array<float, 3> white{};
  std::uint8_t pattern = kRggb;  // relative to the mosaic's own top-left photosite
  std::uint8_t mosaic_code = 255;
};

// LibRaw's maximum adjustment: a sensor often saturates below its nominal white
// level, and LibRaw then takes the largest sample above black as the white, when
// that lies above `threshold` of the nominal range (and below it). Moves every
// colour's white down to its black plus that maximum; a threshold near 0 leaves the
// levels, one near 1 means LibRaw's default of 0.75.
void apply_highlight_ceiling(RawMosaic& mosaic, float threshold);

// The same in its two steps, for a decode that measures the rows in a pass of its own:
// whether a threshold moves any level at all; the largest sample of row r less its
// colour's black, and 0; the largest of all rows' peaks (0 for none); and the levels
// moved by the largest of the rows' peaks.
bool highlight_ceiling_applies(float threshold);
float row_peak(const RawMosaic& mosaic, std::size_t r);
inline float peak_of(std::span<const float> row_peaks) {
  float m = 0.0f;
  for (float p : row_peaks) m = std::max(m, p);
  return m;
}
void apply_highlight_ceiling(RawMosaic& mosaic, float threshold, float data_max);

// The decoder's planes are written in full by parallel rows, so they are made
// without a serial zero fill (and its page faults).
using Plane = std::vector<float, FrameAllocator<float>>;

// (sample - black[c]) / (white[c] - black[c]) for a photosite of colour c.
inline float normalised(const RawMosaic& m, int c, float sample) {
  return (sample - m.black[c]) / (m.white[c] - m.black[c]);
}

}  // namespace tintaver::cfa
