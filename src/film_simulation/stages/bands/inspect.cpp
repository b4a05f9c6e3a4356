/*
 * Reads colours off a picture for inspection and holds the latest results for other threads. One
 * path takes the median colour of a circle; the other samples the picture on a coarse grid, and
 * from such samples the mask sink derives smoothed, normalised histograms before it stores them.
 * Both sinks keep one value behind a mutex and hand out copies, so a reader never sees a
 * half-written result.
 */
#include "film_simulation/stages/bands/inspect.hpp"

#include <algorithm>
#include <cmath>
#include <compare>

#include "util/float_cast.hpp"
#include "util/parallel.hpp"

namespace tintaver::film_simulation {
namespace {

constexpr std::size_t kHistogramChunk = 4096;
constexpr float kChromaTopBin = 0.37f;
constexpr float kChromaKnee = 0.08f;
constexpr float kChromaSpan = 0.82222223f;  // 0.37 / (0.37 + 0.08)

// The bin of x among last + 1, clamped into the end bins; a NaN lands in bin 0.
std::size_t bin_of(float x, std::size_t last) {
  if (!(x > 0.0f)) return 0;
  // Both ends are settled before the cast, because converting a float that does not fit the
  // integer type is undefined.
  if (x >= static_cast<float>(last)) return last;
  return static_cast<std::size_t>(x);
}

struct Histograms {
  std::vector<float> hue_chroma = std::vector<float>(kHueChromaRows * kHueChromaCols, 0.0f);
  std::vector<float> lightness = std::vector<float>(kHistogramBins, 0.0f);
  std::vector<float> chroma = std::vector<float>(kHistogramBins, 0.0f);
  std::vector<float> hue = std::vector<float>(kHistogramBins, 0.0f);

