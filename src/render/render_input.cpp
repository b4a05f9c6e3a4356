/*
 * Cuts the rectangle a render covers out of a loaded picture and packs it with the metering
 * thumbnail, the full size, the offset, the clip white and the identity. render_region picks the
 * rectangle, and the other functions differ in how the samples get into the frame: shared or
 * cropped on the GPU, copied row by row from host memory, moved out of a picture nobody else
 * holds, or served from a one-entry cache. Both the taking and the cached way fall back on
 * input_frame_of.
 */
#include "render/render_input.hpp"

#include <algorithm>

#include "gpu/image_kernels.hpp"
#include "util/parallel.hpp"

namespace tintaver {

using film_simulation::ImageFrame;

namespace {

std::shared_ptr<const ImageFrame> metering_frame(const raw_processing::PictureImage& picture) {
  const auto m = picture.metering();
  if (!m) return nullptr;
  return std::make_shared<const ImageFrame>(m->height, m->width, 3, m->samples);
}

}  // namespace

// The region is expected to lie inside the picture, as render_region delivers it; the host path
// checks the buffer's size, not the rectangle.
RenderInput input_frame_of(const raw_processing::PictureImage& picture, const Extent& region) {
  const std::size_t w = region.width, h = region.height;
  // A picture resident on the GPU starts the render there, without an upload.
  if (const auto& device = picture.gpu()) {
    const bool whole = region.x == 0 && region.y == 0 && w == picture.width() && h == picture.height();
    // A region covering the whole picture shares the device frame as it is; only a smaller one
    // costs a crop on the device.
    auto frame = whole ? Result<std::shared_ptr<gpu::DeviceFrame>>(device)
                       : gpu::crop_sub_rect_gpu(gpu::frame_context(*device), *device,
                                                {region.x, region.y, region.width, region.height});
    // A failed crop is not reported: control falls through to the host samples below.
    if (frame)
      return {std::make_shared<const film_simulation::StageFrame>(std::move(frame).value()),
              metering_frame(picture),
              picture.width(),
              picture.height(),
              region.x,
              region.y,
              picture.clip_white(),
              picture.identity()};
  }
  const FrameSamples& host = picture.host();
  if (host.size() != std::size_t(picture.width()) * picture.height() * 3)
    stop("an Rgb32F buffer is height x width x 3");
  // The frame starts without being filled, so the loop below has to write all h rows in full.
  ImageFrame frame(h, w, 3, ImageFrame::Unfilled{});
  parallel_rows(h, [&](std::size_t r) {
    // Index of the row's first sample, three per pixel. For a picture 6000 wide and a region at x
    // 100, y 50, row 2 starts at ((50 + 2) * 6000 + 100) * 3 = 936300.
    const std::size_t src = ((region.y + r) * std::size_t(picture.width()) + region.x) * 3;
    std::copy_n(host.begin() + static_cast<std::ptrdiff_t>(src), w * 3, frame.row(r).begin());
  });
  return {film_simulation::share_host(std::move(frame)),
          metering_frame(picture),
          picture.width(),
          picture.height(),
          region.x,
          region.y,
          picture.clip_white(),
          picture.identity()};
}

RenderInput input_frame_taking(raw_processing::SharedPicture& picture, const Extent& region) {
  const bool whole = region.x == 0 && region.y == 0 && region.width == picture->width() &&
                     region.height == picture->height();
  // A use count of 1 means the caller's holder is the only owner, so no other reader loses its
  // samples.
  if (whole && !picture->gpu() && picture.use_count() == 1) {
    // The metering thumbnail is made from the samples before they are taken.
    auto metering = metering_frame(*picture);
    // These are read out first because take_host is handed the holder itself; afterwards the
    // picture can't be relied on. If it yields no samples, the copying way below is taken.
    const std::uint32_t width = picture->width(), height = picture->height();
    const raw_processing::ClipWhite clip_white = picture->clip_white();
    const std::uint64_t identity = picture->identity();
    if (auto samples = raw_processing::PictureImage::take_host(picture)) {
      ImageFrame frame = ImageFrame::over(height, width, 3, std::move(*samples));
      return {film_simulation::share_host(std::move(frame)),
              std::move(metering),
              width,
              height,
              0,
              0,
              clip_white,
              identity};
    }
  }
  RenderInput input = input_frame_of(*picture, region);
  picture.reset();
  return input;
}

RenderInput input_frame_from_decoded(const raw_processing::PictureImage& picture, const Extent& region,
                                     RenderInputCache& cache) {
  // The region alone is the key, so a cache serves one picture; for another picture the caller
  // needs a fresh one.
  if (cache.region && *cache.region == region) return cache.answer;
  cache.answer = input_frame_of(picture, region);
  // Set after the answer, so that an exception while the input is made leaves the former pair
  // matching.
  cache.region = region;
  return cache.answer;
}

Extent render_region(const look::ModuleState& params, const raw_processing::PictureImage& picture) {
  if (!params.crop_enabled) return Extent{0, 0, picture.width(), picture.height()};
  const auto& box = params.crop_rect;
  return clamp_checked({box[0], box[1], box[2], box[3]}, picture.width(), picture.height());
}

}  // namespace tintaver
