// Painting the GUI textures the thumbnail caches hold: the panels only have the
// handles, and the window, which made the textures, says how big each is and paints
// it. Without a painter (tests, the command-line modes) nothing is painted and no
// texture has a size.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <optional>

#include "render/texture_sink.hpp"

namespace tintaver::sidebar {

class GuiTexturePainter {
 public:
  virtual ~GuiTexturePainter() = default;
  // The texture's size in pixels; none for a texture this painter did not make.
  virtual std::optional<ImVec2> size(const render::GuiTexture& texture) const = 0;
  // Paints the part `uv_min`-`uv_max` of the texture into `rect` with rounded corners,
  // the texels multiplied by `tint` (premultiplied).
  virtual void paint(ImDrawList* list, const render::GuiTexture& texture, const ImRect& rect, ImVec2 uv_min,
                     ImVec2 uv_max, float radius, ImU32 tint) const = 0;
};

// The painter of this thread; none to stop painting textures.
void set_texture_painter(const GuiTexturePainter* painter);

std::optional<ImVec2> texture_size(const render::TextureHandle& texture);
// Never fails: a missing texture or painter paints nothing.
void paint_texture(ImDrawList* list, const render::TextureHandle& texture, const ImRect& rect, ImVec2 uv_min,
                   ImVec2 uv_max, float radius, ImU32 tint);

}  // namespace tintaver::sidebar
