// The image codecs: still pictures (PNG, JPEG, TIFF of 8, 16 and 32-bit float
// samples) decoded into float RGB, JPEG bytes into 8-bit RGB, the quarter-turn
// rotations of an 8-bit picture, and the resamplers (Lanczos3 and nearest
// neighbour) of float RGB pictures, which clamp samples to 0..1.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/frame_memory.hpp"
#include "util/regular_file.hpp"
#include "util/result.hpp"

namespace tintaver::imageload {

// Pictures larger than this, or larger than the memory at hand (`check_memory`), are
// refused before anything is allocated.
inline constexpr std::uint64_t kMaxSide = 1u << 16;
inline constexpr std::uint64_t kMaxPixels = 200'000'000;
// Files larger than this are not read into memory.
inline constexpr std::uint64_t kMaxFileBytes = 2ull << 30;

// The largest sample a render carries (the largest finite half float, so that a
// sample fits every frame format of the pipeline).
inline constexpr float kLargestWorkingValue = 65504.0f;

// A decoded still: float RGB, height x width x 3. Integer pictures are already
// taken through 16-bit and divided by 65535; float pictures are as stored, except
// for the `replaced` samples that `sanitise_samples` changed.
struct StillImage {
  std::uint32_t width = 0, height = 0;
  std::vector<float> samples;
  bool was_float = false;
  std::size_t replaced = 0;
};

// A decoded still as its decoder gives it: 16-bit codes of an integer picture (8-bit
// values times 257), or the float samples of a float picture, sanitised, with the
// count of `replaced` samples. Height x width x 3 either way.
struct StillSamples {
  std::uint32_t width = 0, height = 0;
  FrameCodes codes;
  FrameSamples floats;
  bool was_float = false;
  std::size_t replaced = 0;
  // Memory of at least the float picture's size whose pages the decoder has had given
  // their memory, for the caller's float samples; empty where the decoder had none.
  FrameSamples spare;
  // The codes were handed to the caller's conversion as they were decoded, and `floats`
  // holds what it made of them; `codes` is empty.
  bool converted = false;
};

// Turns `pixels` pixels of a still's 16-bit codes (three a pixel, 8-bit values times
// 257) into the caller's float samples, three a pixel: convert(codes, samples, pixels).
// Called from the threads of the row pool, on runs of pixels of one row.
using CodeConversion = std::function<void(const std::uint16_t* codes, float* samples, std::size_t pixels)>;

// Replaces the samples a render cannot carry: NaN and negative infinity by 0, and
// every sample beyond ±kLargestWorkingValue (positive infinity among them) by that
// bound. Returns how many it replaced.
std::size_t sanitise_samples(std::span<float> samples);

// The bytes a picture of width x height pixels needs from its decoding to the end of
// a render: the decoder's buffers, the float picture in its working space and the
// frames of the render chain. A pessimistic estimate, computed without allocating.
std::uint64_t picture_memory_bytes(std::uint64_t width, std::uint64_t height);

// The memory this process can still take: the least of the system's available
// memory, the address-space limit less the address space in use, and the control
// group's limit less its usage.
std::uint64_t available_memory_bytes();

// Refuses a picture whose estimate exceeds `available` bytes: "a {w}x{h} picture needs
// about {} MB to develop and render, more than the {} MB this process can have".
Status check_memory(std::uint64_t width, std::uint64_t height, std::uint64_t available);

// An 8-bit RGB picture, height x width x 3.
struct Rgb8Image {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> bytes;
};

// Decodes a still picture from its bytes; the format is found from the content.
Result<StillImage> decode_still(std::span<const std::uint8_t> bytes);
Result<StillSamples> decode_still_samples(std::span<const std::uint8_t> bytes);

// Reads and decodes a still picture file. The common PNG is read straight into the
// memory it is inflated from, and its codes, given a conversion, are converted as its
// rows are undone (`converted`); other pictures give their codes or floats.
Result<StillImage> read_still(const std::filesystem::path& path);
Result<StillSamples> read_still_samples(const std::filesystem::path& path,
                                        const CodeConversion* convert = nullptr);

// Decodes JPEG bytes into 8-bit RGB.
Result<Rgb8Image> decode_jpeg(std::span<const std::uint8_t> bytes);

// Rotates an 8-bit picture clockwise by 90, 180 or 270 degrees.
Rgb8Image rotate_clockwise(const Rgb8Image& image, int degrees);

// The system's text of an errno value, with its number: "No such file or directory (os error 2)".
std::string system_error_text(int code);

// What is said of a file that was cut short while its contents were read.
inline constexpr std::string_view kFileCutWhileRead = "the file was cut short while it was read";

// The whole contents of a picture file; what is made of them is to be thrown away when
// they are no longer `intact` once it is made.
Result<FileContents> read_file(const std::filesystem::path& path);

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
