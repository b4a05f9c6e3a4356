/*
 * Translates between Bayer pattern codes, names and crop offsets, and works out the black and
 * white level of each colour that raw samples are normalised with. LibRaw's black tables are
 * folded into one black per colour, or refused when they cannot be expressed that way. The white
 * level can then be lowered to the largest sample measured in the mosaic: row peaks are taken
 * first, in parallel, and their maximum moves the whites afterwards. The peaks depend on the
 * blacks, so the blacks must be set before the rows are measured.
 */
#include "raw/cfa.hpp"

#include <algorithm>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "util/parallel.hpp"
#include "util/stop.hpp"

namespace tintaver::cfa {

namespace {
// Indexed by pattern code, so the order must match kRggb, kBggr, kGrbg, kGbrg.
constexpr std::array<std::string_view, 4> kNames{"RGGB", "BGGR", "GRBG", "GBRG"};
}

std::string_view pattern_name(std::uint8_t pattern) {
  return pattern < 4 ? kNames[pattern] : "none";
}

std::uint8_t pattern_from_name(std::string_view name) {
  for (std::uint8_t p = 0; p < 4; ++p)
    if (kNames[p] == name) return p;
  return kNotBayer;
}

std::uint8_t recentre_pattern(std::uint8_t pattern, std::uint64_t top, std::uint64_t left) {
  // colour_at masks the code to two bits, so without this check 255 (not Bayer) would be read as
  // 3, GBRG.
  if (pattern > 3) stop("a Bayer pattern code is 0-3, not {}", pattern);
  // The first two colours of the cropped row settle the pattern, and just the parity of the
  // offsets matters: RGGB cropped at (1, 0) begins green, blue and becomes GBRG.
  const int first = colour_at(pattern, top, left);
  const int second = colour_at(pattern, top, left + 1);
  if (first == kRed && second == kGreen) return kRggb;
  if (first == kBlue && second == kGreen) return kBggr;
  if (first == kGreen && second == kRed) return kGrbg;
  if (first == kGreen && second == kBlue) return kGbrg;
  stop("internal error: entered unreachable code: a Bayer row cannot begin ({}, {})", first, second);
}

std::vector<int> green_cells(std::span<const int, 4> colours) {
  std::vector<int> out;
  for (int i = 0; i < 4; ++i)
    if (colours[i] == kGreen) out.push_back(i);
  return out;
}

namespace {

// The 2x2 filter colours of sites (0,0), (0,1), (1,0), (1,1) with the last green
// marked as the second green (colour 3).
std::array<int, 4> cell_colours(unsigned filters) {
  std::array<int, 4> colours{};
  for (int s = 0; s < 4; ++s) colours[s] = static_cast<int>((filters >> (2 * s)) & 3u);
  const auto greens = green_cells(colours);
  // A filter word that already codes the second green as 3 yields one green here and stays as it
  // is. With the low byte 148 the cells 0, 1, 1, 2 become 0, 1, 3, 2.
  if (greens.size() >= 2) colours[greens.back()] = 3;
  return colours;
}

}  // namespace

std::optional<Levels> libraw_levels(unsigned black, std::span<const unsigned> cblack, unsigned filters,
                                    unsigned maximum) {
  if (cblack.size() < 6) return std::nullopt;
  std::array<std::int64_t, 4> c{cblack[0], cblack[1], cblack[2], cblack[3]};
  const std::uint64_t rows = cblack[4];
  const std::uint64_t cols = cblack[5];
  // Both factors are 32-bit values held in 64 bits, so the product cannot wrap round and slip past
  // the size test.
  if (rows * cols > cblack.size() - 6) return std::nullopt;
  std::vector<std::int64_t> pattern(cblack.begin() + 6,
                                    cblack.begin() + 6 + static_cast<std::ptrdiff_t>(rows * cols));
  bool consumed = false;
  if (filters <= 1000 && rows == 1 && cols == 1) {
    for (auto& v : c) v += pattern[0];
    consumed = true;
  } else if (filters > 1000 && rows >= 1 && rows <= 2 && cols >= 1 && cols <= 2) {
    const auto colour = cell_colours(filters);
    // j steps one column and i one row through the table, and a dimension of 1 gives a step of 0
    // so its value repeats. One row of two columns uses entries 0, 1, 0, 1; two rows of one column
    // use 0, 0, 1, 1.
    const std::size_t j = cols == 1 ? 0 : 1;
    const std::size_t i = rows == 1 ? 0 : cols;
    c[colour[0]] += pattern[0];
    c[colour[1]] += pattern[j];
    c[colour[2]] += pattern[i];
    c[colour[3]] += pattern[i + j];
    consumed = true;
  }
  // An empty table has nothing to add, and marking it consumed keeps min_element below from being
  // dereferenced on an empty range.
  if (rows == 0 || cols == 0) consumed = true;
  const std::int64_t m = *std::min_element(c.begin(), c.end());
  std::int64_t common = static_cast<std::int64_t>(black) + m;
  // A table not folded in per colour is acceptable just when it is uniform: its minimum joins the
  // common black and the remainder must be zero everywhere.
  if (!consumed) {
    const std::int64_t e = *std::min_element(pattern.begin(), pattern.end());
    for (auto& v : pattern) v -= e;
    common += e;
    consumed = std::all_of(pattern.begin(), pattern.end(), [](std::int64_t v) { return v == 0; });
  }
  if (c[3] != c[1] || !consumed || static_cast<std::int64_t>(maximum) - common < 1) return std::nullopt;
  Levels out;
  for (int k = 0; k < 3; ++k) {
    // White moves by the same offset as black, so the three colours keep the range maximum -
    // common. With black 0, cblack 512, 514, 512, 514 and maximum 16383, green gets 514 to 16385
    // and red 512 to 16383.
    out.black[k] = static_cast<float>(common + (c[k] - m));
    out.white[k] = static_cast<float>(static_cast<std::int64_t>(maximum) + (c[k] - m));
  }
  return out;
}

namespace {

// The largest of n samples of a row less the black of their colour (b0 at the even
// columns, b1 at the odd ones), and 0. Eight columns are taken at a time on lanes
// that each keep the black of their column's colour: the largest of finite values,
// none of them -0, is the same whatever order they are taken in.
float samples_peak(const std::uint16_t* samples, std::size_t n, float b0, float b1) {
  float m = 0.0f;
  std::size_t c = 0;
#if defined(__SSE2__)
  const __m128 black = _mm_setr_ps(b0, b1, b0, b1), zero = _mm_setzero_ps();
  // Interleaving with zeros widens the samples as unsigned, so codes above 32767 stay positive.
  const __m128i none = _mm_setzero_si128();
  __m128 low = zero, high = zero;
  for (; c + 8 <= n; c += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + c));
    low = _mm_max_ps(low, _mm_sub_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(v, none)), black));
    high = _mm_max_ps(high, _mm_sub_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(v, none)), black));
  }
  alignas(16) float lanes[4];
  _mm_store_ps(lanes, _mm_max_ps(low, high));
  for (float p : lanes) m = std::max(m, p);
