// Region-of-interest arithmetic: pixel rectangles, their clamping, growth by the
// stages' margins, alignment to the stages' grids, tiling, and the decision to
// render the whole frame instead.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tintaver::film_data {
struct Profile;
}

namespace tintaver::film_simulation {
class StageSettings;
}

namespace tintaver {

// A u32 pixel rectangle, origin at the top-left.
struct Extent {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const Extent&) const = default;
};

std::string to_string(const Extent& e);  // "Extent { x: .., y: .., width: .., height: .. }"

// A rectangle as fractions of a frame's width and height.
struct FractionRect {
  float x = 0, y = 0, width = 1, height = 1;
};

// What every stage's margin and grid receive.
struct RoiContext {
  std::shared_ptr<const film_data::Profile> film;
  float um_per_px = 0;
  std::uint32_t long_side = 0;
  bool full_resolution = false;
};

// The rectangle a partial render covers.
struct RenderRegion {
  Extent render;
  Extent requested;
  Extent frame;
  std::uint32_t image_width = 0;
  std::uint32_t image_height = 0;
  bool operator==(const RenderRegion&) const = default;
};

// The command line's request (--roi with --roi-margin and a grid).
struct RoiRequest {
  std::uint32_t x = 0, y = 0, width = 0, height = 0, margin = 0, grid = 1;
};

using SettingsList = std::vector<std::unique_ptr<film_simulation::StageSettings>>;

Extent clamp_checked(const FractionRect& f, std::uint32_t frame_width, std::uint32_t frame_height);
Extent clamp_roi(const Extent& e, std::uint32_t frame_width, std::uint32_t frame_height);
std::vector<Extent> tiles_covering(std::uint32_t tile, const Extent& region, const Extent& bounds);

// The summed margin (ceil, at least 0) and least common grid of a settings list.
std::uint32_t settings_margin(const SettingsList& settings, const RoiContext& ctx);
std::uint32_t settings_grid(const SettingsList& settings, const RoiContext& ctx);

std::optional<RenderRegion> roi_with_margin(const Extent& region, const Extent& frame,
                                            std::uint32_t image_width, std::uint32_t image_height,
                                            const SettingsList& settings, const RoiContext& ctx);
// The region a viewport render covers: the crop's frame, or the viewport grown by the
// settings' margin and grid under `ctx` (the scale the simulated film frame gives; none
// without a profile or an optical record, and then the whole frame renders).
RenderRegion clamp_extent(const std::optional<FractionRect>& crop,
                          const std::optional<FractionRect>& viewport, const std::optional<RoiContext>& ctx,
                          const SettingsList& settings, std::uint32_t image_width,
                          std::uint32_t image_height);
// The rectangle a command-line request renders: clamped into the frame, grown by its
// margin and aligned to its grid, never declined.
Extent grown_extent(const RoiRequest& request, std::uint32_t frame_width, std::uint32_t frame_height);
std::string describe_roi(const RoiRequest& request, std::uint32_t frame_width, std::uint32_t frame_height);

}  // namespace tintaver
