/*
 * Makes CPU image frames and moves a stage's frame between the host and the GPU. Sized frames are
 * allocated uncleared, then zeroed or copied into in parallel pieces. For a stage frame the kind
 * picks the path: host samples are borrowed or uploaded, a device buffer is shared or read back,
 * and a pending chain is run or read back. The typed accessors stop on the wrong kind, so callers
 * test the kind first, while a failed read-back is returned as an error.
 */
#include "film_simulation/frame.hpp"

#include <algorithm>

#include "gpu/device_frame.hpp"
#include "gpu/image.hpp"
#include "util/parallel.hpp"
#include "util/stop.hpp"

namespace tintaver::film_simulation {

namespace {

// Samples per piece of the row pool's work when a frame is cleared or filled.
constexpr std::size_t kFillPiece = std::size_t{1} << 18;

}  // namespace

ImageFrame::ImageFrame(std::size_t height, std::size_t width, std::size_t channels)
    : ImageFrame(height, width, channels, Unfilled{}) {
  // The delegated constructor leaves the samples unwritten, so the pieces have to cover all of
  // data_.
  parallel_chunks(data_.size(), kFillPiece,
                  [&](std::size_t b, std::size_t e) { std::fill(data_.data() + b, data_.data() + e, 0.0f); });
}

ImageFrame::ImageFrame(std::size_t height, std::size_t width, std::size_t channels, std::vector<float> data)
    : ImageFrame(height, width, channels, Unfilled{}) {
  // data_ already has height x width x channels samples, so this tests the vector against the
  // dimensions; the copy below would read past the end of a shorter one.
  if (data.size() != data_.size()) stop("an image frame holds height x width x channels samples");
  parallel_chunks(data_.size(), kFillPiece, [&](std::size_t b, std::size_t e) {
    std::copy(data.data() + b, data.data() + e, data_.data() + b);
  });
}

ImageFrame ImageFrame::over(std::size_t height, std::size_t width, std::size_t channels, Samples&& samples) {
  // row() and at() compute offsets from the dimensions alone, so the count must match exactly: 2 x
  // 4 x 3 needs 24 samples.
  if (samples.size() != height * width * channels)
    stop("an image frame holds height x width x channels samples");
  // Starting from the empty frame avoids allocating samples that the move below would replace.
  ImageFrame frame;
  frame.height_ = height;
  frame.width_ = width;
  frame.channels_ = channels;
  frame.data_ = std::move(samples);
  return frame;
}

ImageFrame copy_frame(const ImageFrame& f) {
  ImageFrame out(f.height(), f.width(), f.channels(), ImageFrame::Unfilled{});
  parallel_chunks(f.size(), kFillPiece, [&](std::size_t b, std::size_t e) {
    std::copy(f.data() + b, f.data() + e, out.data() + b);
  });
  return out;
}

const ImageFrame& StageFrame::host() const {
  // kind() is the variant's index, so Kind's enumerators and the variant's alternatives must stay
  // in the same order for this test to agree with std::get.
  if (kind() != Kind::Host) stop("a host frame is read only from the host kind");
  return std::get<0>(v_);
}

ImageFrame& StageFrame::host_mut() {
  if (kind() != Kind::Host) stop("a host frame is read only from the host kind");
  return std::get<0>(v_);
}

const std::shared_ptr<gpu::DeviceFrame>& StageFrame::device() const {
  if (kind() != Kind::Device) stop("a device frame is read only from the device kind");
  return std::get<1>(v_);
}

const std::shared_ptr<gpu::PendingChain>& StageFrame::pending() const {
  if (kind() != Kind::Pending) stop("a pending chain is read only from the pending kind");
  return std::get<2>(v_);
}

std::size_t StageFrame::height() const {
  switch (kind()) {
    case Kind::Host:
      return host().height();
    case Kind::Device:
      return device()->height;
    case Kind::Pending:
      // The chain has not run, so its input's height serves; its steps are per pixel and keep the
      // size.
      return gpu::pending_input_height(*pending());
  }
  return 0;
}

std::size_t StageFrame::width() const {
  switch (kind()) {
    case Kind::Host:
      return host().width();
    case Kind::Device:
      return device()->width;
    case Kind::Pending:
      return gpu::pending_input_width(*pending());
  }
  return 0;
}

Result<HostFrame> frame_to_host(const StageFrame& frame) {
  // The result points into `frame`, which must outlive it.
  if (frame.on_host()) return HostFrame::borrow(frame.host());
  auto read = frame.kind() == StageFrame::Kind::Device ? gpu::read_back(*frame.device())
                                                       : gpu::read_back(*frame.pending());
  if (!read) return read.error();
  return HostFrame::own(ImageFrame(frame.height(), frame.width(), 3, std::move(read).value()));
}

Result<std::shared_ptr<gpu::DeviceFrame>> frame_on_device(const StageFrame& frame, gpu::GpuContext& ctx,
                                                          bool half) {
  switch (frame.kind()) {
    case StageFrame::Kind::Device:
      return frame.device();
    case StageFrame::Kind::Pending:
      // The result is not stored in `frame`, so a later call asks for the run again.
      return gpu::run_pending(*frame.pending());
    case StageFrame::Kind::Host:
      break;
  }
  const ImageFrame& host = frame.host();
  return gpu::upload_frame(ctx, host.samples(), host.height(), host.width(), host.channels(), half);
}

Result<ImageFrame> sample_frame_to_host(const StageFrame& frame, std::size_t stride) {
  if (stride == 0) stop("a frame is sampled at a stride of at least 1");
  // Rounds up so that a partial last step still gives a sample: height 10 at stride 4 gives (10 +
  // 3) / 4 = 3 rows, read at 0, 4 and 8.
  const std::size_t rows = (frame.height() + stride - 1) / stride,
                    cols = (frame.width() + stride - 1) / stride;
  if (frame.on_host()) {
    const ImageFrame& f = frame.host();
    ImageFrame out(rows, cols, f.channels());
    for (std::size_t r = 0; r < rows; ++r)
      for (std::size_t c = 0; c < cols; ++c)
        for (std::size_t ch = 0; ch < f.channels(); ++ch) out.at(r, c, ch) = f.at(r * stride, c * stride, ch);
    return out;
  }
  auto device = frame.kind() == StageFrame::Kind::Device
                    ? Result<std::shared_ptr<gpu::DeviceFrame>>(frame.device())
                    : gpu::run_pending(*frame.pending());
  if (!device) return device.error();
  auto sampled = gpu::stride_sample_gpu(gpu::frame_context(**device), **device, stride);
  auto read = gpu::read_back_frame(*sampled);
  if (!read) return read.error();
  // The constructor stops unless the device sample holds rows x cols x 3 floats, so the GPU
  // sampling must round up as above.
  return ImageFrame(rows, cols, 3, std::move(read).value());
}

std::size_t frame_bytes(const StageFrame& frame) {
  switch (frame.kind()) {
    case StageFrame::Kind::Host:
      return frame.host().size() * 4;
    case StageFrame::Kind::Device:
      return gpu::device_frame_bytes(*frame.device());
    case StageFrame::Kind::Pending:
      return gpu::pending_bytes(*frame.pending());
  }
  return 0;
}

}  // namespace tintaver::film_simulation