  // Counts one sample in all four histograms. Lightness 1.0 and chroma 0.37 scale to 256 and so
  // clamp into the last bin, 255.
  void add(const Lab& s) {
    const float C = std::sqrt(s[1] * s[1] + s[2] * s[2]);
    const float h = hue_degrees(s[1], s[2]);
    lightness[bin_of(s[0] * 256.0f, 255)] += 1.0f;
    chroma[bin_of(C / kChromaTopBin * 256.0f, 255)] += 1.0f;
    const float t = std::min(C / 0.03f, 1.0f);
    // Hue means little near grey, so a sample's vote fades in smoothly up to chroma 0.03: chroma
    // 0.015 gives t = 0.5 and a vote of 0.5, chroma 0.0075 only about 0.16.
    hue[bin_of(h / 360.0f * 256.0f, 255)] += t * t * (3.0f - 2.0f * t);
    const std::size_t row = bin_of(h / 360.0f * 144.0f, kHueChromaRows - 1);
    const float c = std::min(C / kChromaTopBin, 1.0f) * kChromaTopBin;
    // The curve c / (c + 0.08) gives low chromas more columns than an even scale would: chroma
    // 0.08 gives 0.5 / 0.822 * 36 = 21.9, column 21, where an even scale would give 7.
    const std::size_t col = bin_of(c / (c + kChromaKnee) / kChromaSpan * 36.0f, kHueChromaCols - 1);
    hue_chroma[row * kHueChromaCols + col] += 1.0f;
  }
  Histograms& operator+=(const Histograms& o) {
    auto plus = [](std::vector<float>& a, const std::vector<float>& b) {
      for (std::size_t i = 0; i < a.size(); ++i) a[i] += b[i];
    };
    plus(hue_chroma, o.hue_chroma);
    plus(lightness, o.lightness);
    plus(chroma, o.chroma);
    plus(hue, o.hue);
    return *this;
  }
};

// Divides by the fullest value (NaN ignored) and shapes the result; an all-zero set
// stays zero.
template <typename Shape>
void normalise(std::vector<float>& v, Shape&& shape) {
  float m = 0.0f;
  for (float x : v)
    if (x > m) m = x;
  if (m > 0.0f)
    for (float& x : v) x = shape(x / m);
}

}  // namespace

void PickSink::put(const Lab& colour) {
  std::lock_guard guard(lock_);
  value_ = colour;
}

std::optional<Lab> PickSink::latest() const {
  std::lock_guard guard(lock_);
  return value_;
}

void MaskSink::put(std::vector<Lab> samples, std::uint64_t columns, std::uint64_t rows) {
  MaskData data;
  data.samples = std::move(samples);
  data.columns = columns;
  data.rows = rows;
  // Done before the lock is taken, so readers wait only for the move. Samples and histograms are
  // replaced together and always match.
  fill_histograms(data);
  std::lock_guard guard(lock_);
  data_ = std::move(data);
}

std::optional<MaskData> MaskSink::latest() const {
  std::lock_guard guard(lock_);
  return data_;
}

// Three passes of a nine-wide mean, which together come close to a bell-shaped blur. The stride
// lets the same code run down a column of a row-major table.
void smooth_bins(float* values, std::size_t n, std::size_t stride, bool circular) {
  if (n == 0) return;
  std::vector<float> src(n);
  const std::ptrdiff_t N = static_cast<std::ptrdiff_t>(n);
  for (int pass = 0; pass < 3; ++pass) {
    // Each pass reads from a copy, since the means are written over the values their neighbours
    // still need.
    for (std::size_t k = 0; k < n; ++k) src[k] = values[k * stride];
    for (std::ptrdiff_t k = 0; k < N; ++k) {
      float sum = 0.0f;
      int terms = 0;
      for (std::ptrdiff_t d = -4; d <= 4; ++d) {
        std::ptrdiff_t i = k + d;
        if (circular) {
          // The remainder of a negative number is negative in C++, hence the second step: with 256
          // bins, -4 becomes 252.
          i = ((i % N) + N) % N;
        } else if (i < 0 || i >= N) {
          continue;
        }
        sum += src[static_cast<std::size_t>(i)];
        ++terms;
      }
      // Without wrapping, the window is cut at the ends and divided by the terms it has, five at
      // bin 0, so the end bins are not darkened.
      values[static_cast<std::size_t>(k) * stride] = sum / static_cast<float>(terms);
    }
  }
}

void fill_histograms(MaskData& data) {
  const std::size_t n = data.samples.size();
  const std::size_t chunks = (n + kHistogramChunk - 1) / kHistogramChunk;
  std::vector<Histograms> parts(chunks);
  // Each chunk fills its own histograms, so threads share no bins; 10000 samples make 3 chunks,
  // the last covering 8192 to 9999. Fixed chunks summed in order keep the float totals independent
  // of thread timing.
  parallel_rows(chunks, [&](std::size_t c) {
    const std::size_t end = std::min(n, (c + 1) * kHistogramChunk);
    for (std::size_t i = c * kHistogramChunk; i < end; ++i) parts[c].add(data.samples[i]);
  });
  Histograms total;
  for (const Histograms& p : parts) total += p;

  smooth_bins(total.lightness.data(), kHistogramBins, 1, false);
  smooth_bins(total.chroma.data(), kHistogramBins, 1, false);
  smooth_bins(total.hue.data(), kHistogramBins, 1, true);
  // Hue runs down the rows and wraps around; chroma runs along the columns and does not.
  for (std::size_t c = 0; c < kHueChromaCols; ++c)
    smooth_bins(total.hue_chroma.data() + c, kHueChromaRows, kHueChromaCols, true);
  for (std::size_t r = 0; r < kHueChromaRows; ++r)
    smooth_bins(total.hue_chroma.data() + r * kHueChromaCols, kHueChromaCols, 1, false);
  // Roots lift sparse bins into view: an eighth of the peak becomes 0.5 here, as does a quarter
  // under the square root used for the hue-chroma table. Normalising after smoothing puts the
  // smoothed peak at 1.
  auto cube_root = [](float x) { return std::cbrt(x); };
  normalise(total.lightness, cube_root);
  normalise(total.chroma, cube_root);
  normalise(total.hue, cube_root);
  normalise(total.hue_chroma, [](float x) { return std::sqrt(x); });
  data.hue_chroma = std::move(total.hue_chroma);
  data.lightness = std::move(total.lightness);
  data.chroma = std::move(total.chroma);
  data.hue = std::move(total.hue);
}

// x and y are fractions of the width and height, the radius a fraction of the height. In a 300 by
// 200 picture a radius of 0.1 reaches 20 pixels both ways.
std::optional<Lab> pick_colour(const std::array<float, 3>& position, const ImageFrame& image) {
  const float x = position[0], y = position[1], radius = position[2];
  const std::size_t H = image.height(), W = image.width();
  if (H == 0 || W == 0 || image.channels() < 3) return std::nullopt;
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(radius)) return std::nullopt;
  const float Hf = static_cast<float>(H), Wf = static_cast<float>(W);
  const float aspect = Wf / Hf;
  // Widens the search box slightly against rounding; the distance test in the loop decides which
  // pixels count.
  const float f = radius * 1.001f;
  auto index = [](float v, std::size_t n) {
    return std::min(saturating_cast<std::size_t>(std::max(v, 0.0f)), n - 1);
  };
  const std::size_t r0 = index(std::floor((y - f) * Hf), H), r1 = index(std::ceil((y + f) * Hf), H);
  const std::size_t c0 = index(std::floor((x - f / aspect) * Wf), W),
                    c1 = index(std::ceil((x + f / aspect) * Wf), W);
  if (r0 > r1 || c0 > c1) return std::nullopt;
  std::array<std::vector<float>, 3> lists;
  for (std::size_t i = r0; i <= r1; ++i) {
    const float dy = (static_cast<float>(i) + 0.5f) / Hf - y;
    for (std::size_t j = c0; j <= c1; ++j) {
      const float dx = aspect * ((static_cast<float>(j) + 0.5f) / Wf - x);
      // Pixels count by their centres. A circle off the picture has its box clamped to the edge,
      // but this test then rejects those pixels and the result is none.
      if (!(radius * radius >= dy * dy + dx * dx)) continue;
      for (int c = 0; c < 3; ++c) lists[c].push_back(image.at(i, j, c));
    }
  }
  if (lists[0].empty()) return std::nullopt;
  Rgb median;
  for (int c = 0; c < 3; ++c) {
    auto& v = lists[c];
    const auto mid = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
    // The total order also ranks NaN, which a plain less-than would not, breaking what nth_element
    // requires. An even count takes the upper middle value, the third of four.
    std::nth_element(v.begin(), mid, v.end(), [](float a, float b) { return std::strong_order(a, b) < 0; });
    median[c] = *mid;
  }
  // The median is taken per channel on the image's own values and encoded afterwards, so the
  // colour may match no single pixel.
  return display_encode(median);
}

