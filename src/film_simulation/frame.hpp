// Frames handed between stages: the CPU float image and the stage frame that may
// also live on the GPU, and the shared immutable output of a stage.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "util/frame_memory.hpp"
#include "util/result.hpp"

namespace tintaver::gpu {
class GpuContext;
struct DeviceFrame;   // a storage buffer of height x width x 3 samples on the GPU
struct PendingChain;  // a fused per-pixel step not yet run
}  // namespace tintaver::gpu

namespace tintaver::film_simulation {

// A CPU float image, height x width x channels f32, contiguous in row-major order,
// in frame memory (util/frame_memory.hpp).
class ImageFrame {
 public:
  using Samples = FrameSamples;
  // Says that the maker writes every sample, so the new frame is not cleared first.
  struct Unfilled {};

  ImageFrame() = default;
  // A frame of zeros, cleared by the threads of the row pool.
  ImageFrame(std::size_t height, std::size_t width, std::size_t channels);
  ImageFrame(std::size_t height, std::size_t width, std::size_t channels, Unfilled)
      : height_(height), width_(width), channels_(channels), data_(height * width * channels) {}
  ImageFrame(std::size_t height, std::size_t width, std::size_t channels, std::vector<float> data);
  // A frame over samples already in frame memory, taken over without a copy.
  static ImageFrame over(std::size_t height, std::size_t width, std::size_t channels, Samples&& samples);

  std::size_t height() const { return height_; }
  std::size_t width() const { return width_; }
  std::size_t channels() const { return channels_; }
  std::size_t pixels() const { return height_ * width_; }
  std::size_t size() const { return data_.size(); }
  bool empty() const { return data_.empty(); }

  float* data() { return data_.data(); }
  const float* data() const { return data_.data(); }
  std::span<float> samples() { return data_; }
  std::span<const float> samples() const { return data_; }
  std::span<float> row(std::size_t r) { return {data_.data() + r * width_ * channels_, width_ * channels_}; }
  std::span<const float> row(std::size_t r) const {
    return {data_.data() + r * width_ * channels_, width_ * channels_};
  }
  float& at(std::size_t r, std::size_t c, std::size_t ch) { return data_[(r * width_ + c) * channels_ + ch]; }
  float at(std::size_t r, std::size_t c, std::size_t ch) const {
    return data_[(r * width_ + c) * channels_ + ch];
  }

  bool operator==(const ImageFrame&) const = default;

 private:
  std::size_t height_ = 0, width_ = 0, channels_ = 0;
  Samples data_;
};

// A new frame with its own copy of another frame's samples, copied by the threads of
// the row pool.
ImageFrame copy_frame(const ImageFrame& f);

// A frame handed between stages: on the host, in a GPU buffer, or a pending fused
// per-pixel chain.
class StageFrame {
 public:
  enum class Kind { Host, Device, Pending };

  explicit StageFrame(ImageFrame host) : v_(std::move(host)) {}
  explicit StageFrame(std::shared_ptr<gpu::DeviceFrame> device) : v_(std::move(device)) {}
  explicit StageFrame(std::shared_ptr<gpu::PendingChain> pending) : v_(std::move(pending)) {}

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool on_host() const { return kind() == Kind::Host; }
  const ImageFrame& host() const;
  ImageFrame& host_mut();
  const std::shared_ptr<gpu::DeviceFrame>& device() const;
  const std::shared_ptr<gpu::PendingChain>& pending() const;

  std::size_t height() const;
  std::size_t width() const;

 private:
  std::variant<ImageFrame, std::shared_ptr<gpu::DeviceFrame>, std::shared_ptr<gpu::PendingChain>> v_;
};

// The shared, reference-counted, immutable result of one stage.
using StageOutput = std::shared_ptr<const StageFrame>;

inline StageOutput share_host(ImageFrame f) {
  return std::make_shared<const StageFrame>(std::move(f));
}

// A host view of a stage frame: borrowed for a host frame, owned after a read-back.
class HostFrame {
 public:
  static HostFrame borrow(const ImageFrame& f) {
    HostFrame h;
    h.borrowed_ = &f;
    return h;
  }
  static HostFrame own(ImageFrame f) {
    HostFrame h;
    h.owned_ = std::move(f);
    return h;
  }
  const ImageFrame& get() const { return owned_ ? *owned_ : *borrowed_; }
  bool borrowed() const { return !owned_; }

 private:
  HostFrame() = default;
  const ImageFrame* borrowed_ = nullptr;
  std::optional<ImageFrame> owned_;
};

// Brings a frame to the host: a host frame is borrowed, a GPU frame read back.
Result<HostFrame> frame_to_host(const StageFrame& frame);

// The frame on the device: a device frame shared, a pending chain run, a host frame
// uploaded at the given precision.
Result<std::shared_ptr<gpu::DeviceFrame>> frame_on_device(const StageFrame& frame, gpu::GpuContext& ctx,
                                                          bool half);

// Every stride-th pixel of every stride-th row (stride at least 1), on the host;
// a GPU frame is sampled on the device and only the sample read back.
Result<ImageFrame> sample_frame_to_host(const StageFrame& frame, std::size_t stride);

// Bytes one cached output holds (host: h x w x c x 4).
std::size_t frame_bytes(const StageFrame& frame);

}  // namespace tintaver::film_simulation
