// The pipeline's input for a rectangle of a loaded picture: the float frame of that
// region, the picture's metering source and clip white, and where the region sits in
// the picture.
#pragma once

#include <memory>
#include <optional>

#include "film_simulation/extent.hpp"
#include "film_simulation/frame.hpp"
#include "look/develop_state.hpp"
#include "raw/raw_processing.hpp"

namespace tintaver {

struct RenderInput {
  film_simulation::StageOutput frame;
  std::shared_ptr<const film_simulation::ImageFrame> metering;
  std::uint32_t full_width = 0, full_height = 0;
  std::uint32_t x = 0, y = 0;
  raw_processing::ClipWhite clip_white;
  std::uint64_t picture = 0;  // the identity of the picture the frame was cut from
};

// One remembered answer; a request for the same region is served from it.
struct RenderInputCache {
  std::optional<Extent> region;
  RenderInput answer;
};

// The input for a region of a picture, made afresh: one copy of the region's samples,
// made by the threads of the row pool.
RenderInput input_frame_of(const raw_processing::PictureImage& picture, const Extent& region);
// The input for a region of a picture the caller lets go: a picture of the whole region
// that no one else holds gives its samples over without a copy, any other as
// input_frame_of makes it. The holder is empty afterwards.
RenderInput input_frame_taking(raw_processing::SharedPicture& picture, const Extent& region);
// The input for a region, served from the cache when it holds that region.
RenderInput input_frame_from_decoded(const raw_processing::PictureImage& picture, const Extent& region,
                                     RenderInputCache& cache);

// The part of the picture a render of these values covers: the frame box when it is
// set, clamped to the picture, else the whole picture.
Extent render_region(const look::ModuleState& params, const raw_processing::PictureImage& picture);

}  // namespace tintaver
