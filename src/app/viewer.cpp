/*
 * Draws a picture into the current Dear ImGui window and turns wheel, key and mouse input into a
 * zoom and a pan. show_view does a frame's work: it measures the area, builds a ViewGeometry, lets
 * the input functions change ViewState, then derives the picture's rectangle from the result and
 * paints it. ViewState carries zoom, fit and pan between frames and also takes outputs such as the
 * visible part. Zoom is in screen points per picture pixel and pan in picture pixels, so pan times
 * scale gives points. While `fit` is set, the scale comes from fit_scale and the picture sits
 * centred whatever the pan.
 */
#include "app/viewer.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <filesystem>

#include "app/fonts.hpp"
#include "raw/picture_paths.hpp"
#include "sidebar/kit/widgets/paint.hpp"
#include "util/float_cast.hpp"

namespace tintaver::app {
namespace {

// note_view_area and show_view both round corners this way, so the area that expected_scale fits
// to is the same size as the one show_view draws in.
float round_to_32nd(float v) {
  return std::round(v * 32.0f) / 32.0f;
}

// Without a valid mouse position the result is empty: zooms then have no point to hold still, and
// a drag moves nothing.
std::optional<ImVec2> pointer_position() {
  const ImVec2 p = ImGui::GetIO().MousePos;
  if (!ImGui::IsMousePosValid(&p)) return std::nullopt;
  return p;
}

// Half open: the left and top edges count as inside, the right and bottom ones do not.
bool inside(ImVec2 p, ImVec2 a, ImVec2 b) {
  return p.x >= a.x && p.y >= a.y && p.x < b.x && p.y < b.y;
}

// Held to what the view can show: at most 3/8 of the view beyond the picture's half.
void clamp_pan(ViewState& state, const ViewGeometry& view, float s, ImVec2 picture) {
  // At fit the pan has no effect, and the negated test also turns away a NaN scale before the
  // divisions by s.
  if (state.fit || !(s > 0)) return;
  // The limit is worked out in points and divided by s, as pan is in picture pixels. For a view
  // 800 points wide and a 4000-pixel picture at s = 0.5 it is (300 + 1000) / 0.5 = 2600 pixels.
  // The picture's edge then lies 300 points past the view's centre, which leaves 100 points of
  // picture in view.
  const float lx = (0.375f * (view.max.x - view.min.x) + s * picture.x / 2) / s;
  const float ly = (0.375f * (view.max.y - view.min.y) + s * picture.y / 2) / s;
  state.pan = ImVec2(std::clamp(state.pan.x, -lx, lx), std::clamp(state.pan.y, -ly, ly));
}

void draw_zoom_readout(const ViewState& state, const ViewGeometry& view, float ppp) {
  const std::string text = zoom_readout(state.zoom, ppp);
  ImFont* font = font_family("Inter");
  const float size = 12.0f;
  const ImVec2 t = font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.c_str());
  ImDrawList* list = ImGui::GetWindowDrawList();
  // The box is 8 points larger than the text each way, for 4 points of padding on every side, and
  // ends 8 points short of the view's bottom right corner.
  const ImVec2 a(view.max.x - t.x - 16, view.max.y - t.y - 16), b(view.max.x - 8, view.max.y - 8);
  list->AddRectFilled(a, b, IM_COL32(0, 0, 0, 140), 3.0f);
  list->AddText(font, size, ImVec2(a.x + 4, a.y + 4), IM_COL32(200, 200, 200, 200), text.c_str());
}

}  // namespace

const char* drop_overlay_text(const std::vector<std::string>& hovered) {
  for (const std::string& p : hovered) {
    // With an error code, a path that cannot be examined counts as no folder instead of throwing.
    // One fitting path is enough, and an empty list falls through to the refusal.
    std::error_code ec;
    const std::filesystem::path path(p);
    if (std::filesystem::is_directory(path, ec) || is_raw_file(path) || is_still_image(path))
      return "Drop to open";
  }
  return "Not a supported RAW file";
}

