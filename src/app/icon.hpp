// The window icon: the project's drawing rasterised at 256 x 256.
#pragma once

#include <cstdint>
#include <vector>

namespace tintaver::app {

inline constexpr std::uint32_t kIconSide = 256;

// Unmultiplied RGBA8 rows of the icon; it always decodes, a failure stops the program
// with "Failed to load app icon".
std::vector<std::uint8_t> window_icon();

}  // namespace tintaver::app