// Takes every t-th pixel without averaging, at most `resolution` along the longer side; the image
// needs at least three channels.
MaskSamples sample_mask(const ImageFrame& image, std::uint64_t resolution) {
  MaskSamples m;
  const std::uint64_t H = image.height(), W = image.width();
  if (H == 0 || W == 0) return m;
  const std::uint64_t res = std::max<std::uint64_t>(resolution, 1);
  // Rounded up: 6000 by 4000 at 256 gives t = 24, so 250 columns and 167 rows. A step of at least
  // 1 means a small picture is not enlarged.
  const std::uint64_t t = std::max<std::uint64_t>((std::max(H, W) + res - 1) / res, 1);
  m.columns = (W + t - 1) / t;
  m.rows = (H + t - 1) / t;
  m.samples.resize(m.columns * m.rows);
  parallel_rows(m.rows, [&](std::size_t r) {
    const std::size_t row = std::min<std::uint64_t>(r * t, H - 1);
    for (std::size_t c = 0; c < m.columns; ++c) {
      const std::size_t col = std::min<std::uint64_t>(c * t, W - 1);
      m.samples[r * m.columns + c] =
          display_encode({image.at(row, col, 0), image.at(row, col, 1), image.at(row, col, 2)});
    }
  });
  return m;
}

}  // namespace tintaver::film_simulation
