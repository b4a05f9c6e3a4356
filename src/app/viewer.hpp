// The viewer: the picture in the central area at a fitted or chosen zoom, panned by
// drags, zoomed by the wheel, Z, X, F, 1 and double clicks, with the white surround
// of the ISO viewing conditions and the zoom readout.
#pragma once

#include <imgui.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/gl_texture.hpp"
#include "app/view_regions.hpp"
#include "look/enums.hpp"

namespace tintaver::app {

inline constexpr float kMinZoom = 0.01f, kMaxZoom = 64.0f;

// The central area's fill under the ISO 12646 viewing conditions: a mid grey.
inline constexpr ImU32 kIsoSurround = IM_COL32(119, 119, 119, 255);

// The central area's inner margin in whole points: the setting truncated and held to
// -128..127 (NaN gives 0).
int central_margin(float main_area_margin);

struct ViewState {
  float zoom = 1.0f;  // screen points per picture pixel
  bool fit = true;    // scaled to fit and centred
  ImVec2 pan{0, 0};   // picture centre from the view centre, in picture pixels
  bool dragging = false;
  std::optional<ImVec2> drag_origin;
  ImVec2 pan_at_drag{0, 0};
  std::optional<float> fixed_zoom;  // `--zoom`
  // Outputs for the render decision: device pixels per picture pixel, and the part of
  // the picture in view in 0..1 picture coordinates.
  float view_scale = 0.0f;
  ImVec2 visible_min{0, 0}, visible_max{1, 1};
  // Where the picture was drawn this frame, in screen points.
  ImVec2 picture_min{0, 0}, picture_max{0, 0};
  // The rectangle (screen points) that this frame's picture covers with opaque pixels
  // over nothing it blends with; none while it fades, is partly hidden or may let
  // something through.
  std::optional<std::pair<ImVec2, ImVec2>> opaque_area;
  // The view's area in screen points (zero until the viewer is first laid out), the
  // device pixels a point and the surround's fraction: what a picture not drawn yet
  // will be shown at.
  ImVec2 area{0, 0};
  float pixels_per_point = 1.0f, iso_border = 0.0f;
};

// The scale at which a W x H picture with a surround of `border` (a fraction of its
// shorter side on every edge) fits the view.
float fit_scale(ImVec2 view, float width, float height, float border);

// Device pixels per picture pixel that a `width` x `height` picture is shown at: the
// fixed zoom, the scale fitting the view's area at fit, else the zoom; 0 while neither
// the area nor a zoom is known.
float expected_scale(const ViewState& state, float width, float height);

// Notes the current window's available area as the view's area, with the device pixels
// a point and the surround: the viewer's layout, also on frames that draw no picture.
void note_view_area(ViewState& state, float pixels_per_point, float iso_border);

// "{}%" of zoom x ppp x 100 when it lies within 0.1 of a whole number, else one decimal.
std::string zoom_readout(float zoom, float pixels_per_point);

// The geometry of one frame's view: V's corners, the scale and the picture centre.
struct ViewGeometry {
  ImVec2 min, max;
  float fit = 1.0f;
  ImVec2 centre() const { return ImVec2((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f); }
  ImVec2 picture_centre(const ViewState& state, float scale) const;
};

// A zoom to `z` that keeps the picture point under `pointer` where it is.
void zoom_about(ViewState& state, const ViewGeometry& view, float z, std::optional<ImVec2> pointer);
// The wheel's sum of this frame: zooms in for a positive one, snapping to fit below the fit scale.
void wheel_zoom(ViewState& state, const ViewGeometry& view, float delta, std::optional<ImVec2> pointer);
// Z zooms in by half, X out by a third (not while fitted); a zoom down to the fit scale fits.
void key_zoom(ViewState& state, const ViewGeometry& view, bool zoom_in, bool zoom_out,
              std::optional<ImVec2> pointer);
// One device pixel per picture pixel.
void actual_pixels(ViewState& state, float pixels_per_point);
void fit_view(ViewState& state);

// How far a cross-fade of `fade` has come after `elapsed`, 0..1 (1 ends it); Instant
// ends a fade at once, also one that began under another setting.
float fade_progress(look::Fade fade, std::chrono::steady_clock::duration elapsed);

// A region's render laid over the picture.
struct PatchPaint {
  const TiledTexture* texture = nullptr;
  PatchPlace place;
};

// What a frame of the viewer needs beside its state.
struct ViewInputs {
  const TiledTexture* display = nullptr;
  const TiledTexture* previous = nullptr;   // under the display while a cross-fade runs
  std::uint8_t display_alpha = 255;         // the display's opacity over `previous`
  const TiledTexture* overlay = nullptr;    // the mask veil over the picture
  std::span<const PatchPaint> patches;      // sharper regions over the picture, in order
  std::array<float, 2> picture_size{0, 0};  // pixels, for layout
  float pixels_per_point = 1.0f;
  float iso_border = 0.0f;  // fraction of the shorter side, 0 without the surround
  bool keyboard_free = true;
  bool gestures = true;  // off while the picker, the crop editor or an eyedropper take the pointer
  bool keys = true;      // off while the picker or the crop editor take the keys
  bool wheel = true;     // off while Shift and the wheel resize the eyedropper
  // The viewer area's fill, painted here under the picture in place of the window's
  // background; none: the window paints its own.
  std::optional<ImU32> fill;
};

// The parts of the rectangle a-b outside the rectangle h0-h1 (which lies inside it), as
// at most four rectangles whose edges are those of the two (the rows above and below
// the hole, then its sides): painted with the hole painted over, every pixel is painted
// once, whatever the rasteriser's rounding of the shared edges.
std::vector<std::pair<ImVec2, ImVec2>> rects_around(ImVec2 a, ImVec2 b, ImVec2 h0, ImVec2 h1);

// The file-drop overlay's words: "Drop to open" when a hovered path is a folder or a
// picture by its extension, else "Not a supported RAW file".
const char* drop_overlay_text(const std::vector<std::string>& hovered);
// The overlay over the window's content while files hover it.
void draw_drop_overlay(const std::vector<std::string>& hovered);

// Draws the picture into the current window's available area and handles its input.
void show_view(ViewState& state, const ViewInputs& in);

}  // namespace tintaver::app
