// What the band and stock editors share: themed colour picks, OKLCh colours as the
// editors paint them, aligned text, and the full-width block a plot or header takes.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <string_view>

#include "sidebar/kit/widgets/paint.hpp"

namespace tintaver::sidebar::editors {

// The card's own colour: what corner masks paint outside a rounded plot.
paint::Colour card_colour();

// An OKLCh colour (hue in degrees) in opaque sRGB bytes.
paint::Colour oklch_colour(float l, float c, float h);
// An OKLab colour in opaque sRGB bytes.
paint::Colour oklab_colour(float l, float a, float b);
// An opaque colour given `alpha` of 255 and premultiplied.
paint::Colour with_alpha(paint::Colour opaque, float alpha);
// Each byte of an opaque colour multiplied by `f` and truncated.
paint::Colour dimmed_bytes(paint::Colour opaque, float f);

// Text anchored at its right edge, or its centre, and its vertical middle.
void text_right_middle(ImDrawList* list, ImVec2 anchor, std::string_view family, float size,
                       std::string_view text, paint::Colour colour);
void text_centre_middle(ImDrawList* list, ImVec2 anchor, std::string_view family, float size,
                        std::string_view text, paint::Colour colour);

// Takes the next block of the available width and `height` at the layout cursor.
ImRect take_block(float height);

// Whether the layout area draws this frame: the block meets the clip rectangle and
// the window is not skipping its items.
bool block_visible(const ImRect& rect);

}  // namespace tintaver::sidebar::editors
