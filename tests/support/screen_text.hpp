// Reading a line of text off a screenshot: the text is laid out by Dear ImGui with the
// window's faces in a headless frame, its glyph quads are rasterised from the font
// atlas as the GL renderer samples it, and the screenshot is searched for the place
// whose pixels follow that coverage best.
#pragma once

#include <imgui.h>

#include <string_view>
#include <vector>

#include "support/xvfb_fixture.hpp"

namespace tintaver::testing {

// The coverage (0..1) of every pixel of a line of text drawn with its pen at a whole
// pixel, in the box of its glyphs; `width` x `height`, row by row.
struct TextMask {
  int width = 0, height = 0;
  std::vector<float> coverage;
};

// The mask of `text` in the window's family `family` at `size` points, one pixel a
// point; laid out in a headless context of its own with the window's faces.
TextMask text_mask(std::string_view family, float size, std::string_view text);

struct TextMatch {
  float correlation = 0.0f;  // of the coverage with the green channel, -1..1
  float contrast = 0.0f;     // the green channel's rise from no coverage to full: ink less ground
  int x = 0, y = 0;          // the mask's top-left corner on the screen
};

// The place inside [x0, x1) x [y0, y1) of the screenshot whose green channel follows
// the mask best (whatever the text's and the ground's colours), by the correlation of
// the two over the mask's box; a box without contrast correlates 0.
TextMatch find_text(const PngImage& shot, int x0, int y0, int x1, int y1, const TextMask& mask);

}  // namespace tintaver::testing
