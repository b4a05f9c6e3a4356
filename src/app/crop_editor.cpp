/*
 * Works out crop rectangles from pointer positions and aspect ratios, with no drawing and no state
 * beyond the CropEditor passed in. Rectangles are x, y, width and height as fractions of the
 * picture, so an aspect here is a ratio of fractions that already includes the picture's shape. A
 * drag goes from crop_handle_at, which names the handle, through start_crop_drag, which stores the
 * grab point and the starting rectangle, to dragged_rect, which derives the present rectangle from
 * those two. Handles 0 to 3 are corners, 4 to 7 edges, and 8 is the inside.
 */
#include "app/crop_editor.hpp"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace tintaver::app {
namespace {

using look::AspectRatioPreset;

// Gives the exact point of the handle, so that a corner or edge comes to the pointer even when it
// was grabbed slightly beside it. An edge borrows the pointer's other coordinate, and the inside
// uses the pointer itself and so moves without a jump.
ImVec2 handle_point(const CropRect& r, std::uint8_t handle, ImVec2 p) {
  const float x = r[0], y = r[1], w = r[2], h = r[3];
  switch (handle) {
    case 0:
      return {x, y};
    case 1:
      return {x + w, y};
    case 2:
      return {x, y + h};
    case 3:
      return {x + w, y + h};
    case 4:
      return {p.x, y};
    case 5:
      return {p.x, y + h};
    case 6:
      return {x, p.y};
    case 7:
      return {x + w, p.y};
    default:
      return p;
  }
}

// A span of `size` about `centre`, kept inside 0..1 by moving it.
std::pair<float, float> centred_span(float lo, float hi, float size) {
  // `size` may be at most 1. From 0.1 to 0.3 with size 0.6 the centre is 0.2, which gives -0.1 to
  // 0.5, moved to 0 to 0.6.
  const float c = (lo + hi) / 2;
  lo = c - size / 2;
  hi = c + size / 2;
  if (lo < 0) {
    hi = size;
    lo = 0;
  }
  if (hi > 1) {
    lo -= hi - 1;
    hi = 1;
  }
  return {std::max(lo, 0.0f), hi};
}

}  // namespace

std::optional<float> crop_aspect(const look::CropRatioParams& ratio, float picture_w, float picture_h) {
  float w = 0, h = 0;
  switch (ratio.aspect_preset) {
    case AspectRatioPreset::Free:
      return std::nullopt;
    case AspectRatioPreset::Square:
      w = h = 1;
      break;
    case AspectRatioPreset::Ratio4x3:
      w = 4, h = 3;
      break;
    case AspectRatioPreset::Ratio3x2:
      w = 3, h = 2;
      break;
    case AspectRatioPreset::Ratio16x9:
      w = 16, h = 9;
      break;
    case AspectRatioPreset::Ratio5x4:
      w = 5, h = 4;
      break;
    case AspectRatioPreset::Custom:
      if (!(ratio.custom_ratio_w > 0) || !(ratio.custom_ratio_h > 0)) return std::nullopt;
      w = ratio.custom_ratio_w, h = ratio.custom_ratio_h;
      break;
  }
  if (!(picture_w > 0) || !(picture_h > 0)) return std::nullopt;
  const float r = ratio.ratio_landscape ? w / h : h / w;
  // Turns a pixel ratio into one of fractions: 3:2 on a 6000 by 4000 picture is 1.5 * 4000 / 6000
  // = 1, the shape of the whole frame.
  return r * picture_h / picture_w;
}

