/*
 * Turns a click on the picture into white-balance settings. pick_white_balance maps the click to a
 * pixel, takes the median colour around it with sample_patch_median and has gains_from_sample work
 * out the gains that make that colour neutral. It then converts the gains to a temperature and
 * tint, compares what those two give back with the gains wanted, and puts a remaining difference
 * into the channel multipliers. No state is kept between calls; a click that yields no sample
 * gives an empty result.
 */
#include "app/wb_picker.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "spectral/white_balance.hpp"

namespace tintaver::app {
namespace {

// Sorts the caller's list in place and needs at least one value. An even count averages the middle
// two: 1, 2, 4, 9 gives 3.
float median(std::vector<float>& v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Cuts off the fraction; negative values and NaN fail the test and give 0, so the result can serve
// as a pixel index.
std::int64_t whole(float v) {
  return v > 0 ? std::int64_t(v) : 0;
}

// Gains the temperature and tint give back within this share count as reached: the
// round trip through them holds to about 1e-6 inside the range.
constexpr float kReachedWithin = 1e-3f;
// The lowest channel multiplier the white-balance record holds.
constexpr float kMultiplierMin = 0.2f;

}  // namespace

std::optional<Rgb> sample_patch_median(std::span<const float> rgb, std::uint32_t width, std::uint32_t height,
                                       float x, float y, float r) {
  // The size must match exactly, as the indexing below relies on it. Widening to size_t first
  // keeps the product from wrapping at 32 bits.
  if (width == 0 || height == 0 || rgb.size() != std::size_t(width) * height * 3) return std::nullopt;
  // Only the box around the disc, cut to the picture, is searched. A centre of 10 with a radius of
  // 2 covers rows 8 to 12.
  const std::int64_t y0 = whole(std::max(y - r, 0.0f)), y1 = whole(std::min(y + r, float(height - 1)));
  const std::int64_t x0 = whole(std::max(x - r, 0.0f)), x1 = whole(std::min(x + r, float(width - 1)));
  std::array<std::vector<float>, 3> lists;
  for (std::int64_t i = y0; i <= y1; ++i)
    for (std::int64_t j = x0; j <= x1; ++j) {
      const float di = float(i) - y, dj = float(j) - x;
      // Pixels on the rim count: with r = 2 an offset of (2, 0) is in and (2, 1) is out, as 5 > 4.
      if (di * di + dj * dj > r * r) continue;
      const float* p = &rgb[(std::size_t(i) * width + std::size_t(j)) * 3];
      for (int c = 0; c < 3; ++c) lists[c].push_back(p[c]);
    }
  if (lists[0].empty()) return std::nullopt;
  return Rgb{median(lists[0]), median(lists[1]), median(lists[2])};
}

Rgb gains_from_sample(Rgb s) {
  // NaN and negative values become 0, so they cannot upset the maximum or give negative gains.
  for (float& c : s) c = std::isnan(c) ? 0.0f : std::max(c, 0.0f);
  const float m = std::max({s[0], s[1], s[2]});
  if (m <= 0.001f) {
    fmt::print(stderr, "[WB Picker] Warning: Sampled area too dark (max={:.6f}), returning neutral WB\n", m);
    return {1, 1, 1};
  }
  fmt::print(stderr, "[WB Picker] Sampled RGB: R={:.3f}, G={:.3f}, B={:.3f}\n", s[0], s[1], s[2]);
  Rgb g;
  // A sample of (0.2, 0.4, 0.1) gives gains of (2, 1, 4). A channel too close to 0 to divide by
  // takes WB_MAX.
  for (int c = 0; c < 3; ++c) g[c] = s[c] > 0.0001f ? m / s[c] : WB_MAX;
  fmt::print(stderr, "[WB Picker] Raw WB (unclamped): R={:.3f}, G={:.3f}, B={:.3f}\n", g[0], g[1], g[2]);
  const float largest = std::max({g[0], g[1], g[2]});
  if (largest > WB_MAX) {
    // All three gains shrink by one factor, as cutting only the largest would change the colour:
    // (2, 1, 4) times 0.75 is (1.5, 0.75, 3), and the sample above still comes out at 0.3 in each
    // channel.
    const float k = WB_MAX / largest;
    for (float& c : g) c *= k;
    fmt::print(stderr, "[WB Picker] Scaled by {:.3f}\u00d7 to fit WB_MAX: R={:.3f}, G={:.3f}, B={:.3f}\n", k,
               g[0], g[1], g[2]);
  }
  return g;
}

std::optional<look::WhiteBalanceParams> pick_white_balance(std::span<const float> rgb, std::uint32_t width,
                                                           std::uint32_t height,
                                                           const std::array<std::uint32_t, 4>& region,
                                                           std::array<float, 2> point, float radius_percent) {
  const auto [rx, ry, rw, rh] = region;
  if (rw == 0 || rh == 0) return std::nullopt;
  // A point of 0.5 in a region 1000 wide starting at 200 gives column 700; a point of 1 is held to
  // 1199, the last one. The zero check above keeps rw - 1 from wrapping.
  const float x = std::trunc(std::clamp(point[0] * float(rw) + float(rx), float(rx), float(rx + rw - 1)));
  const float y = std::trunc(std::clamp(point[1] * float(rh) + float(ry), float(ry), float(ry + rh - 1)));
  const float r = radius_percent / 100.0f * float(rw);
  const std::optional<Rgb> sample = sample_patch_median(rgb, width, height, x, y, r);
  if (!sample) {
    fmt::print(stderr, "[WB Picker] Failed to sample RAW image\n");
    return std::nullopt;
  }
  const Rgb& s = *sample;
  fmt::print(stderr, "[WB Picker] Sampled RAW RGB (linear): R={:.3f}, G={:.3f}, B={:.3f}\n", s[0], s[1],
             s[2]);
  // Works on a copy, so the log line near the end still shows the sample as it was measured.
  Rgb g = gains_from_sample(s);
  const float largest = std::max({g[0], g[1], g[2]});
  if (largest > WB_MAX) {
    for (float& c : g) c *= WB_MAX / largest;
    fmt::print(stderr, "[WB Picker] Normalized by {:.3f}\u00d7 to fit WB_MAX\n", WB_MAX / largest);
  }
  for (float& c : g) c = std::clamp(c, 0.0f, WB_MAX);
  const auto [kelvin, tint] = spectral::temperature_tint_of_gains(g);
  look::WhiteBalanceParams wb;
  wb.temperature_k = kelvin;
  wb.tint = tint;
  wb.red = wb.green = wb.blue = 1.0f;
  // The temperature and tint give gains with green at 1; what they leave of the
  // picked gains' colour, past a common scale, is the light beyond their range.
  const std::array<float, 3> reached = spectral::white_balance_gains(kelvin, tint);
  std::array<float, 3> rest{};
  for (int c = 0; c < 3; ++c) rest[c] = reached[c] > 0.0f ? g[c] / reached[c] : 1.0f;
  // Copied before the loop because the loop divides rest[1] as well. With gains (1.5, 0.75, 3) and
  // reached (2, 1, 2.5), rest is (0.75, 0.75, 1.2), and dividing by 0.75 leaves (1, 1, 1.6): only
  // blue needs a multiplier.
  const float common = rest[1] > 0.0f ? rest[1] : 1.0f;
  bool beyond = false;
  for (float& v : rest) {
    v /= common;
    beyond = beyond || std::fabs(v - 1.0f) > kReachedWithin;
  }
  // One channel off by more than the tolerance is enough to set all three; otherwise they stay at
  // 1 and rounding noise does not reach the settings.
  if (beyond) {
    wb.red = std::clamp(rest[0], kMultiplierMin, WB_MAX);
    wb.green = std::clamp(rest[1], kMultiplierMin, WB_MAX);
    wb.blue = std::clamp(rest[2], kMultiplierMin, WB_MAX);
  }
  fmt::print(stderr, "[WB Picker] Set T={:.0f}K, tint={:.1f} (from sampled R={:.3f}, G={:.3f}, B={:.3f})\n",
             kelvin, tint, s[0], s[1], s[2]);
  if (beyond)
    fmt::print(stderr,
               "[WB Picker] Light beyond the temperature and tint: channel multipliers R={:.3f}, G={:.3f}, "
               "B={:.3f}\n",
               wb.red, wb.green, wb.blue);
  return wb;
}

}  // namespace tintaver::app
