// The image codecs: still pictures (PNG, JPEG, TIFF of 8, 16 and 32-bit float
// samples) decoded into float RGB, JPEG bytes into 8-bit RGB, the quarter-turn
// rotations of an 8-bit picture, and the resamplers (Lanczos3 and nearest
// neighbour) of float RGB pictures, which clamp samples to 0..1.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "util/result.hpp"

namespace tintaver::imageload {

// Pictures larger than this are refused before anything is allocated.
inline constexpr std::uint64_t kMaxSide = 1u << 16;
inline constexpr std::uint64_t kMaxPixels = 200'000'000;
// Files larger than this are not read into memory.
inline constexpr std::uint64_t kMaxFileBytes = 2ull << 30;

// A decoded still: float RGB, height x width x 3. Integer pictures are already
// taken through 16-bit and divided by 65535; float pictures are as stored.
struct StillImage {
  std::uint32_t width = 0, height = 0;
  std::vector<float> samples;
  bool was_float = false;
};

// An 8-bit RGB picture, height x width x 3.
struct Rgb8Image {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> bytes;
};

// Decodes a still picture from its bytes; the format is found from the content.
Result<StillImage> decode_still(std::span<const std::uint8_t> bytes);

// Reads and decodes a still picture file.
Result<StillImage> read_still(const std::filesystem::path& path);

// Decodes JPEG bytes into 8-bit RGB.
Result<Rgb8Image> decode_jpeg(std::span<const std::uint8_t> bytes);

// Rotates an 8-bit picture clockwise by 90, 180 or 270 degrees.
Rgb8Image rotate_clockwise(const Rgb8Image& image, int degrees);

// The system's text of an errno value, with its number: "No such file or directory (os error 2)".
std::string system_error_text(int code);

// Reads a whole file into memory.
Result<std::vector<std::uint8_t>> read_file(const std::filesystem::path& path);

// Resizes float RGB with a separable Lanczos3 filter; samples clamped to 0..1.
std::vector<float> resize_lanczos3(std::span<const float> rgb, std::size_t width, std::size_t height,
                                   std::size_t new_width, std::size_t new_height);

// Resizes float RGB by nearest-neighbour sampling; samples clamped to 0..1.
std::vector<float> resize_nearest(std::span<const float> rgb, std::size_t width, std::size_t height,
                                  std::size_t new_width, std::size_t new_height);

// The size that fits inside (target_w, target_h) keeping the aspect ratio, each side
// at least 1.
std::array<std::size_t, 2> fit_inside(std::size_t width, std::size_t height, std::size_t target_w,
                                      std::size_t target_h);

}  // namespace tintaver::imageload
