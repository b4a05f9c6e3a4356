/*
 * Meters a picture's luminance and turns it into an exposure compensation in stops. One meter is a
 * Gaussian-weighted mean around the centre, summed by rows in parallel; the other is the median of
 * an evenly strided sample. Both skip NaN luminances and return NaN when nothing is left, which
 * the final step maps to 0 EV for any picture that has pixels.
 */
#include "film_simulation/autoexposure.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "spectral/luminance.hpp"
#include "util/parallel.hpp"

namespace tintaver::film_simulation {
namespace {

constexpr float kMidGrey = 0.184f;
constexpr float kCentreDivisor = -0.080000006f;  // -2 x 0.2^2 in f32
constexpr std::size_t kMinSamples = 1000, kMaxSamples = 10000;

// Weighted luminance in s and the weights in t, in double so that small float weights keep their
// precision over many pixels.
struct WeightedSum {
  double s = 0, t = 0;
  WeightedSum& operator+=(const WeightedSum& o) {
    s += o.s;
    t += o.t;
    return *this;
  }
};

// A NaN luminance carries no information about the scene's brightness: such pixels
// are left out of the meter rather than turning the whole picture's level into NaN.
float centre_weighted_level(const ImageFrame& f) {
  const std::size_t H = f.height(), W = f.width(), C = f.channels();
  if (H == 0 || W == 0) return NAN;
  const float m = static_cast<float>(std::max(H, W));
  // Dividing both sides by the longer one keeps the weighting circular in pixels: at 3000 x 2000,
  // u starts at -0.5 and v at about -0.333, giving the corner a weight near 0.011.
  const float hm = static_cast<float>(H) / m, wm = static_cast<float>(W) / m;
  const float inv_h = 1.0f / static_cast<float>(H), inv_w = 1.0f / static_cast<float>(W);
  const WeightedSum total = parallel_sum<WeightedSum>(H, 1, [&](std::size_t i) {
    WeightedSum row;
    const float v = hm * (static_cast<float>(i) * inv_h - 0.5f);
    const float* px = f.data() + i * W * C;
    for (std::size_t j = 0; j < W; ++j, px += C) {
      const float Y = spectral::luminance_rec709(px[0], px[1], px[2]);
      if (std::isnan(Y)) continue;
      const float u = wm * (static_cast<float>(j) * inv_w - 0.5f);
      const float w = std::exp((v * v + u * u) / kCentreDivisor);
      row.s += static_cast<double>(w) * static_cast<double>(Y);
      row.t += static_cast<double>(w);
    }
    return row;
  });
  // With every pixel skipped this is 0 / 0, hence NaN.
  return static_cast<float>(total.s / total.t);
}

float median_level(const ImageFrame& f) {
  const std::size_t N = f.pixels(), C = f.channels();
  if (N == 0) return NAN;
  // 100000 pixels give n = 2000 and a step of 50; below 1000 pixels the division yields 0, so the
  // step is raised to 1 and every pixel is read.
  const std::size_t n = std::clamp(N / 50, kMinSamples, kMaxSamples);
  const std::size_t step = std::max<std::size_t>(N / n, 1);
  std::vector<float> samples;
  samples.reserve(N / step + 1);
  for (std::size_t p = 0; p < N; p += step) {
    const float* px = f.data() + p * C;
    const float Y = spectral::luminance_rec709(px[0], px[1], px[2]);
    if (!std::isnan(Y)) samples.push_back(Y);
  }
  const std::size_t k = samples.size();
  if (k == 0) return NAN;
  std::sort(samples.begin(), samples.end());
  return k % 2 == 1 ? samples[k / 2] : (samples[k / 2 - 1] + samples[k / 2]) * 0.5f;
}

}  // namespace

float metered_level(const ImageFrame& picture, bool centre_weighted) {
  // Both meters read three channels per pixel, so fewer would run past the pixel's data.
  if (picture.channels() < 3) return NAN;
  return centre_weighted ? centre_weighted_level(picture) : median_level(picture);
}

float auto_exposure_ev(const ImageFrame& picture, bool centre_weighted) {
  const float level = metered_level(picture, centre_weighted);
  // A level of 0.092 is half of mid grey and gives +1 EV.
  const float ev = -std::log2(level / kMidGrey);
  if (std::isinf(ev)) {
    std::fputs("Warning: Autoexposure is Inf. Setting autoexposure compensation to 0 EV.\n", stderr);
    return 0.0f;
  }
  // A negative level also ends here, its logarithm being NaN. A picture without pixels does not,
  // and its NaN is returned to the caller.
  if (std::isnan(ev) && picture.pixels() > 0) {
    std::fputs(
        "Warning: Autoexposure found no finite luminance to meter. Setting autoexposure compensation to 0 "
        "EV.\n",
        stderr);
    return 0.0f;
  }
  return ev;
}

}  // namespace tintaver::film_simulation
