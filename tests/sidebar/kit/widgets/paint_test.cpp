/*
 * Checks the painter's colour arithmetic, its nested opacity and disabled state, and the geometry
 * it adds to an ImGui draw list. Geometry checks note VtxBuffer.Size before a call and then read
 * the vertices added after it, so the order of drawing matters. Opacity and disabled state last as
 * long as their scope objects, and the textured shadow also needs a live PaintSink.
 */
#include "sidebar/kit/widgets/paint.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/imgui_frame.hpp"
#include "support/paint_sink.hpp"

namespace tintaver::sidebar::paint {
namespace {

ImRect bounds(const ImDrawList* list, int first_vertex = 0) {
  // The rectangle starts inside out, so the first Add sets both corners. With no vertices after
  // first_vertex it is returned inside out.
  ImRect r(ImVec2(FLT_MAX, FLT_MAX), ImVec2(-FLT_MAX, -FLT_MAX));
  for (int i = first_vertex; i < list->VtxBuffer.Size; ++i) r.Add(list->VtxBuffer[i].pos);
  return r;
}

TEST(Painter, ColoursArePremultipliedAndDimmedInAllFourChannels) {
  EXPECT_EQ(scaled(0xFFFFFFFFu, 0.4f), 0x66666666u);  // white at 40 % over black reads 102
  EXPECT_EQ(scaled(0x06060606u, 1.0f), 0x06060606u);
  EXPECT_EQ(scaled(0xFF808080u, 0.0f), 0u);
  EXPECT_EQ(ink(0xFF102030u), IM_COL32(0x10, 0x20, 0x30, 0xFF));

  {
    // Scopes multiply: 0.42 * 0.5 = 0.21. Passing true as the second argument replaces the
    // inherited opacity instead, and a NaN leaves it as it was. White ink then reads 255 * 0.42 =
    // 107 in each channel, alpha included.
    OpacityScope body(0.42f);
    EXPECT_FLOAT_EQ(opacity(), 0.42f);
    {
      OpacityScope inner(0.5f);
      EXPECT_FLOAT_EQ(opacity(), 0.21f);
      OpacityScope free(1.0f, true);
      EXPECT_FLOAT_EQ(opacity(), 1.0f);
    }
    OpacityScope ignored(std::numeric_limits<float>::quiet_NaN());
    EXPECT_FLOAT_EQ(opacity(), 0.42f);
    EXPECT_EQ(ink(0xFFFFFFFFu), IM_COL32(107, 107, 107, 107));
  }
  EXPECT_FLOAT_EQ(opacity(), 1.0f);

  // Three white RGBA pixels with alpha 102, 0 and 255; colour is multiplied by alpha, so the clear
  // pixel turns to all zeros.
  std::vector<std::uint8_t> atlas = {255, 255, 255, 102, 255, 255, 255, 0, 255, 255, 255, 255};
  premultiply_rgba(atlas);
  EXPECT_EQ(atlas, (std::vector<std::uint8_t>{102, 102, 102, 102, 0, 0, 0, 0, 255, 255, 255, 255}));

  ImGuiStyle style;
  style.Colors[ImGuiCol_Text] = ImVec4(1.0f, 0.5f, 1.0f, 0.5f);
  premultiply_style(style);
  EXPECT_FLOAT_EQ(style.Colors[ImGuiCol_Text].x, 0.5f);
  EXPECT_FLOAT_EQ(style.Colors[ImGuiCol_Text].y, 0.25f);
}

TEST(Painter, TheDisabledFlagNests) {
  EXPECT_FALSE(disabled());
  {
    DisabledScope dim;
    // An inner scope with false cannot enable what an outer scope has disabled.
    DisabledScope inner(false);
    EXPECT_TRUE(disabled());
  }
  EXPECT_FALSE(disabled());
}

void blend(const ImDrawList*, const ImDrawCmd*) {}

TEST(Painter, ShapesAndTheBlendCallback) {
  testing::ImGuiFrames frames;
  frames.begin();
  ImDrawList* list = frames.list();
  list->Flags = ImDrawListFlags_None;  // plain geometry: four vertices per line

  const ImRect rect(ImVec2(10, 10), ImVec2(110, 42));
  // A radius is capped at half the shorter side, here 32 / 2 = 16, then rounded to a whole pixel
  // (2.6 to 3); a negative one becomes 0.
  EXPECT_EQ(fitted(Corners::all(300.0f), rect).tl, 16.0f);
  EXPECT_EQ(fitted(Corners{2.4f, 2.6f, -3.0f, std::numeric_limits<float>::infinity()}, rect).tr, 3.0f);
  EXPECT_EQ(fitted(Corners{0, 0, -3.0f, 0}, rect).br, 0.0f);

  int first = list->VtxBuffer.Size;
  fill_rect(list, rect, Corners{16, 0, 6, 0}, 0xFF262626u);
  ImRect b = bounds(list, first);
  EXPECT_NEAR(b.Min.x, 10.0f, 1e-3f);
  EXPECT_NEAR(b.Max.y, 42.0f, 1e-3f);

  first = list->VtxBuffer.Size;
  stroke_rect(list, rect, Corners::all(16), 0xFFFFFFFFu, 2.0f, Stroke::Outside);
  b = bounds(list, first);
  EXPECT_NEAR(b.Min.x, 9.0f - 0.5f, 0.6f);  // the outline lies outside the edge

  first = list->VtxBuffer.Size;
  const std::vector<Colour> strips = {0xFF000000u, 0xFF808080u, 0xFFFFFFFFu};
  strip_mesh(list, rect, strips);
  // Three strips of four vertices each. Vertex 4 opens the second strip, a third of the way along
  // the 100 px width, and vertex 10 is on the right edge of the third.
  ASSERT_EQ(list->VtxBuffer.Size - first, 12);
  EXPECT_EQ(list->VtxBuffer[first + 4].col, ink(0xFF808080u));
  EXPECT_FLOAT_EQ(list->VtxBuffer[first + 4].pos.x, 10.0f + 100.0f / 3.0f);
  EXPECT_FLOAT_EQ(list->VtxBuffer[first + 10].pos.x, 110.0f);

  first = list->VtxBuffer.Size;
  dashed_line(list, ImVec2(0, 50), ImVec2(10, 50), 0xFFFFFFFFu, 1.0f, 2.0f);
  EXPECT_EQ(list->VtxBuffer.Size - first, 3 * 4);  // dashes at 0, 4 and 8
  ImDrawData* data = frames.end();
  // The callback must come first in each list, so that the blend state is set before any of its
  // geometry is drawn. A callback command has no elements of its own.
  premultiply_draw_data(*data, blend);
  for (int i = 0; i < data->CmdListsCount; ++i) {
    EXPECT_EQ(data->CmdLists[i]->CmdBuffer[0].UserCallback, &blend);
    EXPECT_EQ(data->CmdLists[i]->CmdBuffer[0].ElemCount, 0u);
  }
}

TEST(Painter, ShadowIsNineSlicesOfOneCornerPicture) {
  const auto picture = shadow_corner_picture();
  const auto alpha = [&](int x, int y) { return picture[(y * kShadowTexture + x) * 4 + 3]; };
  EXPECT_LT(alpha(0, 0), 2);
  EXPECT_GT(alpha(63, 63), 250);
  for (int x = 1; x < kShadowTexture; ++x) EXPECT_GE(alpha(x, 40), alpha(x - 1, 40));

  testing::ImGuiFrames frames;
  frames.begin();
  ImDrawList* list = frames.list();
  const int before = list->VtxBuffer.Size;
  drop_shadow(list, ImRect(ImVec2(100, 100), ImVec2(300, 200)), 20.0f, 48.0f, 0x40000000u);
  EXPECT_EQ(list->VtxBuffer.Size, before);  // no sink: no texture, nothing drawn

  testing::PaintSink sink;
  drop_shadow(list, ImRect(ImVec2(100, 100), ImVec2(300, 200)), 20.0f, 48.0f, 0x40000000u);
  drop_shadow(list, ImRect(ImVec2(100, 100), ImVec2(300, 200)), 20.0f, 48.0f, 0x40000000u);
  EXPECT_EQ(sink.names, std::vector<std::string>{"shadow"});
  // Two shadows of nine quads with four vertices each, from a single upload. The blur of 48
  // reaches 24 past each side and the 20 moves the shadow down: left 100 - 24 = 76, bottom 200 +
  // 20 + 24 = 244.
  EXPECT_EQ(list->VtxBuffer.Size - before, 2 * 9 * 4);
  const ImRect b = bounds(list, before);
  EXPECT_FLOAT_EQ(b.Min.x, 76.0f);
  EXPECT_FLOAT_EQ(b.Max.y, 244.0f);
  frames.end();
}

TEST(Painter, TrackingWidensTextByItsEmBetweenCharacters) {
  testing::ImGuiFrames frames;
  frames.begin();
  const float plain = text_width("InterTightSemiBold", 10.0f, "ab");
  EXPECT_GT(plain, 0.0f);
  // Two characters have one gap, so 0.1 em at 10 px adds exactly 1 px.
  EXPECT_NEAR(text_width("InterTightSemiBold", 10.0f, "ab", 0.1f), plain + 1.0f, 1e-3f);
  EXPECT_EQ(text_width("Inter", 10.0f, ""), 0.0f);
  EXPECT_NEAR(text_width("Inter", 20.0f, "ab"), 2.0f * plain, 1e-3f);
  frames.end();
}

}  // namespace
}  // namespace tintaver::sidebar::paint
