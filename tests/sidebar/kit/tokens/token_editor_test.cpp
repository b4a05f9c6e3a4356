/*
 * Checks how the token editor sorts tokens into named groups, filters and describes them, and when
 * it publishes its working copy. The grouping functions compare a list over the working record
 * with one over the design. The editor keeps its own Tokens, and the live store takes them over in
 * a frame that changed the copy while the window is open. The window tests drive whole headless
 * GUI frames and restore the store at the end.
 */
#include "sidebar/kit/tokens/token_editor.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <utility>

#include "support/imgui_frame.hpp"

namespace tintaver::sidebar::theme {
namespace {

using Counts = std::vector<std::pair<std::string, std::size_t>>;

// Reduces each group to its name and size, so a whole layout can be compared in one expression.
Counts counts(const std::vector<TokenGroup>& groups) {
  Counts out;
  for (const TokenGroup& g : groups) out.emplace_back(g.name, g.items.size());
  return out;
}

TEST(TokenGroups, DesignGroupsInRecordOrder) {
  Tokens working = Tokens::DESIGN, design = Tokens::DESIGN;
  // The lists refer to the fields of the two local records. Later edits to working therefore show
  // through wm without building it again, and both records must outlive the lists.
  const auto wm = metric_tokens(working.metrics), dm = metric_tokens(design.metrics);
  const auto wf = font_tokens(working.fonts), df = font_tokens(design.fonts);
  const std::string p = "the panel itself";
  // An empty filter keeps all 401 metrics. A group is a run of neighbours in the record, so "the
  // panel itself" comes up twice, with 36 and then 2 tokens, where prefixed tokens lie between.
  EXPECT_EQ(counts(token_groups(wm, dm, "")),
            (Counts{{p, 36},         {"tab", 10},  {"triple", 1},   {p, 2},          {"complex", 28},
                    {"sheet", 104},  {"ctl", 5},   {"dialog", 10},  {"left", 36},    {"menu", 18},
                    {"favs", 18},    {"basic", 9}, {"enlarger", 3}, {"scanner", 1},  {"panel", 1},
                    {"presets", 60}, {"rows", 10}, {"bar", 14},     {"modhead", 10}, {"pill", 7},
                    {"pin", 5},      {"seg", 2},   {"slider", 7},   {"toggle", 3},   {"track", 1}}));
  // The last group holds line_height alone, cut off from the first ten by the prefixed fonts
  // between them.
  EXPECT_EQ(counts(token_groups(wf, df, "")), (Counts{{p, 10},
                                                      {"tab", 1},
                                                      {"left", 3},
                                                      {"sheet", 13},
                                                      {"menu", 2},
                                                      {"basic", 1},
                                                      {"favs", 6},
                                                      {"dialog", 1},
                                                      {"presets", 8},
                                                      {p, 1}}));
  EXPECT_EQ(group_heading(token_groups(wm, dm, "").front()), "the panel itself  (36)");

  // The filter matches anywhere in the name, not just at the start: "ro" finds row_h, but also
  // group_inset and shadow_drop.
  const auto ro = token_groups(wm, dm, "ro");
  ASSERT_FALSE(ro.empty());
  EXPECT_EQ(ro.front().name, p);
  std::vector<std::string_view> names;
  for (const TokenItem& t : ro.front().items) names.push_back(t.name);
  EXPECT_EQ(names, (std::vector<std::string_view>{"row_h", "row_r", "row_gap", "group_inset", "row_pad",
                                                  "row_item_gap", "group_gap", "head_group_h", "head_group_r",
                                                  "shadow_drop"}));
  // Groups left without a match disappear, and the counts cover the matches alone.
  EXPECT_EQ(counts(token_groups(wm, dm, "label")), (Counts{{"scanner", 1}}));
  EXPECT_EQ(counts(token_groups(wf, df, "label")),
            (Counts{{p, 1}, {"tab", 1}, {"sheet", 1}, {"menu", 1}, {"presets", 2}}));
  EXPECT_TRUE(token_groups(wm, dm, "zzz").empty());

  working.metrics.row_h = 40.0f;
  EXPECT_EQ(group_heading(token_groups(wm, dm, "").front()), "the panel itself  (1 of 36 moved)");
  // NaN differs from any value, so the item counts as moved.
  working.metrics.row_h = std::numeric_limits<float>::quiet_NaN();
  EXPECT_TRUE(token_groups(wm, dm, "").front().items.front().moved());
}

TEST(TokenGroups, GroupNamesAndDescriptions) {
  // The group is the part before the first underscore when that is a known group, as in
  // toggle_named_gap. Here "switch" is not one, and names like label have no prefix, so they fall
  // back to the panel.
  EXPECT_EQ(token_group("switch_w"), "the panel itself");
  EXPECT_EQ(token_group("label"), "the panel itself");
  EXPECT_EQ(token_group("toggle_named_gap"), "toggle");
  EXPECT_EQ(token_group("line_height"), "the panel itself");
  EXPECT_EQ(group_description("pin"), "a value pinned to a collapsed module \u2014 src/sidebar/widgets/pin");
  EXPECT_EQ(group_description("the panel itself"),
            "the rhythm the whole panel is drawn on \u2014 src/sidebar/theme");
}

TEST(TokenGroups, TooltipReflow) {
  struct Case {
    const char* in;
    const char* out;
  };
  // A single line break joins two lines with a space, while a blank line keeps paragraphs apart. A
  // double hyphen becomes a dash, the bold and code marks are dropped, and surrounding blanks and
  // line ends are trimmed.
  const Case cases[] = {
      {" Every body row.\n", "Every body row."},
      {" One\n two.\n\n Three.\n", "One two.\n\nThree."},
      {" a -- b **bold** `name`\r\n", "a \u2014 b bold name"},
      {"", ""},
      {"\n\n x\n", "x"},
  };
  for (const Case& c : cases) EXPECT_EQ(reflow_description(c.in), c.out);
}

TEST(TokenEditor, FirstStateFromTheCommandLine) {
  const TokenEditor plain = make_token_editor(std::nullopt, false);
  EXPECT_FALSE(plain.open);
  EXPECT_EQ(plain.tokens, Tokens::DESIGN);
  EXPECT_TRUE(make_token_editor(std::nullopt, true).open);
  // Giving a scale opens the editor even though the open flag is false, and the working copy
  // starts out scaled: row_h is 32 * 1.25 = 40.
  const TokenEditor scaled = make_token_editor(1.25f, false);
  EXPECT_TRUE(scaled.open);
  EXPECT_EQ(scaled.scale, 1.25f);
  EXPECT_EQ(scaled.tokens.metrics.row_h, 40.0f);
  EXPECT_EQ(moved_count(scaled.tokens), 441u);
}

TEST(TokenEditor, PublishesOnlyFramesThatChangedTheCopy) {
  testing::ImGuiFrames f;
  TokenEditor closed = make_token_editor(std::nullopt, false);
  // The copy differs from the store here, but a closed editor neither publishes it nor creates its
  // window.
  closed.tokens.metrics.row_h = 50.0f;
  f.begin();
  show_token_editor(closed);
  f.end();
  EXPECT_EQ(metric(&Metrics::row_h), 32.0f);
  EXPECT_EQ(ImGui::FindWindowByName("Design tokens"), nullptr);

  TokenEditor editor = make_token_editor(std::nullopt, true);
  editor.filter = " Row ";
  f.begin();
  show_token_editor(editor);
  f.end();
  EXPECT_EQ(metric(&Metrics::row_h), 32.0f);  // nothing changed, nothing published
  const ImGuiWindow* window = ImGui::FindWindowByName("Design tokens");
  ASSERT_NE(window, nullptr);
  // The click further down is aimed from this starting position, so its coordinates have to change
  // along with it.
  EXPECT_EQ(window->Pos.x, 40.0f);
  EXPECT_EQ(window->Pos.y, 80.0f);
  EXPECT_EQ(window->SizeFull.x, 340.0f);

  // "Reset to design" is the first button under the title bar; clicking it changes
  // the working copy, which the same frame publishes.
  editor.tokens.metrics.row_h = 50.0f;
  editor.scale = 1.2f;
  // The store now has row_h at 64 and the copy at 50, so finding 32 afterwards proves that the
  // reset was published, not that the store was never touched.
  TOKENS.replace(scaled_tokens(Tokens::DESIGN, 2.0f));
  // Three frames make a click: hover, press, release. The point lies 20 pixels in from the
  // window's left edge and 10 below the title bar, which is one frame height tall.
  for (bool down : {false, true, false}) {
    f.mouse(ImVec2(60.0f, 80.0f + ImGui::GetFrameHeight() + 10.0f), down);
    f.begin();
    show_token_editor(editor);
    f.end();
  }
  EXPECT_EQ(editor.tokens, Tokens::DESIGN);
  EXPECT_EQ(editor.scale, 1.0f);
  EXPECT_EQ(metric(&Metrics::row_h), 32.0f);
  TOKENS.replace(Tokens::DESIGN);
}

}  // namespace
}  // namespace tintaver::sidebar::theme