void draw_drop_overlay(const std::vector<std::string>& hovered) {
  using namespace sidebar::paint;
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  const ImRect area(viewport->WorkPos, ImVec2(viewport->WorkPos.x + viewport->WorkSize.x,
                                              viewport->WorkPos.y + viewport->WorkSize.y));
  // The foreground list is drawn after all windows, so the overlay covers them whichever window is
  // current.
  ImDrawList* list = ImGui::GetForegroundDrawList();
  fill_rect(list, area, Corners{}, argb(180, 0, 0, 0));
  const ImRect inset(ImVec2(area.Min.x + 20, area.Min.y + 20), ImVec2(area.Max.x - 20, area.Max.y - 20));
  stroke_rect(list, inset, Corners::all(10), argb(255, 100, 150, 255), 3.0f, Stroke::Inside);
  const char* text = drop_overlay_text(hovered);
  ImFont* font = font_family("Inter");
  const ImVec2 size = font->CalcTextSizeA(32.0f, FLT_MAX, 0.0f, text);
  list->AddText(font, 32.0f, ImVec2(area.GetCenter().x - size.x / 2, area.GetCenter().y - size.y / 2),
                IM_COL32(255, 255, 255, 255), text);
}

float fit_scale(ImVec2 view, float width, float height, float border) {
  // The surround lies on both sides of each axis, hence the 2. A 6000 x 4000 picture with a border
  // of 0.1 needs 6800 x 4800 pixels, so a 1360 x 960 view gives a scale of 0.2. The floor of 1 on
  // each side keeps the divisions below finite.
  const float b = 2.0f * border * std::min(width, height);
  const float w = std::max(width + b, 1.0f), h = std::max(height + b, 1.0f);
  return std::min(view.x / w, view.y / h);
}

float expected_scale(const ViewState& state, float width, float height) {
  // Stays 0 at fit until an area has been noted, and the return passes that on as "not known yet".
  // A fixed zoom goes before both fit and the stored zoom.
  float s = state.fit ? 0.0f : state.zoom;
  if (state.fixed_zoom)
    s = *state.fixed_zoom;
  else if (state.fit && state.area.x > 0 && state.area.y > 0)
    s = fit_scale(state.area, width, height, state.iso_border);
  return s > 0 ? s * state.pixels_per_point : 0.0f;
}

void note_view_area(ViewState& state, float pixels_per_point, float iso_border) {
  // Reads the layout cursor, so it has to run before an item is placed in the window; afterwards
  // the cursor has moved on and the area would come out wrong.
  const ImVec2 a = ImGui::GetCursorScreenPos();
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const float x0 = round_to_32nd(a.x), y0 = round_to_32nd(a.y);
  const float x1 = round_to_32nd(a.x + avail.x), y1 = round_to_32nd(a.y + avail.y);
  state.area = ImVec2(std::max(x1 - x0, 0.0f), std::max(y1 - y0, 0.0f));
  state.pixels_per_point = pixels_per_point;
  state.iso_border = iso_border;
}

std::string zoom_readout(float zoom, float pixels_per_point) {
  // A zoom of 0.5 at 2 device pixels a point is 100%. 99.95 is within 0.1 of a whole number and
  // reads "100%", while 66.66 is not and reads "66.7%".
  const double percent = double(zoom) * double(pixels_per_point) * 100.0;
  const double whole = std::round(percent);
  if (std::fabs(percent - whole) < 0.1) return fmt::format("{}%", static_cast<long long>(whole));
  return fmt::format("{:.1f}%", percent);
}

// Because pan is in picture pixels, changing the scale alone keeps the same picture point at the
// view's centre.
ImVec2 ViewGeometry::picture_centre(const ViewState& state, float scale) const {
  const ImVec2 c = centre();
  if (state.fit) return c;
  return ImVec2(c.x + state.pan.x * scale, c.y + state.pan.y * scale);
}

void zoom_about(ViewState& state, const ViewGeometry& view, float z, std::optional<ImVec2> pointer) {
  // The old scale and centre must be read before `fit`, `zoom` and `pan` change below, as they say
  // which picture point is under the pointer now.
  const float s = state.fit ? view.fit : state.zoom;
  const ImVec2 c = view.picture_centre(state, s), v = view.centre();
  if (pointer && s > 0) {
    // The point under the pointer is (pointer - c) / s pixels from the picture's centre, and the
    // new pan puts it back there at scale z. With the view's centre at 400, the pointer at 500, no
    // pan, s = 1 and z = 2, pan becomes 50 - 100 = -50. The picture's centre moves to 300, and the
    // point 100 pixels right of it lands at 300 + 200 = 500. z must not be 0; the callers clamp it
    // to kMinZoom or more.
    state.pan = ImVec2((pointer->x - v.x) / z - (pointer->x - c.x) / s,
                       (pointer->y - v.y) / z - (pointer->y - c.y) / s);
  } else if (state.fit) {
    state.pan = ImVec2(0, 0);
  }
  state.zoom = z;
  state.fit = false;
}

