// The floating cards' shared pieces in a headless GUI frame: the drop shadow every card
// casts, with its tokens held to the painter's ranges and the card's own corners.
#include "sidebar/kit/cards.hpp"

#include <gtest/gtest.h>

#include <cfloat>

#include "sidebar/kit/theme.hpp"
#include "sidebar/kit/widgets/theme_flags.hpp"
#include "support/imgui_frame.hpp"
#include "support/paint_sink.hpp"

namespace tintaver::sidebar::cards {
namespace {

using theme::Metrics;
using theme::Tokens;
using theme::TOKENS;

// The bounds of what was added to `list` from `first` on.
ImRect added(const ImDrawList* list, int first) {
  ImRect r(ImVec2(FLT_MAX, FLT_MAX), ImVec2(-FLT_MAX, -FLT_MAX));
  for (int i = first; i < list->VtxBuffer.Size; ++i) r.Add(list->VtxBuffer[i].pos);
  return r;
}

// The x of the vertices on the shadow's top edge, left to right: where the slices of
// its corners end.
std::vector<float> top_slices(const ImDrawList* list, int first, float top) {
  std::vector<float> xs;
  for (int i = first; i < list->VtxBuffer.Size; ++i)
    if (list->VtxBuffer[i].pos.y == top) xs.push_back(list->VtxBuffer[i].pos.x);
  std::sort(xs.begin(), xs.end());
  xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
  return xs;
}

struct ShadowCase {
  float drop, blur;     // the tokens
  float corner;         // what the caller passes
  float top, left;      // where the shadow's shape starts
  float corner_slice;   // how far into the card its corners' slices reach
  std::uint32_t alpha;  // the ink's alpha, in the dark theme
};

TEST(CardShadow, TokensAreHeldToThePaintersRangesAndTheCornersAreTheCards) {
  const ImRect card(100, 100, 500, 400);
  const ShadowCase cases[] = {
      {20.0f, 48.0f, 18.0f, 100 + 20 - 24, 100 - 24, 18 + 24, 120},         // design tokens, a menu's corner
      {200.0f, 48.0f, 0.0f, 100 + 127 - 24, 100 - 24, 24, 120},             // the drop stops at 127
      {-3.7f, 48.0f, 0.0f, 100 - 3 - 24, 100 - 24, 24, 120},                // truncated toward zero
      {0.0f, 300.0f, 10.0f, 100 - 127.5f, 100 - 127.5f, 10 + 127.5f, 120},  // the blur stops at 255
      {0.0f, 48.0f, 300.0f, 100 - 24, 100 - 24, 150, 120},  // a corner past 255, held to the card's half
  };
  testing::ImGuiFrames frames;
  testing::PaintSink sink;
  for (const ShadowCase& c : cases) {
    Tokens tokens = Tokens::DESIGN;
    tokens.metrics.shadow_drop = c.drop;
    tokens.metrics.shadow_blur = c.blur;
    TOKENS.replace(tokens);
    frames.begin();
    ImDrawList* list = frames.list();
    const int first = list->VtxBuffer.Size;
    paint_card_shadow(list, card, c.corner);
    const ImRect shape = added(list, first);
    EXPECT_FLOAT_EQ(shape.Min.y, c.top) << c.drop;
    EXPECT_FLOAT_EQ(shape.Min.x, c.left) << c.blur;
    EXPECT_FLOAT_EQ(shape.GetWidth(), card.GetWidth() + (card.Min.x - c.left) * 2.0f)
        << "no spread, no side shift";
    const std::vector<float> xs = top_slices(list, first, shape.Min.y);
    ASSERT_EQ(xs.size(), 4u) << "nine slices";
    EXPECT_FLOAT_EQ(xs[1] - card.Min.x, c.corner_slice) << c.corner;
    EXPECT_FLOAT_EQ(card.Max.x - xs[2], c.corner_slice) << c.corner;
    EXPECT_EQ(list->VtxBuffer[first].col >> IM_COL32_A_SHIFT, c.alpha);
    frames.end();
  }
  // `card_shadow_extent` is the unclamped sum of the tokens.
  Tokens far = Tokens::DESIGN;
  far.metrics.shadow_drop = 200.0f;
  far.metrics.shadow_blur = 300.0f;
  TOKENS.replace(far);
  EXPECT_FLOAT_EQ(card_shadow_extent(), 500.0f);
  TOKENS.replace(Tokens::DESIGN);
  EXPECT_FLOAT_EQ(card_shadow_extent(), 68.0f);

  // The light theme's shadow is lighter; each rounding is its own picture, made once.
  widgets::set_light_theme(true);
  frames.begin();
  const int first = frames.list()->VtxBuffer.Size;
  paint_card_shadow(frames.list(), card, 18.0f);
  paint_card_shadow(frames.list(), card, 18.0f);
  EXPECT_EQ(frames.list()->VtxBuffer[first].col >> IM_COL32_A_SHIFT, 40u);
  frames.end();
  widgets::set_light_theme(false);
  EXPECT_EQ(std::count(sink.names.begin(), sink.names.end(), "shadow r18 b48"), 1);
}

}  // namespace
}  // namespace tintaver::sidebar::cards
