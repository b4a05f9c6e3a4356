// Reading the texts a frame drew. In a headless frame the draw lists are read back:
// every glyph quad samples the font atlas at its glyph's rectangle, which names its
// character. On a screenshot a text is found by its picture: the quads the text's
// layout makes are drawn here from the same atlas and compared with the screen.
#pragma once

#include <imgui.h>

#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/imgui_frame.hpp"
#include "support/xvfb_fixture.hpp"

namespace tintaver::testing {

// The window's faces at its body size in the current Dear ImGui context, their atlas
// built, so that texts lay out as the window lays them out.
void install_window_faces();

// The characters of every glyph the draw data holds, in drawing order, as UTF-8.
// White space draws no glyph, so it is not among them.
std::string drawn_glyphs(const ImDrawData* data);

// The text without its white space, to compare with `drawn_glyphs`.
std::string without_spaces(std::string_view text);

// The coverage of a text laid out as the sidebar draws it (the family's face at
// `size`, wrapped at `wrap` when it is above 0), one value 0..1 a pixel, with its
// layout origin at the top left. Made in the current Dear ImGui context, whose fonts
// must be the window's (`app::install_fonts`).
struct TextMask {
  int width = 0, height = 0;
  std::vector<float> coverage;
};
TextMask text_mask(std::string_view family, float size, std::string_view text, float wrap = 0.0f);

// Where on the screenshot the text stands: the offset of its layout origin at which
// the screen's brightness follows the mask best, and how well (the correlation, 1 for
// a perfect match). Dark text on a light ground matches as well as light on dark.
// `contrast` is the brightness's rise from no coverage to full there: ink less ground.
struct TextMatch {
  int x = 0, y = 0;
  double correlation = 0.0;
  double contrast = 0.0;
};

// The part of a screenshot searched, [x0, x1) x [y0, y1); the whole shot by default.
struct ScreenBox {
  int x0 = 0, y0 = 0;
  int x1 = std::numeric_limits<int>::max(), y1 = std::numeric_limits<int>::max();
};
std::optional<TextMatch> find_text(const PngImage& shot, const TextMask& mask, const ScreenBox& within = {});

}  // namespace tintaver::testing

namespace tintaver {

// A window test that reads texts off its screenshots: its headless context has the
// window's faces and has drawn one frame, so that texts lay out as the window lays them.
class TextWindowFixture : public XvfbFixture {
 protected:
  void SetUp() override {
    XvfbFixture::SetUp();
    testing::install_window_faces();
    frames_.begin();
    frames_.end();
  }
  testing::ImGuiFrames frames_;
};

}  // namespace tintaver
