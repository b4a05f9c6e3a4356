// The crop editor: a mode of the viewer in which the whole frame is shown and the crop
// rectangle is drawn or adjusted on the picture, held to an aspect ratio when one is
// chosen. Rectangles are fractions of the full picture (x, y, w, h in 0..1).
#pragma once

#include <imgui.h>

#include <array>
#include <cstdint>
#include <optional>

#include "look/params.hpp"

namespace tintaver::app {

using CropRect = std::array<float, 4>;  // x, y, w, h
inline constexpr CropRect kWholeFrame{0.0f, 0.0f, 1.0f, 1.0f};
inline constexpr float kCropMinSide = 0.005f;
inline constexpr float kCropMinArea = 0.01f;
inline constexpr float kHandleReach = 12.0f;  // points

// The crop setting the renders apply: on or off, and its rectangle.
struct CropSetting {
  bool on = false;
  CropRect rect = kWholeFrame;
  bool operator==(const CropSetting&) const = default;
};

struct CropEditor {
  bool editing = false, placing = false;
  CropRect rect{0, 0, 0, 0};
  std::optional<CropSetting> saved;
  std::optional<ImVec2> place_anchor;
  bool drag_active = false;
  std::optional<std::uint8_t> handle;  // 0-3 corners, 4-7 edge middles, 8 inside
  std::optional<ImVec2> grab;
  CropRect rect_at_drag{0, 0, 0, 0};
};

// The ratio w / h the normalised rectangle must keep, or none for a free crop (also a
// custom ratio with a side that is not positive).
std::optional<float> crop_aspect(const look::CropRatioParams& ratio, float picture_w, float picture_h);

// The handle under the pointer of a rectangle shown on the picture rectangle
// `p0`-`p1` on screen, or none.
std::optional<std::uint8_t> crop_handle_at(const CropRect& rect, ImVec2 p0, ImVec2 p1, ImVec2 pointer);

// The rectangle being placed from `anchor` to the pointer `n` (both in 0..1).
CropRect placed_rect(ImVec2 anchor, ImVec2 n, std::optional<float> aspect);

// Takes hold of the rectangle at `p` (0..1): a handle, or a new rectangle outside any.
void start_crop_drag(CropEditor& editor, std::optional<std::uint8_t> handle, ImVec2 p);
// The rectangle while the drag's pointer is at `p` (0..1); every edge stays in 0..1 and
// both sides at least 0.005.
CropRect dragged_rect(const CropEditor& editor, ImVec2 p, std::optional<float> aspect);

// The rectangle refitted to `aspect` about its centre and kept inside the picture.
CropRect refit_rect(const CropRect& rect, float aspect);

// The aspect presets the A key steps through, and the F key's flip between free and square.
look::AspectRatioPreset next_aspect_preset(look::AspectRatioPreset preset);
look::AspectRatioPreset flipped_aspect_preset(look::AspectRatioPreset preset);

}  // namespace tintaver::app
