// The painter every sidebar widget draws with, over Dear ImGui's draw lists. Colours
// are premultiplied 0xAARRGGBB; the GUI renders them with (ONE, ONE_MINUS_SRC_ALPHA)
// blending, which a draw callback put at the head of every draw list selects. Nested
// dimmed scopes multiply an opacity into every colour painted, and the sidebar keeps
// its own disabled flag, so a widget can stay live inside a dimmed body.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tintaver::sidebar::paint {

// A premultiplied colour, 0xAARRGGBB.
using Colour = std::uint32_t;

constexpr Colour argb(std::uint8_t a, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return (Colour{a} << 24) | (Colour{r} << 16) | (Colour{g} << 8) | Colour{b};
}
// Every channel, alpha included, multiplied by `f` (clamped to 0..1) and rounded.
Colour scaled(Colour c, float f);
// ImGui's packed ABGR for a premultiplied 0xAARRGGBB, dimmed by the current opacity.
ImU32 ink(Colour c);
// A straight-alpha colour premultiplied.
ImVec4 premultiplied(ImVec4 c);
// Premultiplies an RGBA8 picture in place (the font atlas before upload).
void premultiply_rgba(std::span<std::uint8_t> rgba);
// Premultiplies every colour of a style, for the few toolkit colours still drawn.
void premultiply_style(ImGuiStyle& style);

// Puts `blend` (the renderer's callback that sets premultiplied blending) at the head
// of every draw list of the frame, after ImGui::Render and before the renderer runs.
void premultiply_draw_data(ImDrawData& data, ImDrawCallback blend);

// The product of the enclosing opacity scopes, 1 outside any.
float opacity();
// Multiplies the opacity for its lifetime; `fresh` starts from 1 instead, for an area
// that must not inherit its parent's dimming. A non-finite factor changes nothing.
class OpacityScope {
 public:
  explicit OpacityScope(float factor, bool fresh = false);
  ~OpacityScope();
  OpacityScope(const OpacityScope&) = delete;
  OpacityScope& operator=(const OpacityScope&) = delete;

 private:
  float previous_;
};

// The sidebar's own disabled flag: widgets inside a disabled scope sense hover only,
// unless they ask to stay live. ImGui's own fading of disabled items is never used.
bool disabled();
class DisabledScope {
 public:
  explicit DisabledScope(bool disable = true);
  ~DisabledScope();
  DisabledScope(const DisabledScope&) = delete;
  DisabledScope& operator=(const DisabledScope&) = delete;

 private:
  bool previous_;
};

// Intersects the draw list's clip rectangle with `rect` for its lifetime.
class ClipScope {
 public:
  ClipScope(ImDrawList* list, const ImRect& rect);
  ~ClipScope();
  ClipScope(const ClipScope&) = delete;
  ClipScope& operator=(const ClipScope&) = delete;

 private:
  ImDrawList* list_;
};

// Corner radii: top-left, top-right, bottom-right, bottom-left.
struct Corners {
  float tl = 0.0f, tr = 0.0f, br = 0.0f, bl = 0.0f;
  static constexpr Corners all(float r) { return {r, r, r, r}; }
};
// Radii as whole numbers of 0 to 255, each also held to half the shorter side.
Corners fitted(Corners c, const ImRect& rect);

enum class Stroke : std::uint8_t { Inside, Outside, Centred };

// A rounded rectangle with four radii, filled.
void fill_rect(ImDrawList* list, const ImRect& rect, Corners corners, Colour colour);
// Its outline, `width` wide, inside, outside or centred on the edge.
void stroke_rect(ImDrawList* list, const ImRect& rect, Corners corners, Colour colour, float width,
                 Stroke where);
// One physical pixel wide, inside the edge.
void hairline_rect(ImDrawList* list, const ImRect& rect, Corners corners, Colour colour);
void fill_circle(ImDrawList* list, ImVec2 centre, float radius, Colour colour);
// A line of dashes `dash` long with gaps as long, starting with a dash.
void dashed_line(ImDrawList* list, ImVec2 a, ImVec2 b, Colour colour, float width, float dash);

// A vertex of a coloured mesh.
struct Vertex {
  ImVec2 pos;
  Colour colour;
};
// Triangles over `vertices` by index, each vertex with its own colour.
void mesh(ImDrawList* list, std::span<const Vertex> vertices, std::span<const std::uint16_t> indices);
// Narrow vertical strips from left to right over `rect`, strip i in `colours[i]`.
void strip_mesh(ImDrawList* list, const ImRect& rect, std::span<const Colour> colours);

// Where textures go: the window's renderer uploads premultiplied RGBA pictures; tests
// and the command-line modes keep a sink that only records what was asked.
class TextureSink {
 public:
  virtual ~TextureSink() = default;
  virtual ImTextureID upload(std::string_view name, int width, int height,
                             std::span<const std::uint8_t> rgba) = 0;
};
// The sink of this thread; none means textures cannot be made and nothing is drawn.
void set_texture_sink(TextureSink* sink);
TextureSink* texture_sink();
// Counts the sinks set on this thread, so a texture made for one sink is never
// handed to the next, even at the same address.
std::uint64_t texture_sink_generation();

// A picture uploaded once per sink: the texture of the current sink, made by `make`
// (which returns the RGBA bytes) on first use.
class CachedTexture {
 public:
  template <typename Make>
  ImTextureID get(std::string_view name, int width, int height, Make&& make) {
    if (generation_ != texture_sink_generation()) {
      const auto rgba = make();
      texture_ = texture_sink()->upload(name, width, height, rgba);
      generation_ = texture_sink_generation();
    }
    return texture_;
  }

 private:
  std::uint64_t generation_ = 0;
  ImTextureID texture_{};
};

// The side of the shadow's nine-slice corner picture, in pixels.
inline constexpr int kShadowTexture = 64;
// The blurred corner of a large box whose corner is rounded by `rounding` blurs: alpha
// falling from the box edge outward, over the blur and the corner's radius.
std::array<std::uint8_t, kShadowTexture * kShadowTexture * 4> shadow_corner_picture(float rounding = 0.0f);
// A soft drop shadow under `rect` with corners rounded by `radius`: dropped `drop`
// below it and blurred over `blur`, drawn as nine slices of one precomputed corner
// picture (one for each rounding asked for).
void drop_shadow(ImDrawList* list, const ImRect& rect, float drop, float blur, Colour colour,
                 float radius = 0.0f);

// Physical pixels per point of the frame being drawn, 1 when the display reports none.
float pixels_per_point();

// The toolkit's default proportional family: the name of no installed family.
inline constexpr std::string_view kProportional{};

// The font a family is drawn in: the toolkit's current font, as the window installs no
// family by name (it sets its faces as the toolkit's fonts).
ImFont* family(std::string_view family);

// Text widths and painting at a size in a family, with `tracking` em added after
// every character but the last.
float text_width(std::string_view family, float size, std::string_view text, float tracking = 0.0f);
void text(ImDrawList* list, ImVec2 pos, std::string_view family, float size, std::string_view text,
          Colour colour, float tracking = 0.0f);
// Text anchored at its left edge and vertical middle.
void text_left_middle(ImDrawList* list, ImVec2 anchor, std::string_view family, float size,
                      std::string_view text, Colour colour);

}  // namespace tintaver::sidebar::paint