void wheel_zoom(ViewState& state, const ViewGeometry& view, float delta, std::optional<ImVec2> pointer) {
  if (delta == 0) return;
  const float s = state.fit ? view.fit : state.zoom;
  // A delta of 20 gives a step of 1.1. Zooming out divides by the step where zooming in
  // multiplies, so equal turns back and forth return to the same scale, short of the clamp.
  const float step = 1.0f + std::fabs(delta) / 200.0f;
  const float z = std::clamp(delta > 0 ? s * step : s / step, kMinZoom, kMaxZoom);
  zoom_about(state, view, z, pointer);
  // Runs after zoom_about because it must undo the pan and the cleared `fit` set there. Turning
  // the wheel down while fitted therefore stays fitted.
  if (z <= view.fit) fit_view(state);
}

void key_zoom(ViewState& state, const ViewGeometry& view, bool zoom_in, bool zoom_out,
              std::optional<ImVec2> pointer) {
  const float s = state.fit ? view.fit : state.zoom;
  float z = 0;
  // Zooming in wins when both keys are pressed. The factors 3/2 and 2/3 undo each other: 0.5 goes
  // to 0.75 and back to 0.5.
  if (zoom_in)
    z = s * 1.5f;
  else if (zoom_out && !state.fit)
    z = state.zoom * (2.0f / 3.0f);
  else
    return;
  z = std::clamp(z, kMinZoom, kMaxZoom);
  if (z > view.fit) {
    // Keys work without the pointer over the view, so a pointer outside it is dropped and the zoom
    // holds the view's centre instead.
    zoom_about(state, view, z, pointer && inside(*pointer, view.min, view.max) ? pointer : std::nullopt);
  } else {
    fit_view(state);
  }
}

void actual_pixels(ViewState& state, float pixels_per_point) {
  state.fit = false;
  // Zoom counts points, so at 2 device pixels a point one device pixel per picture pixel is 0.5.
  // The floor avoids a division by zero. The pan is left as it is, and view_gestures sets it
  // afterwards when there is a pointer.
  state.zoom = 1.0f / std::max(pixels_per_point, FLT_MIN);
}

void fit_view(ViewState& state) {
  state.fit = true;
  // Clearing the pan lets a later step out of fit without a pointer start from a centred picture.
  state.pan = ImVec2(0, 0);
}

float fade_progress(look::Fade fade, std::chrono::steady_clock::duration elapsed) {
  // Progress is linear in time: after 125 ms a smooth fade is at 0.5 and a slow one at 0.125.
  const float ms = std::chrono::duration<float, std::milli>(elapsed).count();
  switch (fade) {
    case look::Fade::Smooth:
      return std::clamp(ms / 250.0f, 0.0f, 1.0f);
    case look::Fade::Slow:
      return std::clamp(ms / 1000.0f, 0.0f, 1.0f);
    default:
      return 1.0f;
  }
}

namespace {

// The double click that fits or shows actual pixels, and the drag that pans.
void view_gestures(ViewState& state, const ViewGeometry& view, const ViewInputs& in, bool hovered,
                   const std::optional<ImVec2>& pointer) {
  if (hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
    if (!state.fit) {
      fit_view(state);
    } else {
      const float f = view.fit;
      const ImVec2 c = view.centre();
      actual_pixels(state, in.pixels_per_point);
      // The same sum as in zoom_about, with the picture's centre equal to the view's because the
      // picture was fitted. With the pointer 100 points right of the centre, a fit of 0.25 and a
      // zoom of 1, pan.x is 100 - 400 = -300.
      if (pointer)
        state.pan = ImVec2((pointer->x - c.x) / state.zoom - (pointer->x - c.x) / f,
                           (pointer->y - c.y) / state.zoom - (pointer->y - c.y) / f);
    }
  }
  // IsItemActive asks about the last item placed, which must still be show_view's invisible
  // button. It stays active while the mouse button is held, so a drag can go on outside the view.
  if (ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left)) {
    if (!state.dragging) {
      state.dragging = true;
      state.drag_origin = pointer;
      state.pan_at_drag = state.pan;
    }
    const float s = state.fit ? view.fit : state.zoom;
    // The pan is taken from the start of the drag each frame, not added up, so holding it in
    // clamp_pan loses no movement. At a scale of 0.5 a move of 100 points pans by 200 pixels. A
    // fitted picture stays put.
    if (state.drag_origin && pointer && !state.fit)
      state.pan = ImVec2(state.pan_at_drag.x + (pointer->x - state.drag_origin->x) / s,
                         state.pan_at_drag.y + (pointer->y - state.drag_origin->y) / s);
  } else if (state.dragging) {
    state.dragging = false;
    state.drag_origin.reset();
  }
}

