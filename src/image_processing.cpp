/*
 * Turns a finished float frame into RGBA bytes, and RGBA bytes into a tightly packed RGB picture.
 * A device frame is read back first, so both kinds end in the same host quantiser.
 */
#include "image_processing.hpp"

#include <cstring>
#include <limits>

#include "gpu/device_frame.hpp"
#include "util/parallel.hpp"

namespace tintaver::image_processing {

namespace {

std::vector<std::uint8_t> quantise_host(const film_simulation::ImageFrame& f) {
  if (f.channels() != 3 || f.size() != f.pixels() * 3) stop("a finished host frame is one contiguous RGB block");
  std::vector<std::uint8_t> out(f.pixels() * 4, 0);
  const float* src = f.data();
  // Each index writes only its own four bytes, so the chunks can run side by side without a lock.
  parallel_chunks(f.pixels(), 4096, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      const auto px = array3_to_u8_fast(src + 3 * i);
      std::memcpy(out.data() + 4 * i, px.data(), 4);
    }
  });
  return out;
}

}  // namespace

Result<std::vector<std::uint8_t>> quantise_to_bytes(const film_simulation::StageFrame& frame) {
  if (frame.on_host()) return quantise_host(frame.host());
  auto host = gpu::read_back(frame);
  if (!host) return host.error();
  return quantise_host(*host);
}

std::vector<std::uint8_t> to_rgb_image(std::span<const std::uint8_t> rgba, std::size_t width, std::size_t height) {
  // Dividing the limit avoids a product that could wrap; a zero height is skipped because it would
  // be a divisor.
  if (height != 0 && width > std::numeric_limits<std::size_t>::max() / 3 / height)
    stop("an RGB image of {}x{} fits the address range", width, height);
  const std::size_t pixels = rgba.size() / 4;
  if (pixels > width * height) stop("an RGB image holds no more pixels than width x height");
  std::vector<std::uint8_t> out(width * height * 3, 0);
  // At width 5, pixel 7 has x 2 and y 1 and lands at byte 21, without its alpha.
  for (std::size_t k = 0; k < pixels; ++k) {
    const std::size_t x = k % width, y = k / width;
    std::memcpy(out.data() + (y * width + x) * 3, rgba.data() + 4 * k, 3);
  }
  return out;
}

}  // namespace tintaver::image_processing