std::optional<std::uint8_t> crop_handle_at(const CropRect& r, ImVec2 p0, ImVec2 p1, ImVec2 pointer) {
  const float pw = p1.x - p0.x, ph = p1.y - p0.y;
  const float left = p0.x + r[0] * pw, right = p0.x + (r[0] + r[2]) * pw;
  const float top = p0.y + r[1] * ph, bottom = p0.y + (r[1] + r[3]) * ph;
  const float mx = p0.x + (r[0] + r[2] / 2) * pw, my = p0.y + (r[1] + r[3] / 2) * ph;
  const ImVec2 points[8] = {{left, top}, {right, top}, {left, bottom}, {right, bottom},
                            {mx, top},   {mx, bottom}, {left, my},     {right, my}};
  // The first handle within reach wins, so where the handles of a small rectangle overlap, corners
  // come before edges and edges before the inside.
  for (std::uint8_t i = 0; i < 8; ++i)
    if (std::hypot(pointer.x - points[i].x, pointer.y - points[i].y) <= kHandleReach) return i;
  if (left <= pointer.x && pointer.x <= right && top <= pointer.y && pointer.y <= bottom) return 8;
  return std::nullopt;
}

CropRect placed_rect(ImVec2 anchor, ImVec2 n, std::optional<float> aspect) {
  n = ImVec2(std::clamp(n.x, 0.0f, 1.0f), std::clamp(n.y, 0.0f, 1.0f));
  // The least size keeps the ratio below from dividing by zero when the pointer is on the anchor.
  float w = std::max(std::fabs(n.x - anchor.x), 0.001f), h = std::max(std::fabs(n.y - anchor.y), 0.001f);
  if (aspect && std::fabs(w / h - *aspect) > 0.001f) {
    // The shorter side grows to fit: 0.4 by 0.2 at aspect 1 becomes 0.4 by 0.4.
    if (w / h > *aspect)
      h = w / *aspect;
    else
      w = h * *aspect;
  }
  const auto origin = [](float a, float v, float size) {
    const float o = a > v ? a - size : std::min(a, v);
    return std::clamp(o, 0.0f, std::max(1.0f - size, 0.0f));
  };
  return {origin(anchor.x, n.x, w), origin(anchor.y, n.y, h), w, h};
}

void start_crop_drag(CropEditor& editor, std::optional<std::uint8_t> handle, ImVec2 p) {
  p = ImVec2(std::clamp(p.x, 0.0f, 1.0f), std::clamp(p.y, 0.0f, 1.0f));
  if (!handle) {
    // A new rectangle starts at the least size and is pulled by its bottom right corner, handle 3.
    editor.rect = {p.x, p.y, kCropMinSide, kCropMinSide};
    editor.handle = 3;
    editor.grab = p;
  } else {
    editor.handle = handle;
    editor.grab = handle_point(editor.rect, *handle, p);
  }
  editor.drag_active = true;
  editor.rect_at_drag = editor.rect;
}