// The part of the picture at p0-p1 inside the draw list's clip, in 0..1 picture
// coordinates.
void note_visible_part(ViewState& state, ImVec2 p0, ImVec2 p1) {
  // An empty rectangle would divide by zero in `norm`, so the values of the last frame are kept.
  if (!(p1.x > p0.x && p1.y > p0.y)) return;
  const ImVec2 clip0 = ImGui::GetWindowDrawList()->GetClipRectMin(),
               clip1 = ImGui::GetWindowDrawList()->GetClipRectMax();
  const ImVec2 i0(std::max(p0.x, clip0.x), std::max(p0.y, clip0.y)),
      i1(std::min(p1.x, clip1.x), std::min(p1.y, clip1.y));
  if (i1.x > i0.x && i1.y > i0.y) {
    const auto norm = [&](float v, float lo, float hi) {
      return std::clamp((v - lo) / (hi - lo), 0.0f, 1.0f);
    };
    // A picture from x = -200 to 800 under a clip from 0 to 600 is visible from 0.2 to 0.8.
    state.visible_min = ImVec2(norm(i0.x, p0.x, p1.x), norm(i0.y, p0.y, p1.y));
    state.visible_max = ImVec2(norm(i1.x, p0.x, p1.x), norm(i1.y, p0.y, p1.y));
  } else {
    // With nothing in view, the whole picture is reported instead of an empty range.
    state.visible_min = ImVec2(0, 0);
    state.visible_max = ImVec2(1, 1);
  }
}

// Where the display lies in the picture's place p0-p1 around c: there, or centred in
// it at its own aspect.
std::pair<ImVec2, ImVec2> display_place(const ViewInputs& in, ImVec2 p0, ImVec2 p1, ImVec2 c, float W,
                                        float H) {
  const float da = float(in.display->size[0]) / float(std::max(in.display->size[1], 1u)), pa = W / H;
  // Small differences from whole-pixel sizes are let pass: a 1500 x 1000 display (1.5) of a 6016 x
  // 4000 picture (1.504) takes the picture's place exactly.
  if (std::fabs(da - pa) <= 0.01f) return {p0, p1};
  const float tw = da <= pa ? (p1.x - p0.x) : da * (p1.y - p0.y);
  const float th = da <= pa ? (p1.x - p0.x) / da : (p1.y - p0.y);
  return {ImVec2(c.x - tw / 2, c.y - th / 2), ImVec2(c.x + tw / 2, c.y + th / 2)};
}

// The display's rectangle when it paints every pixel of it opaquely over nothing it
// blends with: alone at full strength, whole inside the list's clip.
std::optional<std::pair<ImVec2, ImVec2>> opaque_display(const ViewInputs& in, ImVec2 t0, ImVec2 t1) {
  // show_view leaves the resulting rectangle out of the area's fill, so each condition here stands
  // for a case where the fill would show through: no tiles, a display not marked opaque, or a
  // running fade.
  if (!in.display || in.display->tiles.empty() || !in.display->opaque || in.previous ||
      in.display_alpha != 255)
    return std::nullopt;
  const ImDrawList* list = ImGui::GetWindowDrawList();
  const ImVec2 clip0 = list->GetClipRectMin(), clip1 = list->GetClipRectMax();
  // The list's clip would cut off a display reaching past it, and the cut part would get neither
  // picture nor fill. Such a display gives none, and the fill covers the whole window.
  if (!(t1.x > t0.x && t1.y > t0.y) || t0.x < clip0.x || t0.y < clip0.y || t1.x > clip1.x || t1.y > clip1.y)
    return std::nullopt;
  return std::pair{t0, t1};
}

// The area's fill over the whole window, leaving out `hole` (which the picture paints).
void paint_fill(ImU32 fill, const std::optional<std::pair<ImVec2, ImVec2>>& hole) {
  ImDrawList* list = ImGui::GetWindowDrawList();
  const ImVec2 a = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
  const ImVec2 b(a.x + size.x, a.y + size.y);
  // Within the viewport's clip, as the window's own background is.
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  // `false` replaces the current clip instead of narrowing it, so the fill reaches the window's
  // edges and not just its content. The pop below must come before the picture is drawn, which
  // belongs under the content clip.
  list->PushClipRect(viewport->Pos,
                     ImVec2(viewport->Pos.x + viewport->Size.x, viewport->Pos.y + viewport->Size.y), false);
  if (!hole)
    list->AddRectFilled(a, b, fill);
  else
    for (const auto& [r0, r1] : rects_around(a, b, hole->first, hole->second))
      list->AddRectFilled(r0, r1, fill);
  list->PopClipRect();
}

