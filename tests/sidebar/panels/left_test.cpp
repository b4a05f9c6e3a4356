// The left column: the heights of its areas, the Info card's texts, cutting text to
// a width, the scope's smoothing and readouts, the width clamps, and folding and the
// grip in a headless frame, each reported as a layout change once it ends.
#include "sidebar/panels/left.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "sidebar/controls/modules/panel_rows.hpp"
#include "sidebar/kit/widgets/paint.hpp"
#include "support/drawn_text.hpp"
#include "support/imgui_frame.hpp"

namespace tintaver::sidebar::left {
namespace {

TEST(LeftColumn, AreaHeights) {
  // Room: H − 2 × 20 − 200 − 8; sections at most 60 %, presets at most 40 % of H.
  ColumnHeights h = column_heights(1000, std::nullopt, std::nullopt, 300, 100);
  EXPECT_EQ(h.usable, 752);
  EXPECT_EQ(h.max_sections, 600);
  EXPECT_EQ(h.sections, 300) << "as tall as its content";
  EXPECT_EQ(h.presets, 116) << "the panel's own height and two gaps";
  h = column_heights(1000, 10000.0f, -5.0f, 300, 100);
  EXPECT_EQ(h.sections, 600);
  EXPECT_EQ(h.presets, 0);
  EXPECT_EQ(h.max_presets, 152);
  h = column_heights(200, std::nullopt, std::nullopt, 300, 100);
  EXPECT_EQ(h.usable, 0);
  EXPECT_EQ(h.sections, 0);
  EXPECT_EQ(h.presets, 0);
}

// The sections area takes its content's height up to 60 % of the column and what the
// room allows; the presets area takes what the sections leave of the room, up to 40 %
// of the column, down to nothing on a short column.
TEST(LeftColumn, ThePresetsTakeWhatTheSectionsLeave) {
  struct Case {
    float column_h, content_h, wanted;
    float sections, presets;
  };
  // Room: H − 248.
  const Case cases[] = {
      {664, 400, 134, 0.6f * 664, 416 - 0.6f * 664},  // sections at 60 %, the presets the rest
      {564, 400, 134, 316, 0},                        // sections take the whole room
      {964, 400, 584, 400, 316},                      // presets at what the sections leave
      {964, 400, 134, 400, 150},                      // presets at their own height
      {964, 700, 134, 0.6f * 964, 716 - 0.6f * 964},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.column_h << " tall, content " << c.content_h << ", presets " << c.wanted);
    const ColumnHeights h = column_heights(c.column_h, std::nullopt, std::nullopt, c.content_h, c.wanted);
    EXPECT_FLOAT_EQ(h.sections, c.sections);
    EXPECT_NEAR(h.presets, c.presets, 1e-3f);
  }
}

TEST(LeftColumn, InfoTexts) {
  PictureFacts f;
  f.width = 6000;
  f.height = 4000;
  f.captured = 1720112344;  // 2024-07-04 16:59:04 UTC
  f.focal_length_35mm = 35;
  struct Case {
    float aperture, shutter;
    const char *f_text, *s_text;
  };
  for (const Case& c :
       {Case{5.6f, 0.004f, "f/5.6", "1/250"}, Case{7.97f, 0.3f, "f/8", "1/3"}, Case{8.0f, 1.0f, "f/8", "1s"},
        Case{0.0f, 30.0f, "\u2013", "30s"}, Case{NAN, 0.0f, "\u2013", "\u2013"}}) {
    f.aperture = c.aperture;
    f.shutter = c.shutter;
    EXPECT_EQ(aperture_text(&f), c.f_text) << c.aperture;
    EXPECT_EQ(shutter_text(&f), c.s_text) << c.shutter;
  }
  f.iso = 400;
  EXPECT_EQ(iso_text(&f), "400");
  EXPECT_EQ(megapixel_badge(&f), "24MP");
  EXPECT_EQ(pixel_size_text(&f), "6000 x 4000");
  EXPECT_EQ(date_text(&f), "2024-07-04 16:59:04");
  EXPECT_EQ(lens_second_line(&f), "35mm equiv.");
  EXPECT_EQ(type_badge("IMG.JPG.dng"), "DNG");
  EXPECT_EQ(type_badge("DSCF4182.raf"), "RAF");
  EXPECT_EQ(type_badge("README"), "");
  f.captured = 0;
  EXPECT_EQ(date_text(&f), "\u2013");
  EXPECT_EQ(date_text(nullptr), "\u2013");
  EXPECT_EQ(pixel_size_text(nullptr), "\u2013");
  EXPECT_EQ(megapixel_badge(nullptr), "");

  const LeftColumnInput in{.facts = &f};
  EXPECT_EQ(folded_summary(look::LeftSection::Info, in), "6000 x 4000");
  EXPECT_EQ(folded_summary(look::LeftSection::Info, LeftColumnInput{}), "");
}

TEST(LeftColumn, PairWidthsShareTheRoom) {
  EXPECT_EQ(pair_widths(300, 100, 150), (std::pair{100.0f, 150.0f}));
  EXPECT_EQ(pair_widths(300, 100, 250), (std::pair{100.0f, 200.0f}));
  EXPECT_EQ(pair_widths(300, 250, 100), (std::pair{200.0f, 100.0f}));
  EXPECT_EQ(pair_widths(300, 250, 200), (std::pair{150.0f, 150.0f}));
}

TEST(LeftColumn, ElidedTextEndsInAnEllipsisAndFits) {
  testing::ImGuiFrames gui;
  gui.begin();
  const std::string lens = "XF 16-55mm F2.8 R LM WR";
  EXPECT_EQ(elide_text(lens, 1000, paint::kProportional, 14), lens);
  EXPECT_EQ(elide_text(lens, 0, paint::kProportional, 14), lens);
  const float w = paint::text_width(paint::kProportional, 14, "XF 16-55mm ") + 2.0f;
  const std::string cut = elide_text(lens, w, paint::kProportional, 14);
  EXPECT_EQ(cut, "XF 16-55mm\u2026") << "the white space before the ellipsis removed";
  const std::string accents = "éééééééé";
  for (float width : {20.0f, 30.0f, 40.0f}) {
    const std::string e = elide_text(accents, width, paint::kProportional, 14);
    if (e.empty()) continue;
    EXPECT_EQ((e.size() - std::string("…").size()) % 2, 0u) << "whole characters only";
  }
  EXPECT_EQ(elide_text(lens, 1.0f, paint::kProportional, 14), "");
  gui.end();
}

TEST(LeftColumn, ScopeSmoothingAndReadouts) {
  Histogram h{};
  h[0] = 10;
  h[1] = 20;
  h[2] = 30;
  const std::vector<float> s = smooth_histogram(h, 0, 256, 16.0f);
  ASSERT_EQ(s.size(), 256u);
  EXPECT_FLOAT_EQ(s[0], (10 + 40 + 60 + 80 + 30) / 16.0f) << "indices below 0 take bin 0";
  EXPECT_FLOAT_EQ(s[255], 0.0f);

  auto all_in = [](std::size_t bin) {
    Histogram x{};
    x[bin] = 1000;
    return x;
  };
  struct Case {
    std::size_t bin;
    const char* ev;
  };
  for (const Case& c : {Case{118, "+0.0"}, Case{117, "-0.0"}, Case{0, "-10.2"}, Case{255, "+2.5"}}) {
    const Histogram x = all_in(c.bin);
    EXPECT_EQ(ev_mean_text(&x), c.ev) << c.bin;
  }
  Histogram flat;
  flat.fill(3);
  EXPECT_EQ(ev_mean_text(&flat), "+0.8");
  Histogram clipped{};
  clipped[10] = 997;
  clipped[255] = 3;
  EXPECT_EQ(clipped_text(&clipped), "0.3%");
  const Histogram full = all_in(255);
  EXPECT_EQ(clipped_text(&full), "100.0%");
  const Histogram empty{};
  EXPECT_EQ(clipped_text(&empty), "");
  EXPECT_EQ(ev_mean_text(&empty), "");
  EXPECT_EQ(clipped_text(nullptr), "");
  EXPECT_EQ(folded_summary(look::LeftSection::Scopes, LeftColumnInput{.luma_histogram = &clipped}), "0.3%");
}

TEST(LeftColumn, WidthClamps) {
  EXPECT_EQ(clamp_to_token_bounds(std::nullopt, 320), 364.0f);
  look::SidebarState s;
  struct Case {
    float shown, stored;
  };
  for (const Case& c : {Case{200, 320}, Case{700, 640}, Case{333.5f, 334}}) {
    s.dirty = false;
    EXPECT_TRUE(clamp_right_width(s, c.shown));
    EXPECT_EQ(s.right_w, c.stored);
    EXPECT_TRUE(s.dirty);
  }
  s.dirty = false;
  EXPECT_FALSE(clamp_right_width(s, 334));
  EXPECT_FALSE(s.dirty) << "the width already stored";
  EXPECT_EQ(clamp_to_token_bounds(500.0f, 700.0f), 700.0f) << "crossed bounds take the lower one";
  EXPECT_TRUE(clamp_left_width(s, 100));
  EXPECT_EQ(s.left_w, 320.0f);
}

TEST(LeftColumn, ScrollAreaRunsItsContentsFromTheOffset) {
  testing::ImGuiFrames gui;
  auto frame = [&](const ImRect& area, std::optional<float> offset, ImRect& inner) {
    gui.begin();
    const float r = left_scroll_area(area, offset, [&](const ImRect& in) {
      inner = in;
      ImGui::Dummy(ImVec2(10.0f, 500.0f));
      return 42.5f;
    });
    gui.end();
    return r;
  };
  ImRect inner;
  const ImRect area(20, 30, 220, 130);
  EXPECT_EQ(frame(area, std::nullopt, inner), 42.5f);
  EXPECT_EQ(inner.Min.x, area.Min.x);
  EXPECT_EQ(inner.Min.y, area.Min.y);
  EXPECT_EQ(inner.GetWidth(), 200.0f);
  EXPECT_EQ(inner.GetHeight(), 100.0f);
  frame(area, 50.0f, inner);
  EXPECT_EQ(inner.Min.y, area.Min.y - 50.0f) << "the offset scrolls the contents up";
  frame(ImRect(0, 0, 10, 10), std::nullopt, inner);
  EXPECT_EQ(inner.GetHeight(), 64.0f) << "never smaller than 64 points";
}

TEST(LeftColumn, FoldAndGripReportTheirEnd) {
  testing::ImGuiFrames gui;
  ImGui::GetIO().DisplaySize = ImVec2(400, 1000);
  std::set<look::LeftSection> folded;
  std::optional<float> accordion, presets;
  const ImRect column(0, 0, 400, 1000);
  auto frame = [&](ImVec2 at, bool down) {
    gui.mouse(at, down);
    gui.begin();
    const LeftColumnResult r = show_left_column(column, {folded, accordion, presets}, LeftColumnInput{});
    gui.end();
    return r;
  };
  frame(ImVec2(390, 990), false);
  const LeftColumnResult first = frame(ImVec2(390, 990), false);
  EXPECT_GT(first.sheet_rect.GetHeight(), 200.0f);
  // A click on the Info card's head folds it.
  bool changed = false;
  for (bool down : {false, true, false}) changed = frame(ImVec2(200, 20), down).layout_changed || changed;
  EXPECT_TRUE(changed);
  EXPECT_TRUE(folded.contains(look::LeftSection::Info));
  // Both cards folded: two rows of 44 and three gaps above the grip.
  for (bool down : {false, true, false}) frame(ImVec2(200, 8 + 44 + 8 + 10), down);
  EXPECT_EQ(folded.size(), 2u);
  frame(ImVec2(390, 990), false);
  const float grip_y = 8 + 44 + 8 + 44 + 10;
  frame(ImVec2(200, grip_y), false);
  frame(ImVec2(200, grip_y), true);
  frame(ImVec2(200, grip_y + 30), true);
  EXPECT_FALSE(frame(ImVec2(200, grip_y + 60), true).layout_changed);
  EXPECT_TRUE(frame(ImVec2(200, grip_y + 60), false).layout_changed) << "saved once the drag ends";
  ASSERT_TRUE(accordion);
  EXPECT_NEAR(*accordion, 104 + 60, 1.0f);
}

// Both cards are drawn whole, the Scopes card under the Info card, however short the
// sections area: what it has no room for scrolls. The area ends at its content or its
// limit, which the sheet's top shows (the presets area is its two gaps where it fits).
TEST(LeftColumn, BothCardsAreDrawnWholeAndScrollInAShortArea) {
  struct Case {
    const char* what;
    float column_h;
    std::optional<float> accordion;
    bool info_folded;
    float sections, presets;
  };
  // Room for the sections: min(H - 248, 0.6 H). Info is 8 + 178 tall, folded 8 + 44;
  // Scopes 8 + 192.
  const Case cases[] = {
      {"room for both cards", 700, std::nullopt, false, 386, 16},
      {"a sections area shorter than its cards", 600, std::nullopt, false, 352, 0},
      {"a short column", 450, std::nullopt, false, 202, 0},
      {"under a folded Info card", 450, std::nullopt, true, 202, 0},
      {"a grip drawn up", 700, 300.0f, false, 300, 16},
      {"a grip drawn up further", 700, 200.0f, false, 200, 16},
  };
  testing::ImGuiFrames gui;
  testing::install_window_faces();
  const std::string plot = testing::without_spaces("No measurement yet");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ImGui::GetIO().DisplaySize = ImVec2(400, c.column_h);
    std::set<look::LeftSection> folded;
    if (c.info_folded) folded.insert(look::LeftSection::Info);
    std::optional<float> accordion = c.accordion, presets;
    std::string glyphs;
    LeftColumnResult r;
    // Two frames to settle, then the wheel over the cards scrolls the area to its end.
    gui.mouse(ImVec2(200, 50));
    for (int frame = 0; frame < 12; ++frame) {
      ImGui::GetIO().MouseWheel = frame < 2 ? 0.0f : -5.0f;
      gui.begin();
      r = show_left_column(ImRect(0, 0, 364, c.column_h), {folded, accordion, presets}, LeftColumnInput{});
      glyphs = testing::drawn_glyphs(gui.end());
    }
    EXPECT_NE(glyphs.find("Scopes"), std::string::npos) << glyphs;
    EXPECT_NE(glyphs.find(plot), std::string::npos) << "the scope card whole: " << glyphs;
    EXPECT_FLOAT_EQ(r.sheet_rect.Min.y, c.sections + 20 + c.presets + 20);
  }
}

}  // namespace
}  // namespace tintaver::sidebar::left