CropRect dragged_rect(const CropEditor& editor, ImVec2 p, std::optional<float> aspect) {
  if (!editor.handle || !editor.grab) return editor.rect;
  const std::uint8_t handle = *editor.handle;
  p = ImVec2(std::clamp(p.x, 0.0f, 1.0f), std::clamp(p.y, 0.0f, 1.0f));
  const float dx = p.x - editor.grab->x, dy = p.y - editor.grab->y;
  constexpr float m = kCropMinSide;
  // The start rectangle is first brought inside the picture at the least size, so that
  // every clamp below has a range (a new rectangle begun at the far edges reaches past it).
  const float w0 = std::clamp(editor.rect_at_drag[2], m, 1.0f),
              h0 = std::clamp(editor.rect_at_drag[3], m, 1.0f);
  float L = std::clamp(editor.rect_at_drag[0], 0.0f, 1.0f - w0),
        T = std::clamp(editor.rect_at_drag[1], 0.0f, 1.0f - h0);
  float R = L + w0, B = T + h0;
  // Moving keeps the size and stops at the picture's edges.
  if (handle == 8) return {std::clamp(L + dx, 0.0f, 1.0f - w0), std::clamp(T + dy, 0.0f, 1.0f - h0), w0, h0};
  const bool left = handle == 0 || handle == 2 || handle == 6,
             right = handle == 1 || handle == 3 || handle == 7;
  const bool top = handle == 0 || handle == 1 || handle == 4,
             bottom = handle == 2 || handle == 3 || handle == 5;
  // The dragged side stops at the least size before the opposite side, so the rectangle cannot
  // turn over.
  if (left) L = std::clamp(L + dx, 0.0f, R - m);
  if (right) R = std::clamp(R + dx, L + m, 1.0f);
  if (top) T = std::clamp(T + dy, 0.0f, B - m);
  if (bottom) B = std::clamp(B + dy, T + m, 1.0f);
  if (aspect && *aspect > 0) {
    const float a = *aspect;
    if (handle <= 3) {
      float W, H;
      // The direction the pointer travelled further in sets the size, and the other side follows
      // from the aspect.
      if (std::fabs(dx) > std::fabs(dy)) {
        W = R - L;
        H = W / a;
      } else {
        H = B - T;
        W = a * H;
      }
      const float width_room = left ? R : 1 - L, height_room = top ? B : 1 - T;
      // One factor shrinks both sides, so the aspect holds at the border. With the fixed corner at
      // 0.2, 0.5 and a wanted 0.7 by 0.7, the room is 0.8 by 0.5, and both sides become 0.5.
      const float k = std::min(W <= width_room ? 1.0f : std::min(width_room / W, 1.0f),
                               H <= height_room ? 1.0f : height_room / H);
      W *= k;
      H *= k;
      if (left)
        L = R - W;
      else
        R = L + W;
      if (top)
        T = B - H;
      else
        B = T + H;
    } else if (handle == 4 || handle == 5) {
      // An edge sets its own dimension and the other one grows about its centre. At aspect 2 a
      // height of 0.6 wants a width of 1.2, so the width becomes 1 and the height 0.5.
      float H = B - T, W = a * H;
      if (W > 1) {
        W = 1;
        H = 1 / a;
        if (handle == 4)
          T = B - H;
        else
          B = T + H;
      }
      std::tie(L, R) = centred_span(L, R, W);
    } else {
      float W = R - L, H = W / a;
      if (H > 1) {
        H = 1;
        W = a;
        if (handle == 6)
          L = R - a;
        else
          R = L + a;
      }
      std::tie(T, B) = centred_span(T, B, H);
    }
  }
  return {L, T, R - L, B - T};
}

CropRect refit_rect(const CropRect& rect, float aspect) {
  if (!(aspect > 0) || !(rect[3] > 0)) return rect;
  float w = rect[2], h = rect[3];
  // A rectangle that already fits is returned unchanged, so repeated refits do not shift it.
  if (std::fabs(w / h - aspect) <= 0.001f) return rect;
  // The side that is too long is shortened and the centre kept: 0.8 by 0.4 at aspect 1 becomes 0.4
  // by 0.4.
  if (w / h > aspect)
    w = h * aspect;
  else
    h = w / aspect;
  w = std::min(w, 1.0f);
  h = std::min(h, 1.0f);
  const float cx = rect[0] + rect[2] / 2, cy = rect[1] + rect[3] / 2;
  return {std::clamp(cx - w / 2, 0.0f, 1.0f - w), std::clamp(cy - h / 2, 0.0f, 1.0f - h), w, h};
}

AspectRatioPreset next_aspect_preset(AspectRatioPreset preset) {
  switch (preset) {
    case AspectRatioPreset::Free:
      return AspectRatioPreset::Square;
    case AspectRatioPreset::Square:
      return AspectRatioPreset::Ratio4x3;
    case AspectRatioPreset::Ratio4x3:
      return AspectRatioPreset::Ratio3x2;
    case AspectRatioPreset::Ratio3x2:
      return AspectRatioPreset::Ratio16x9;
    case AspectRatioPreset::Ratio16x9:
      return AspectRatioPreset::Ratio5x4;
    // 5:4 ends the round. Custom is not part of it and also leads to Free.
    default:
      return AspectRatioPreset::Free;
  }
}

AspectRatioPreset flipped_aspect_preset(AspectRatioPreset preset) {
  // The preset that was left is not remembered: from 3:2 this gives Free, and then Square.
  return preset == AspectRatioPreset::Free ? AspectRatioPreset::Square : AspectRatioPreset::Free;
}

}  // namespace tintaver::app