// The display (over the fading one), the patches and the overlay at t0-t1, the
// display's place in the picture's place p0-p1.
void paint_picture(ImDrawList* list, const ViewInputs& in, ImVec2 p0, ImVec2 p1, ImVec2 t0, ImVec2 t1) {
  // The window blends premultiplied colours, so the display fades in under a tint
  // whose colour is scaled by its alpha: a straight white at that alpha would add the
  // whole picture over the one it replaces and brighten the view while it fades.
  const std::uint8_t a = in.display_alpha;
  // At an alpha of 128 the display adds about half its colour and the blend keeps the other half
  // of what lies beneath, so equal pictures keep their brightness through the fade.
  const ImU32 tint = IM_COL32(a, a, a, a);
  if (in.previous)
    paint_texture_tiles(list, in.previous->tiles, t0, t1, ImVec2(0, 0), ImVec2(1, 1),
                        IM_COL32(255, 255, 255, 255));
  // `display` is read without a check: show_view calls this only when there is one with tiles.
  if (a > 0) paint_texture_tiles(list, in.display->tiles, t0, t1, ImVec2(0, 0), ImVec2(1, 1), tint);
  for (const PatchPaint& patch : in.patches) {
    const PatchPlace& at = patch.place;
    // A patch is placed by fractions of the picture's place p0-p1, not the display's t0-t1: with
    // p0.x = 100 and p1.x = 500, 0.25 lands at 200. Patches share the display's tint and so fade
    // in with it, and a later one covers an earlier one.
    const ImVec2 s0(p0.x + (p1.x - p0.x) * at.at_min.x, p0.y + (p1.y - p0.y) * at.at_min.y);
    const ImVec2 s1(p0.x + (p1.x - p0.x) * at.at_max.x, p0.y + (p1.y - p0.y) * at.at_max.y);
    paint_texture_tiles(list, patch.texture->tiles, s0, s1, at.uv_min, at.uv_max, tint);
  }
  // Drawn last and with a full tint, so the overlay lies over the patches and does not fade with
  // the display.
  if (in.overlay)
    paint_texture_tiles(list, in.overlay->tiles, t0, t1, ImVec2(0, 0), ImVec2(1, 1),
                        IM_COL32(255, 255, 255, 255));
}

}  // namespace

std::vector<std::pair<ImVec2, ImVec2>> rects_around(ImVec2 a, ImVec2 b, ImVec2 h0, ImVec2 h1) {
  std::vector<std::pair<ImVec2, ImVec2>> out;
  const auto add = [&](ImVec2 r0, ImVec2 r1) {
    // Drops empty strips, so a hole that touches an edge of the outer rectangle gives fewer than
    // four.
    if (r1.x > r0.x && r1.y > r0.y) out.push_back({r0, r1});
  };
  // The first two strips take the full width and the side ones only the hole's height, so corners
  // are not painted twice. For (0,0)-(100,80) with a hole (20,10)-(70,60) the areas are 1000,
  // 2000, 1000 and 1500, which with the hole's 2500 make 8000.
  add(a, ImVec2(b.x, h0.y));
  add(ImVec2(a.x, h1.y), b);
  add(ImVec2(a.x, h0.y), ImVec2(h0.x, h1.y));
  add(ImVec2(h1.x, h0.y), ImVec2(b.x, h1.y));
  return out;
}

int central_margin(float main_area_margin) {
  return saturating_cast<std::int8_t>(main_area_margin);
}

