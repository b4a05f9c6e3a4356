/*
 * Stateless helpers over the widget kit and ImGui: colours are packed in 32 bits with alpha in the
 * top byte, text is measured before it is placed, and blocks are claimed from the layout cursor
 * without registering an interactive item.
 */
#include "sidebar/controls/editors/common.hpp"

#include <algorithm>
#include <cmath>

#include "sidebar/kit/widgets/pill.hpp"
#include "sidebar/kit/widgets/theme_flags.hpp"
#include "sidebar/kit/widgets/track.hpp"

namespace tintaver::sidebar::editors {

paint::Colour card_colour() {
  return widgets::themed(0xFF171717u, 0xFFFFFFFFu);
}

paint::Colour oklch_colour(float l, float c, float h) {
  return widgets::lch_colour({l, c, h});
}

paint::Colour oklab_colour(float l, float a, float b) {
  return 0xFF000000u | widgets::oklab_to_srgb8(l, a, b);
}

paint::Colour with_alpha(paint::Colour opaque, float alpha) {
  // The alpha byte is forced to 255 first, so the opacity comes from `alpha` alone; an `alpha` of
  // 51 scales by 0.2.
  return paint::scaled(opaque | 0xFF000000u, std::clamp(alpha, 0.0f, 255.0f) / 255.0f);
}

paint::Colour dimmed_bytes(paint::Colour opaque, float f) {
  paint::Colour out = 0xFF000000u;
  for (int shift : {16, 8, 0}) {
    // Red, green and blue are scaled one by one while alpha stays 255; a byte of 255 at `f` 0.5
    // gives 127.5, stored as 127.
    const float byte = static_cast<float>((opaque >> shift) & 0xFFu) * f;
    out |= static_cast<paint::Colour>(std::clamp(std::trunc(byte), 0.0f, 255.0f)) << shift;
  }
  return out;
}

void text_right_middle(ImDrawList* list, ImVec2 anchor, std::string_view family, float size,
                       std::string_view text, paint::Colour colour) {
  const float w = paint::text_width(family, size, text);
  paint::text_left_middle(list, ImVec2(anchor.x - w, anchor.y), family, size, text, colour);
}

void text_centre_middle(ImDrawList* list, ImVec2 anchor, std::string_view family, float size,
                        std::string_view text, paint::Colour colour) {
  const float w = paint::text_width(family, size, text);
  paint::text_left_middle(list, ImVec2(anchor.x - w / 2.0f, anchor.y), family, size, text, colour);
}

ImRect take_block(float height) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const ImVec2 size(std::max(ImGui::GetContentRegionAvail().x, 0.0f), std::max(height, 0.0f));
  // The position is read before this call because ItemSize moves the layout cursor; a negative
  // width or height has become zero by then.
  ImGui::ItemSize(size, 0.0f);
  return ImRect(at, ImVec2(at.x + size.x, at.y + size.y));
}

bool block_visible(const ImRect& rect) {
  const ImGuiWindow* window = ImGui::GetCurrentWindow();
  return !window->SkipItems && window->ClipRect.Overlaps(rect);
}

}  // namespace tintaver::sidebar::editors
