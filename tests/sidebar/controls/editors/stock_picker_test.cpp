/*
 * Checks the stock picker's measures, name shortening, column layout and clicks. A PickerPlan is a
 * list of columns, each a list of captioned groups; stock_picker_columns builds one from the
 * catalogue, picker_height measures it and show_grouped_picker draws it and writes the selection.
 * The selection is a position among the entries, so the plan must keep the catalogue's order.
 */
#include "sidebar/controls/editors/stock_picker.hpp"

#include <gtest/gtest.h>

#include "sidebar/controls/ctl.hpp"
#include "sidebar/kit/theme.hpp"
#include "support/imgui_frame.hpp"

namespace tintaver::sidebar::editors {
namespace {

TEST(StockPicker, MeasuresAtTheDesignTokens) {
  EXPECT_EQ(stock_item_radius(), 13.0f);
  EXPECT_EQ(stock_entry_height(), 26.0f);
  // Three entries of 26, two gaps of 1 and a padding of 3 at both ends make 86; an empty well
  // keeps just the padding.
  EXPECT_EQ(well_height(3), 86.0f);
  EXPECT_EQ(well_height(0), 6.0f);
  EXPECT_EQ(caption_block_height(), 17.0f);
  EXPECT_EQ(picker_height({}), 0.0f);
  const PickerPlan plan{{{"A", {"a", "b", "c"}}, {"B", {"d"}}}, {{"C", {"e"}}}};
  // The taller column decides: the first needs 160 with 8 between its groups, the second only 17 +
  // 32 = 49.
  EXPECT_EQ(picker_height(plan), 17.0f + 86.0f + 8.0f + 17.0f + 32.0f);
}

TEST(StockPicker, LongNamesAreShortenedInTheMiddle) {
  const auto at_most = [](std::size_t n) {
    return [n](std::string_view t) {
      std::size_t chars = 0;
      // Counts characters, not bytes, by skipping UTF-8 continuation bytes; the three-byte "…"
      // must count as one.
      for (char c : t) chars += (static_cast<unsigned char>(c) & 0xC0u) != 0x80u;
      return chars <= n;
    };
  };
  struct Case {
    std::size_t room;
    const char* text;
  };
  // An odd character goes to the front: room for 8 gives 4 + 1 + 3. The bare "…" is returned even
  // where it does not fit.
  for (const Case& c : {Case{18, "Crystal Archive II"}, Case{9, "Crys…e II"}, Case{8, "Crys… II"},
                        Case{1, "…"}, Case{0, "…"}})
    EXPECT_EQ(middle_ellipsis("Crystal Archive II", at_most(c.room)), c.text) << c.room;
}

TEST(StockPicker, ColumnsKeepTheCatalogueGroupsWholeAndInOrder) {
  for (bool papers : {false, true}) {
    const auto catalogue = stock_catalogue(papers);
    for (float width : {200.0f, 332.0f, 600.0f, 2000.0f}) {
      const PickerPlan plan = stock_picker_columns(papers, width);
      ASSERT_GE(plan.size(), 1u);
      ASSERT_LE(plan.size(), 4u);
      // k walks the catalogue across columns and groups, so a missing, repeated or reordered entry
      // breaks a comparison or the final count.
      std::size_t k = 0;
      for (const PickerColumn& column : plan)
        for (const PickerGroup& g : column)
          for (const std::string& e : g.entries) {
            ASSERT_LT(k, catalogue.size());
            EXPECT_EQ(e, catalogue[k].short_name);
            EXPECT_EQ(g.caption, catalogue[k].group);
            ++k;
          }
      EXPECT_EQ(k, catalogue.size());
    }
  }
  EXPECT_EQ(stock_picker_columns(false, 332.0f).size(), 3u);
}

// A click on an entry stores its position; on the selected one it reports the click
// and keeps the selection. One column takes the whole width.
TEST(StockPicker, AClickStoresThePosition) {
  testing::ImGuiFrames f;
  const PickerPlan plan{{{"Kodak Pro", {"Portra 160", "Portra 400", "Ektar 100"}}}};
  std::size_t selection = 0;
  // The picker starts 2 below the top; the well under the 17-point caption, entries 3 in.
  const float second = 2.0f + 17.0f + 3.0f + 26.0f + 1.0f + 13.0f;
  // second = 62 is the middle of the second entry. The click near the right edge lands only if the
  // single column fills the width.
  EXPECT_TRUE(f.click(ImVec2(790, second), [&] { return show_grouped_picker({}, plan, selection); }));
  EXPECT_EQ(selection, 1u);
  EXPECT_TRUE(f.click(ImVec2(20, second), [&] { return show_grouped_picker({}, plan, selection); }));
  EXPECT_EQ(selection, 1u);
  // The picker ends at 2 + 17 + 86 = 105, so a click at 500 misses it.
  EXPECT_FALSE(f.click(ImVec2(20, 500), [&] { return show_grouped_picker({}, plan, selection); }));
}

}  // namespace
}  // namespace tintaver::sidebar::editors
