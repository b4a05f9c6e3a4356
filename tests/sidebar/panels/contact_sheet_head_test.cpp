// The contact sheet head's rules: chip labels, widths and flow, the head's height,
// the star range's drag, the density step, titles, crumbs and subfolder details.
#include "sidebar/panels/contact_sheet_head.hpp"

#include <gtest/gtest.h>

#include "support/imgui_frame.hpp"

namespace tintaver::sidebar::contact_sheet {
namespace {

TEST(SheetHead, ChipsLabelTheFiltersAndFlowOntoLines) {
  // The full range 0 to 5 reads as no filter, equal ends collapse to one number, and the rest is
  // joined by an en dash, given as its UTF-8 bytes.
  for (auto [min, max, label] :
       {std::tuple{0, 5, "Any"}, {0, 0, "0"}, {3, 3, "3"}, {2, 4, "2 \xE2\x80\x93 4"}}) {
    EXPECT_EQ(rating_label(static_cast<std::uint8_t>(min), static_cast<std::uint8_t>(max)), label);
  }
  SheetViewState view;
  // The order of the chips matters here: index 3 is the lens chip, whose label follows
  // `view.lens`.
  auto chips = filter_chips(view);
  ASSERT_EQ(chips.size(), 5u);
  EXPECT_EQ(chips[3].label, "Any lens");
  view.lens = LensFilter::unknown();
  EXPECT_EQ(filter_chips(view)[3].label, "Unknown");

  testing::ImGuiFrames frames;
  frames.begin();
  const float all = chip_width(chips[0]);
  EXPECT_FLOAT_EQ(chip_w(""), 2 * 12 + 16 + 6.0f) << "icon and gap count for an empty label";
  // The lens chip is 14 points wider than a plain chip with the same label: its right padding
  // shrinks from 12 to 9, and 6 + 11 are added.
  EXPECT_FLOAT_EQ(chip_width(chips[3]) - chip_w(chips[3].label), -12 + 9 + 6 + 11.0f);
  const ChipFlow wide = flow_chips(chips, 10000.0f);
  EXPECT_EQ(wide.height, 28.0f);
  EXPECT_FLOAT_EQ(wide.offsets[1].x, all + 6.0f);
  // No chip fits into one point, yet each still gets a line: five lines of 28 with four gaps of 6
  // make 164.
  const ChipFlow narrow = flow_chips(chips, 1.0f);
  EXPECT_EQ(narrow.height, 5 * 28.0f + 4 * 6.0f) << "one chip a line, none dropped";
  EXPECT_EQ(narrow.offsets[4].x, 0.0f);

  // Height: inset + button + bottom, the chip row when open, the crumbs in Folders.
  SheetViewState closed;
  closed.filters_open = false;
  EXPECT_EQ(folder_head_h(closed, 344.0f, 22.0f, SheetHead::Browsing), 8 + 28 + 4.0f);
  EXPECT_EQ(folder_head_h(closed, 344.0f, 22.0f, SheetHead::Folders), 8 + 28 + 4 + 6 + 18.0f);
  // A third argument of 40 instead of 22 raises the top inset from 8 to 26, and the open filters
  // add a gap of 6 and one chip line of 28.
  const float open = folder_head_h(SheetViewState{}, 2000.0f, 40.0f, SheetHead::Browsing);
  EXPECT_EQ(open, 26 + 28 + 4 + 6 + 28.0f);
  EXPECT_GT(folder_head_h(SheetViewState{}, 120.0f, 40.0f, SheetHead::Browsing), open + 28)
      << "chips wrap in a narrow card";
  frames.end();
}

TEST(SheetHead, TheStarRangeFollowsADragInEitherDirection) {
  SheetViewState view;
  view.rating_max_exclusive = true;
  // A press without a pointer cell starts the drag: both ends go to the pressed star and the
  // exclusive flag is cleared.
  star_press(view, 4, std::nullopt);
  EXPECT_EQ(view.rating_min, 4);
  EXPECT_EQ(view.rating_max, 4);
  EXPECT_FALSE(view.rating_max_exclusive);
  star_press(view, 4, 1);  // the pointer moved left to cell 1
  EXPECT_EQ(view.rating_min, 1);
  EXPECT_EQ(view.rating_max, 4);
  // The call passes cell 1, but the range comes out as 4 to 5. The star where the drag began is
  // kept in the view until `star_release`, and the ends are sorted around it.
  star_press(view, 1, star_cell_at(500.0f, 4.0f, 20.0f));
  EXPECT_EQ(view.rating_min, 4);
  EXPECT_EQ(view.rating_max, 5) << "past the track's end clamps to 5";
  star_release(view);
  EXPECT_FALSE(view.rating_drag);
  EXPECT_EQ(star_cell_at(-30.0f, 4.0f, 20.0f), 0);
  // (45 - 4) / 20 = 2.05, cut down to cell 2.
  EXPECT_EQ(star_cell_at(45.0f, 4.0f, 20.0f), 2);

  SheetDensity d = SheetDensity::Roomy;
  // Three steps bring the density round to where it began; a value outside the enum goes to Roomy.
  for (int i = 0; i < 3; ++i) d = next_density(d);
  EXPECT_EQ(d, SheetDensity::Roomy);
  EXPECT_EQ(next_density(static_cast<SheetDensity>(9)), SheetDensity::Roomy);
}

TEST(SheetHead, TitlesCrumbsAndSubfolderDetails) {
  EXPECT_EQ(folder_title("/pictures/Caf\xC3\xA9"), "Caf\xC3\xA9");
  EXPECT_EQ(folder_title("/"), "");
  // A name that is not valid UTF-8 gives no title at all, whereas `crumb_segments` below keeps the
  // name and puts U+FFFD in place of the bad byte.
  EXPECT_EQ(folder_title("/pictures/\xFF"), "");
  // At most the last three folders are kept, and an ellipsis stands for what was cut. Exactly
  // three need none.
  EXPECT_EQ(crumb_segments("/a/b/c/d"), (std::vector<std::string>{"\xE2\x80\xA6", "b", "c", "d"}));
  EXPECT_EQ(crumb_segments("/a/b/c"), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(crumb_segments("/").empty());
  EXPECT_EQ(crumb_segments("/a/x\xFFy"), (std::vector<std::string>{"a", "x\xEF\xBF\xBDy"}));

  sheet::SubfolderSummary f;
  f.pictures = 12;
  f.newest = 1'720'094'400;
  EXPECT_EQ(subfolder_detail(f), "12 frames \xC2\xB7 4 Jul");
  f.pictures = 1;
  f.folders = 2;
  EXPECT_EQ(subfolder_detail(f), "1 frame \xC2\xB7 2 folders") << "the folder count wins over the date";
  f.folders = 0;
  f.newest.reset();
  EXPECT_EQ(subfolder_detail(f), "1 frame");
}

}  // namespace
}  // namespace tintaver::sidebar::contact_sheet
