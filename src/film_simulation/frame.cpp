#include "film_simulation/frame.hpp"

#include "gpu/device_frame.hpp"
#include "util/stop.hpp"

namespace tintaver::film_simulation {

ImageFrame::ImageFrame(std::size_t height, std::size_t width, std::size_t channels, std::vector<float> data)
    : height_(height), width_(width), channels_(channels), data_(std::move(data)) {
  if (data_.size() != height * width * channels) stop("an image frame holds height x width x channels samples");
}

const ImageFrame& StageFrame::host() const {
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
    case Kind::Host: return host().height();
    case Kind::Device: return device()->height;
    case Kind::Pending: return gpu::pending_input_height(*pending());
  }
  return 0;
}

std::size_t StageFrame::width() const {
  switch (kind()) {
    case Kind::Host: return host().width();
    case Kind::Device: return device()->width;
    case Kind::Pending: return gpu::pending_input_width(*pending());
  }
  return 0;
}

Result<HostFrame> frame_to_host(const StageFrame& frame) {
  if (frame.on_host()) return HostFrame::borrow(frame.host());
  auto read = frame.kind() == StageFrame::Kind::Device ? gpu::read_back(*frame.device())
                                                        : gpu::read_back(*frame.pending());
  if (!read) return read.error();
  return HostFrame::own(ImageFrame(frame.height(), frame.width(), 3, std::move(read).value()));
}

std::size_t frame_bytes(const StageFrame& frame) {
  switch (frame.kind()) {
    case StageFrame::Kind::Host: return frame.host().size() * 4;
    case StageFrame::Kind::Device: return gpu::device_frame_bytes(*frame.device());
    case StageFrame::Kind::Pending: return gpu::pending_bytes(*frame.pending());
  }
  return 0;
}

}  // namespace tintaver::film_simulation