void show_view(ViewState& state, const ViewInputs& in) {
  note_view_area(state, in.pixels_per_point, in.iso_border);
  ImVec2 a = ImGui::GetCursorScreenPos();
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  ImVec2 b(a.x + avail.x, a.y + avail.y);
  a = ImVec2(round_to_32nd(a.x), round_to_32nd(a.y));
  b = ImVec2(round_to_32nd(b.x), round_to_32nd(b.y));
  // Cleared before the early return, so a frame without room for the picture does not keep the
  // last frame's rectangle.
  state.opaque_area.reset();
  // Dear ImGui does not accept an invisible button of zero size. The fill is still painted, as it
  // stands in for the window's own background.
  if (!(b.x > a.x) || !(b.y > a.y)) {
    if (in.fill) paint_fill(*in.fill, std::nullopt);
    return;
  }
  // Claims the area as one item; the hover test below and the active test in view_gestures both
  // refer to it.
  ImGui::InvisibleButton("view", ImVec2(b.x - a.x, b.y - a.y));
  const bool hovered = ImGui::IsItemHovered();

  const float W = std::max(in.picture_size[0], 1.0f), H = std::max(in.picture_size[1], 1.0f);
  ViewGeometry view{a, b, fit_scale(ImVec2(b.x - a.x, b.y - a.y), W, H, in.iso_border)};
  // Set before the input, so that it works from the right scale, and again after it, so that
  // wheel, keys and double clicks cannot change the zoom. The pan they set remains.
  if (state.fixed_zoom) {
    state.zoom = *state.fixed_zoom;
    state.fit = false;
  }
  // A zoom of 0 or less stands for none chosen yet and starts at one and a half times the fit
  // scale.
  if (!state.fit && state.zoom <= 0) state.zoom = std::clamp(1.5f * view.fit, kMinZoom, kMaxZoom);

  const ImGuiIO& io = ImGui::GetIO();
  const std::optional<ImVec2> pointer = pointer_position();
  // A wheel value of 1 becomes a delta of 20, which wheel_zoom turns into a step of 1.1.
  if (in.wheel && hovered && io.MouseWheel != 0) wheel_zoom(state, view, io.MouseWheel * 20.0f, pointer);
  // Ctrl and Super are left to shortcuts such as Ctrl+Z. `false` turns key repeat off, so a held
  // key zooms once.
  if (in.keyboard_free && in.keys && !io.KeyCtrl && !io.KeySuper)
    key_zoom(state, view, ImGui::IsKeyPressed('Z', false), ImGui::IsKeyPressed('X', false), pointer);
  if (in.gestures) view_gestures(state, view, in, hovered, pointer);
  if (state.fixed_zoom) {
    state.zoom = *state.fixed_zoom;
    state.fit = false;
  }

  const float s = state.fit ? view.fit : state.zoom;
  state.view_scale = s * in.pixels_per_point;
  // Comes after all input and before the centre is taken, so neither a zoom nor a drag can draw
  // the picture beyond the limit.
  clamp_pan(state, view, s, ImVec2(W, H));
  const ImVec2 c = view.picture_centre(state, s);
  // The picture starts on a whole device pixel, so that at one device pixel a picture
  // pixel each texel lands on one pixel of the screen.
  const float ppp = std::max(in.pixels_per_point, FLT_MIN);
  // At 2 device pixels a point, a corner at 10.3 is 20.6 device pixels, rounds to 21 and becomes
  // 10.5. p1 is built from the rounded p0, so the size stays W x H times s.
  const ImVec2 p0(std::round((c.x - W * s / 2) * ppp) / ppp, std::round((c.y - H * s / 2) * ppp) / ppp);
  const ImVec2 p1(p0.x + W * s, p0.y + H * s);
  state.picture_min = p0;
  state.picture_max = p1;
  note_visible_part(state, p0, p1);

  ImDrawList* list = ImGui::GetWindowDrawList();
  const bool shown = in.display && !in.display->tiles.empty();
  const auto [t0, t1] = shown ? display_place(in, p0, p1, c, W, H) : std::pair{p0, p1};
  state.opaque_area = shown ? opaque_display(in, t0, t1) : std::nullopt;
  // Later shapes cover earlier ones in a draw list, so the order has to be fill, white surround,
  // picture, readout.
  if (in.fill) paint_fill(*in.fill, state.opaque_area);
  // The fraction is of the shorter side in picture pixels, turned into points by s: 0.1 of a 6000
  // x 4000 picture at 0.2 is 80 points. fit_scale leaves room for the same width.
  const float border = in.iso_border * std::min(W, H) * s;
  if (border > 0)
    list->AddRectFilled(ImVec2(p0.x - border, p0.y - border), ImVec2(p1.x + border, p1.y + border),
                        IM_COL32(255, 255, 255, 255));
  if (shown) paint_picture(list, in, p0, p1, t0, t1);
  if (!state.fit) draw_zoom_readout(state, view, in.pixels_per_point);
}

}  // namespace tintaver::app
