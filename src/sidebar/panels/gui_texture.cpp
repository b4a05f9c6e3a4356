/*
 * Forwards size and paint calls to the painter set on the calling thread; without a handle or a
 * painter there is no size and nothing is painted.
 */
#include "sidebar/panels/gui_texture.hpp"

namespace tintaver::sidebar {
namespace {

// Borrowed, not owned: it has to be cleared before the painter is destroyed.
thread_local const GuiTexturePainter* t_painter = nullptr;

}  // namespace

void set_texture_painter(const GuiTexturePainter* painter) {
  t_painter = painter;
}

std::optional<ImVec2> texture_size(const render::TextureHandle& texture) {
  if (!texture || !t_painter) return std::nullopt;
  return t_painter->size(*texture);
}

void paint_texture(ImDrawList* list, const render::TextureHandle& texture, const ImRect& rect, ImVec2 uv_min,
                   ImVec2 uv_max, float radius, ImU32 tint) {
  if (!texture || !t_painter) return;
  t_painter->paint(list, *texture, rect, uv_min, uv_max, radius, tint);
}

}  // namespace tintaver::sidebar
