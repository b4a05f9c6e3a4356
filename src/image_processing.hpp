// The finish of a render as 8-bit pixels: float frames quantised to RGBA by
// truncation, and RGBA repacked as RGB for the picture encoders.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "film_simulation/frame.hpp"
#include "util/result.hpp"

namespace tintaver::image_processing {

// v x 255 limited to 0..255 and truncated toward zero; not-a-number gives 0.
inline std::uint8_t channel_to_u8(float v) {
  const float level = v * 255.0f;
  if (!(level > 0.0f)) return 0;
  if (level > 255.0f) return 255;
  return static_cast<std::uint8_t>(level);
}

// One RGB triple as R, G, B, 255.
inline std::array<std::uint8_t, 4> array3_to_u8_fast(const float* rgb) {
  return {channel_to_u8(rgb[0]), channel_to_u8(rgb[1]), channel_to_u8(rgb[2]), 255};
}

// The frame's pixels as RGBA bytes, row-major.
Result<std::vector<std::uint8_t>> quantise_to_bytes(const film_simulation::StageFrame& frame);

// RGBA pixels repacked as width x height x 3 RGB bytes; missing pixels stay black.
std::vector<std::uint8_t> to_rgb_image(std::span<const std::uint8_t> rgba, std::size_t width, std::size_t height);

}  // namespace tintaver::image_processing
