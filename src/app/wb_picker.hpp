// The white-balance picker's measurement: the median colour of a small disc of the
// decoded linear picture, and the channel gains that make it neutral. Every step
// reports on standard error with the prefix "[WB Picker]".
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "look/params.hpp"

namespace tintaver::app {

inline constexpr float WB_MAX = 3.0f;

// The radius the picker samples at, in percent of the picture's width: a patch of the
// surface clicked, not one pixel whose noise would set the balance (about 22 pixels on
// a 2176-pixel-wide picture).
inline constexpr float kPickRadiusPercent = 1.0f;

using Rgb = std::array<float, 3>;

// The per-channel medians of the pixels within `r` of column x, row y of an interleaved
// float RGB picture; none when the disc covers no pixel.
std::optional<Rgb> sample_patch_median(std::span<const float> rgb, std::uint32_t width, std::uint32_t height,
                                       float x, float y, float r);

// The gains that make the sample neutral, the brightest channel at 1, none above WB_MAX.
Rgb gains_from_sample(Rgb sample);

// The white balance the click at `point` (0..1 of `region`, a rectangle of the
// picture in pixels) sets, with the radius in percent of the region's width; none
// when nothing could be sampled. The temperature and tint carry the gains, with unit
// channel multipliers, wherever the range reaches them; for a light beyond it (below
// 1800 K, above 12000 K or off the locus by more than the tint's reach) the channel
// multipliers carry what the temperature and tint cannot, so that the sampled area
// still comes out neutral, and a line after the one that gives the temperature and
// tint names them.
std::optional<look::WhiteBalanceParams> pick_white_balance(std::span<const float> rgb, std::uint32_t width,
                                                           std::uint32_t height,
                                                           const std::array<std::uint32_t, 4>& region,
                                                           std::array<float, 2> point, float radius_percent);

}  // namespace tintaver::app
