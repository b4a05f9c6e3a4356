// The window's picture of itself: with a path, the window waits until ten frames
// have passed with nothing in flight, captures its drawn frame, writes it as 8-bit
// RGBA in the format the path's extension names, and closes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "app/platform.hpp"
#include "app/window_options.hpp"
#include "util/result.hpp"

namespace tintaver::app {

struct ScreenshotRequest {
  std::optional<std::string> path;
  std::optional<float> pixels_per_point;
  std::int32_t countdown = 0;  // settled frames still to wait; -1 once the capture is asked for
  std::uint32_t frames_waited = 0;

  static ScreenshotRequest from_option(const std::optional<ScreenshotOption>& option);
};

// Frames after the capture was asked for without one arriving, before giving up.
inline constexpr std::uint32_t kScreenshotTimeoutFrames = 600;

// Once per frame, after the frame is drawn; `busy` holds the countdown still.
void write_screenshot(ScreenshotRequest& request, Window& window, bool busy);

// Saves 8-bit RGBA pixels in the format of the path's extension (png, jpg/jpeg, bmp, tga).
Status save_rgba_image(const std::string& path, std::span<const std::uint8_t> rgba, std::uint32_t width,
                       std::uint32_t height);

}  // namespace tintaver::app