#endif
  // Takes the columns left over after the groups of eight, or the whole row without SSE2; c is the
  // true column, so its parity still picks the black.
  for (; c < n; ++c) m = std::max(m, static_cast<float>(samples[c]) - ((c & 1u) != 0 ? b1 : b0));
  return m;
}

}  // namespace

bool highlight_ceiling_applies(float threshold) {
  return threshold >= 0.00001f;
}

float row_peak(const RawMosaic& mosaic, std::size_t r) {
  return samples_peak(mosaic.codes().data() + r * mosaic.width, mosaic.width,
                      mosaic.black[colour_at(mosaic.pattern, r, 0)],
                      mosaic.black[colour_at(mosaic.pattern, r, 1)]);
}

void apply_highlight_ceiling(RawMosaic& mosaic, float threshold, float data_max) {
  if (!highlight_ceiling_applies(threshold)) return;
  if (threshold > 0.99999f) threshold = 0.75f;
  for (int k = 0; k < 3; ++k) {
    const float range = mosaic.white[k] - mosaic.black[k];
    // The test is made per colour against its own range. With black 512, white 16383 and threshold
    // 0.75 the peak must exceed 11903.25: 15000 moves white to 15512, while 9000 leaves it.
    if (data_max > 0.0f && data_max < range && data_max > range * threshold)
      mosaic.white[k] = mosaic.black[k] + data_max;
  }
}

void apply_highlight_ceiling(RawMosaic& mosaic, float threshold) {
  if (!highlight_ceiling_applies(threshold)) return;
  std::vector<float> row_max(mosaic.height, 0.0f);
  // Each row writes its own slot, so the parallel rows share no result.
  parallel_rows(mosaic.height, [&](std::size_t r) { row_max[r] = row_peak(mosaic, r); });
  apply_highlight_ceiling(mosaic, threshold, peak_of(row_max));
}

}  // namespace tintaver::cfa
