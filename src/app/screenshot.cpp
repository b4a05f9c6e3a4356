/*
 * Saves the window's drawn frame as a picture file and closes the window. `write_screenshot` runs
 * once per frame and keeps its place in the request: the countdown falls over idle frames, turns
 * to -1 when the capture is asked for, and a later call finds the image and passes it to
 * `save_rgba_image`. Without a path it does nothing.
 */
#include "app/screenshot.hpp"

#include <fmt/format.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "util/atomic_file.hpp"

namespace tintaver::app {

ScreenshotRequest ScreenshotRequest::from_option(const std::optional<ScreenshotOption>& option) {
  ScreenshotRequest r;
  if (option) {
    r.path = option->path;
    r.pixels_per_point = option->pixels_per_point;
    r.countdown = 10;
  }
  return r;
}

// `rgba` must hold at least width * height * 4 bytes, since the encoders get only a pointer;
// `write_screenshot` checks this before calling.
Status save_rgba_image(const std::string& path, std::span<const std::uint8_t> rgba, std::uint32_t width,
                       std::uint32_t height) {
  std::string ext = std::filesystem::path(path).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  const int w = int(width), h = int(height);
  const void* data = rgba.data();
  // Encoded in memory, then written whole through a temporary and a rename, like every
  // file the program writes: a pipe named as the screenshot is refused instead of
  // holding the window, and a failed write leaves no partial picture.
  std::vector<std::uint8_t> bytes;
  // The encoder takes a plain function pointer, so the lambda captures nothing and reaches `bytes`
  // through the context argument.
  const auto append = [](void* context, void* chunk, int size) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(context);
    const auto* from = static_cast<const std::uint8_t*>(chunk);
    out->insert(out->end(), from, from + size);
  };
  int encoded = 0;
  if (ext == ".png")
    encoded = stbi_write_png_to_func(append, &bytes, w, h, 4, data, w * 4);
  else if (ext == ".jpg" || ext == ".jpeg")
    encoded = stbi_write_jpg_to_func(append, &bytes, w, h, 4, data, 95);
  else if (ext == ".bmp")
    encoded = stbi_write_bmp_to_func(append, &bytes, w, h, 4, data);
  else if (ext == ".tga")
    encoded = stbi_write_tga_to_func(append, &bytes, w, h, 4, data);
  else
    return error("the image format of {} cannot be guessed from its extension", path);
  if (!encoded) return error("{} could not be encoded", path);
  if (auto written = write_file_atomically(path, bytes); !written)
    return error("{} could not be written: {}", path, written.message());
  return success();
}

void write_screenshot(ScreenshotRequest& request, Window& window, bool busy) {
  if (!request.path) return;
  if (request.pixels_per_point &&
      std::fabs(*request.pixels_per_point - window.pixels_per_point()) > FLT_EPSILON)
    window.set_pixels_per_point(*request.pixels_per_point);

  if (auto image = window.take_capture()) {
    Status saved = success();
    // Widening to `size_t` first keeps the product from wrapping at 32 bits.
    if (image->rgba.size() < std::size_t(image->width) * image->height * 4)
      saved = error("screenshot buffer size mismatch");
    else
      saved = save_rgba_image(*request.path, image->rgba, image->width, image->height);
    if (saved)
      fmt::print(stderr, "Screenshot written to {} ({}x{} px @ {} ppp)\n", *request.path, image->width,
                 image->height, window.pixels_per_point());
    else
      fmt::print(stderr, "Failed to write screenshot: {}\n", saved.error().message);
    // The window closes after a failed save too, so a scripted run ends either way.
    window.close();
    return;
  }

  // Both the countdown and the timeout advance only when a frame is drawn, so each call asks for
  // the next one.
  window.request_repaint();
  if (request.countdown < 0) {
    if (++request.frames_waited == kScreenshotTimeoutFrames) {
      fmt::print(stderr, "Screenshot never came back after {} frames.\n", kScreenshotTimeoutFrames);
      window.close();
    }
  } else if (!busy && request.countdown > 0) {
    // Busy frames pause the count without restarting it: with 4 left, it resumes at 4.
    if (--request.countdown == 0) {
      // The -1 marks the capture as asked for, so it is requested once and later frames count
      // towards the timeout.
      request.countdown = -1;
      window.request_capture();
    }
  }
}

}  // namespace tintaver::app
