// The contact sheet's model without a window: grid geometry, the cell's selection and
// trash confirmation, the lens and selection menus, and the questions destructive
// batch actions ask before they reach any file.
#include "sidebar/panels/contact_sheet.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "sidebar/kit/cards.hpp"
#include "support/imgui_frame.hpp"
#include "support/sheet_fixture.hpp"
#include "util/utf8.hpp"

namespace tintaver::sidebar::contact_sheet {
namespace {

using catalogue::FrameInfo;
using catalogue::Rating;

// Midday keeps the calendar date the same for UTC offsets from -12 up to just under +12 hours.
constexpr std::int64_t kJuly4 = 1'720'094'400;  // 4 July 2024, 12:00 UTC
constexpr std::int64_t kJuly5 = kJuly4 + 86'400;

// The defaults describe a scanned, dated, unrated frame without lens or look, so a test names just
// what it is about. Designated initializers must keep the order of the fields here.
struct EntrySpec {
  std::string name = {};
  bool scanned = true;
  std::optional<std::int64_t> captured = kJuly4;
  Rating rating = Rating::Unrated;
  std::optional<std::string> lens = std::nullopt;
  bool look = false;
};

// Entries keep the order of the specs, so a spec's position is the index the tests expect back.
// With `scanned` false the entry has no `FrameInfo`, and the spec's date, rating, lens and look
// are ignored.
sheet::Sheet sheet_of(const std::vector<EntrySpec>& specs, std::size_t subfolders = 0) {
  sheet::Sheet s;
  s.folder = "/pictures/2024";
  for (const auto& e : specs) {
    std::optional<FrameInfo> info;
    if (e.scanned) {
      info.emplace();
      info->facts.captured = e.captured;
      info->facts.lens = e.lens;
      info->frame.rating = e.rating;
      if (e.look) info->frame.look = look::Look{};
    }
    s.entries.push_back(sheet::SheetEntry{info, s.folder / e.name});
  }
  for (std::size_t i = 0; i < subfolders; ++i) {
    s.subfolders.push_back(
        sheet::SubfolderSummary{std::nullopt, s.folder / fmt::format("sub{}", i), 3, 0, 0});
  }
  return s;
}

// `n` frames of one day, `edited` of them (the first ones) with a look.
sheet::Sheet day_of(std::size_t n, std::size_t edited = 0) {
  // `edited` must not be larger than `n`, because the loop indexes the entries and opens their
  // `info` without a check. Frame `i` is named DSCF(4178 + i).RAF, which the question titles below
  // rely on.
  sheet::Sheet s = testing::sample_sheet(n);
  for (std::size_t i = 0; i < edited; ++i) s.entries[i].info->frame.look = look::Look{};
  return s;
}

TEST(SheetGeometry, ColumnsGapsAndCellsFollowDensityAndWidth) {
  struct Case {
    SheetDensity density;
    SheetHead form;
    float width;
    std::size_t columns;
  };
  // The count is (width + 6) / 113, rounded and then held to a lower limit of 2, or 3 in the
  // selection form. For 276.5 that is 282.5 / 113 = 2.5, which rounds to 3; for 40 it is about
  // 0.4, which is raised to the limit. Negative and NaN widths must also end at the limit, since
  // later layout divides by the count.
  const Case cases[] = {
      {SheetDensity::Regular, SheetHead::Browsing, 328.0f, 3},  // round(334 / 113)
      {SheetDensity::Roomy, SheetHead::Browsing, 328.0f, 2},
      {SheetDensity::Tight, SheetHead::Browsing, 328.0f, 4},
      {SheetDensity::Regular, SheetHead::Browsing, 40.0f, 2},  // cells shrink, the grid keeps two
      {SheetDensity::Regular, SheetHead::Selection, 40.0f, 3},
      {SheetDensity::Regular, SheetHead::Browsing, 276.5f, 3},  // exactly 2.5 rounds up
      {SheetDensity::Regular, SheetHead::Browsing, -50.0f, 2},
      {SheetDensity::Regular, SheetHead::Browsing, std::nanf(""), 2},
      {static_cast<SheetDensity>(7), SheetHead::Browsing, 328.0f,
       3},  // an unknown stored value counts as regular
  };
  for (const Case& c : cases) {
    EXPECT_EQ(columns(c.density, c.form, c.width), c.columns) << c.width << " at density " << int(c.density);
  }
  EXPECT_EQ(cell_gap(2), 8.0f);
  EXPECT_EQ(cell_gap(3), 6.0f);
  EXPECT_EQ(picture_r(2), 8.0f);
  EXPECT_EQ(picture_r(4), 6.0f);
  // Two gaps of 6 leave (328 - 12) / 3 = 105.333 for each cell. The picture takes 105.333 / 1.5 =
  // 70.222 of the height and browsing adds 17 below it; the selection form has the picture alone.
  const ImVec2 cell = cell_size(3, 328.0f, SheetHead::Browsing);
  EXPECT_NEAR(cell.x, 105.333f, 1e-3f);
  EXPECT_NEAR(cell.y, 87.222f, 1e-3f);
  EXPECT_NEAR(cell_size(3, 328.0f, SheetHead::Selection).y, cell.x / 1.5f, 1e-4f);
  EXPECT_EQ(foot_h(0), 0.0f);
  // The foot is the same for one frame and for a thousand: the bar is 90 high and stands 8 above
  // the panel's bottom.
  EXPECT_EQ(foot_h(1), 98.0f);
  EXPECT_EQ(foot_h(1000), 98.0f);
  // The first inset grows with the corner radius, from 8 at 22 to 26 at 40, while the second stays
  // at 8.
  EXPECT_EQ(corner_inset(22.0f), std::make_pair(8.0f, 8.0f));
  EXPECT_EQ(corner_inset(40.0f), std::make_pair(26.0f, 8.0f));
}

// The rectangle passed to `plan` has no height, because the plan reports the height it needs. An
// inset of 2 on each side turns the width 332 into the 328 used for the columns above.
TEST(SheetGeometry, PlanLaysOutSubfoldersDatedGroupsAndCells) {
  const SheetViewState view = initial_view_state(SheetDensity::Regular);
  std::vector<EntrySpec> specs;
  // Seven frames at three columns need a third row with a single cell, which shows whether the row
  // count is rounded up.
  for (int i = 0; i < 7; ++i) specs.push_back({.name = fmt::format("a{}.RAF", i)});
  specs.push_back({.name = "later.RAF", .captured = kJuly5});
  specs.push_back({.name = "undated.RAF", .captured = std::nullopt});
  const sheet::Sheet s = sheet_of(specs, 3);

  const SheetPlan p = plan(ImRect(0, 0, 332, 0), s, view, SheetHead::Folders);
  ASSERT_EQ(p.folders.size(), 3u);  // inner width 328 < 488: one per line
  // Subfolder rows are 48 high with 8 between them: they start at 2, 58 and 114, and the last ends
  // at 162.
  EXPECT_EQ(p.folders[1].second.Min.x, 2.0f);
  EXPECT_EQ(p.folders[1].second.Min.y, 58.0f);
  EXPECT_EQ(p.folders[2].second.Max.x, 330.0f);
  EXPECT_EQ(p.folders[2].second.Max.y, 162.0f);
  ASSERT_EQ(p.groups.size(), 3u);
  ASSERT_TRUE(p.groups[0].title);
  EXPECT_EQ(p.groups[0].title->first, "4 July 2024");
  EXPECT_EQ(p.groups[0].title->second.Min.y, 168.0f) << "folders end at 162, then the body gap";
  EXPECT_EQ(p.groups[0].count, 7u);
  // The title at 168 and the space under it take 26, so the cells start at 194. Index 6 is the
  // first cell of the third row, two steps of cell height and gap further down.
  const ImRect& seventh = p.groups[0].cells[6].second;
  EXPECT_NEAR(seventh.Min.y, 194.0f + 2.0f * (87.222f + 6.0f), 1e-3f) << "7 cells at 3 columns take 3 rows";
  EXPECT_EQ(p.groups[1].title->first, "5 July 2024");
  EXPECT_FALSE(p.groups[2].title) << "an undated group has no title";
  const float group3_top = p.groups[2].cells[0].second.Min.y;
  // The height is the span from the inner top, 2, to the bottom of the last cell, plus the inset
  // of 2 at both ends. The caller's scroll limit depends on this sum covering the last row.
  EXPECT_NEAR(p.height, group3_top + 87.222f - 2.0f + 4.0f, 1e-3f);
  // All three groups are joined into one order, the undated frame included; shift ranges are taken
  // over such an order.
  EXPECT_EQ(display_order(p).size(), 9u);

  // The same sheet browsed: no subfolder rows, the first group at the inner top.
  const SheetPlan browsing = plan(ImRect(0, 0, 332, 0), s, view, SheetHead::Browsing);
  EXPECT_TRUE(browsing.folders.empty());
  EXPECT_EQ(browsing.groups[0].title->second.Min.y, 2.0f);

  // Subfolders per line at the widths where the count changes.
  for (auto [inner, per_line] : {std::pair{487.0f, 1u}, {488.0f, 2u}, {735.0f, 2u}, {736.0f, 3u}}) {
    // A subfolder needs 240 points and lines have gaps of 8, so two fit from 2 * 240 + 8 = 488 and
    // three from 3 * 240 + 16 = 736. The 4 added gives back the insets.
    const SheetPlan wide = plan(ImRect(0, 0, inner + 4.0f, 0), s, view, SheetHead::Folders);
    std::size_t first_line = 0;
    // The first line is known by its top, the inner inset of 2. The sheet has three subfolders,
    // hence the cap at 3 below.
    for (const auto& [i, r] : wide.folders) first_line += r.Min.y == 2.0f ? 1 : 0;
    EXPECT_EQ(first_line, std::min<std::size_t>(per_line, 3)) << inner;
  }

  // With nothing to lay out just the two insets remain.
  EXPECT_EQ(plan(ImRect(0, 0, 332, 0), sheet_of({}), view, SheetHead::Folders).height, 4.0f);
  // A date that does not exist, here month 13, gives an empty title instead of reading past the
  // month names.
  EXPECT_EQ(group_title({2024, 13, 1}), "");
}

TEST(SheetCell, ClicksSelectAsTheModifiersSay) {
  const sheet::Sheet s = day_of(6);
  // The order runs against the indices, so a range wrongly taken over indices or over positions
  // shows up as a different set.
  const std::vector<std::size_t> order = {5, 4, 3, 2, 1, 0};
  const ImRect pic(0, 0, 100, 66);
  struct Step {
    std::size_t index;
    CellInput input;
    std::set<std::size_t> selected;
    std::optional<std::size_t> anchor;
  };
  const auto plain = [](bool shift = false, bool command = false) {
    CellInput in;
    in.clicked = true;
    in.shift = shift;
    in.command = command;
    return in;
  };
  CellInput secondary;
  secondary.secondary = true;
  // The steps share one view, and each expected set builds on the one before. In the fourth step
  // the range adds 5 and 2 to what was selected, and frame 1 stays although it lies outside the
  // range.
  const std::vector<Step> steps = {
      {4, plain(), {4}, 4},
      {1, plain(true), {1, 2, 3, 4}, 4},      // a range over display order from the anchor
      {2, plain(false, true), {1, 3, 4}, 2},  // command toggles and moves the anchor
      {5, plain(true), {1, 2, 3, 4, 5}, 2},   // 2..5 of the order: 5, 4, 3, 2
      {3, secondary, {1, 2, 3, 4, 5}, 2},     // on a selected frame the selection stays
      {0, secondary, {}, 0},                  // on an unselected one it empties
  };
  SheetViewState view;
  for (const Step& step : steps) {
    // Selecting changes the view and gives no action; the caller has nothing to carry out.
    EXPECT_FALSE(cell_step(view, s, step.index, order, pic, step.input));
    EXPECT_EQ(view.selected, step.selected) << "after a click on " << step.index;
    EXPECT_EQ(view.anchor, step.anchor);
  }
  // The last secondary click opened the menu on frame 0, although that frame is not selected.
  ASSERT_TRUE(view.menu_target);
  EXPECT_EQ(view.menu_target->index, 0u);

  // Shift without an anchor takes just the frame; a frame outside the order does nothing.
  SheetViewState fresh;
  fresh.selected = {0};
  // The anchor stays unset after this, so a further shift click would again have no range to span.
  cell_step(fresh, s, 3, order, pic, plain(true));
  EXPECT_EQ(fresh.selected, (std::set<std::size_t>{0, 3}));
  EXPECT_FALSE(fresh.anchor);
  cell_step(fresh, s, 3, std::vector<std::size_t>{1, 2}, pic, plain(true));
  EXPECT_EQ(fresh.selected, (std::set<std::size_t>{0, 3}));

  CellInput twice;
  // A double click arrives together with a plain click. Opening must win, or the second press
  // would just change the selection.
  twice.double_clicked = true;
  twice.clicked = true;
  EXPECT_EQ(cell_step(fresh, s, 2, order, pic, twice), SheetAction(OpenFrame{2}));
}

TEST(SheetCell, StarsRateAndTheTrashPillAsksInPlace) {
  const sheet::Sheet s = sheet_of({{.name = "a.RAF", .rating = Rating::Three}, {.name = "b.RAF"}});
  const std::vector<std::size_t> order = {0, 1};
  SheetViewState view;
  view.selected = {0, 1};
  // The cell's star is the rating itself, counted from 1, unlike the bar's star, which is an index
  // from 0. Both frames are selected here, yet a star on a cell rates that cell's frame alone.
  CellInput star;
  star.star = 3;
  EXPECT_EQ(cell_step(view, s, 0, order, {}, star), SheetAction(SetRating{{0}, 0}))
      << "its own rating clears it";
  star.star = 5;
  EXPECT_EQ(cell_step(view, s, 0, order, {}, star), SheetAction(SetRating{{0}, 5}));

  CellInput trash;
  trash.trash = true;
  // The first press stores the index in `pending_trash` and returns nothing. The answer then comes
  // through the same `cell_step`, and yes or no clears the index.
  EXPECT_FALSE(cell_step(view, s, 1, order, {}, trash));
  EXPECT_EQ(view.pending_trash, 1u);
  CellInput no;
  no.confirm_no = true;
  EXPECT_FALSE(cell_step(view, s, 1, order, {}, no));
  EXPECT_FALSE(view.pending_trash);
  cell_step(view, s, 1, order, {}, trash);
  CellInput yes;
  yes.confirm_yes = true;
  EXPECT_EQ(cell_step(view, s, 1, order, {}, yes), SheetAction(TrashFrames{{1}}))
      << "only this frame, not the selection";
  EXPECT_FALSE(view.pending_trash);
  EXPECT_FALSE(view.pending_confirm) << "the cell's own pill asks nothing more";
}

TEST(SheetMenus, LensChoicesCountScannedFrames) {
  // Six of the seven frames are scanned, so "Any lens" counts 6. The most used lens comes first,
  // lenses with equal counts follow by name, and the frame without a lens is counted as unknown at
  // the end.
  const sheet::Sheet s = sheet_of({{.name = "1", .lens = "50mm"},
                                   {.name = "2", .lens = "35mm"},
                                   {.name = "3", .lens = "50mm"},
                                   {.name = "4", .lens = "28mm"},
                                   {.name = "5", .lens = "Objectif \xC3\xA9"},
                                   {.name = "6"},
                                   {.name = "7", .scanned = false}});
  EXPECT_EQ(lens_choices(s), (std::vector<LensChoice>{{LensFilter::any(), 6},
                                                      {LensFilter::lens("50mm"), 2},
                                                      {LensFilter::lens("28mm"), 1},
                                                      {LensFilter::lens("35mm"), 1},
                                                      {LensFilter::lens("Objectif \xC3\xA9"), 1},
                                                      {LensFilter::unknown(), 1}}));
  EXPECT_EQ(lens_choices(sheet_of({{.name = "a"}})),
            (std::vector<LensChoice>{{LensFilter::any(), 1}, {LensFilter::unknown(), 1}}));
  // A frame not scanned yet is not counted as unknown: its lens may still turn up. The "Any lens"
  // row is there even with a count of 0.
  EXPECT_EQ(lens_choices(sheet_of({{.name = "a", .scanned = false}})),
            (std::vector<LensChoice>{{LensFilter::any(), 0}}));
  EXPECT_EQ(lens_label(LensFilter::any()), "Any lens");
  EXPECT_EQ(lens_label(LensFilter::unknown()), "Unknown");

  // The filter of the view reaches the sheet model, and its default needs the flag off.
  SheetViewState view;
  EXPECT_TRUE(filters_at_default(view));
  // The rating range is still the default here, but the exclusive flag alone makes the filter
  // count as changed.
  view.rating_max_exclusive = true;
  EXPECT_FALSE(filters_at_default(view));
  view = SheetViewState{};
  view.lens = LensFilter::lens("50mm");
  // The indices refer to the sheet's entries, not to positions in the filtered list.
  EXPECT_EQ(sheet::filtered_indices(s, filter_of(view)), (std::vector<std::size_t>{0, 2}));
}

TEST(SheetMenus, SelectionMenuRowsFollowTheTargets) {
  struct Case {
    const char* what;
    std::set<std::size_t> selected;
    std::size_t edited;
    bool clipboard;
    std::array<std::string, 6> hints;
    std::array<bool, 6> disabled;
  };
  // The first two rows work on one frame and are disabled for a larger selection. The third row's
  // hint names the open frame until a look has been copied, and then the number of targets. The
  // fourth is disabled with nothing edited and gives a count from two edited frames on.
  const Case cases[] = {
      {"one unselected frame", {}, 0, false, {"", "", "from the open frame", "", "", ""}, {0, 0, 0, 1, 0, 0}},
      {"twelve selected",
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
       0,
       false,
       {"", "", "from the open frame", "", "12 frames", "12 frames"},
       {1, 1, 0, 1, 0, 0}},
      {"twelve with a copied look",
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
       0,
       true,
       {"", "", "12 frames", "", "12 frames", "12 frames"},
       {1, 1, 0, 1, 0, 0}},
      {"three with two edited",
       {0, 1, 2},
       2,
       true,
       {"", "", "3 frames", "2 edited", "3 frames", "3 frames"},
       {1, 1, 0, 0, 0, 0}},
      {"three with one edited",
       {0, 1, 2},
       1,
       true,
       {"", "", "3 frames", "", "3 frames", "3 frames"},
       {1, 1, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    const sheet::Sheet s = day_of(12, c.edited);
    SheetViewState view;
    view.selected = c.selected;
    // The menu acts on the whole selection when its frame belongs to it, else on that frame alone.
    // The target is therefore the first selected frame, or frame 5 when none is selected.
    view.menu_target = MenuTarget{c.selected.empty() ? 5 : *c.selected.begin(), {}};
    const auto items = menu_items(s, view, c.clipboard);
    for (std::size_t i = 0; i < 6; ++i) {
      EXPECT_EQ(items[i].hint, c.hints[i]) << c.what << ", row " << items[i].label;
      EXPECT_EQ(items[i].disabled, c.disabled[i]) << c.what << ", row " << items[i].label;
    }
    EXPECT_TRUE(items[5].destructive);
  }
  // A record not read yet is not edited.
  sheet::Sheet unread = day_of(2, 2);
  unread.entries[1].info.reset();
  // Entry 1 has lost its record and 7 lies past the end of the sheet; both are skipped, which
  // leaves entry 0.
  EXPECT_EQ(edited_count(unread, std::vector<std::size_t>{0, 1, 7}), 1u);

  SheetViewState one;
  one.menu_target = MenuTarget{4, {}};
  const sheet::Sheet s = day_of(6);
  EXPECT_EQ(menu_choose(one, s, MenuChoice::Open), SheetAction(OpenFrame{4}));
  EXPECT_FALSE(one.menu_target);
  one.menu_target = MenuTarget{4, {}};
  EXPECT_EQ(menu_choose(one, s, MenuChoice::ClearLook), std::nullopt) << "disabled: nothing edited";
  EXPECT_TRUE(one.menu_target) << "a disabled row keeps the menu open";
  // The menu is still open from the disabled row above, so no new target is needed. Export returns
  // its action without a question.
  EXPECT_EQ(menu_choose(one, s, MenuChoice::Export), SheetAction(ExportFrames{{4}}));
  // 14 + 204 + 5 + 22 = 245, the card height the drawn menu is also checked against.
  EXPECT_EQ(menu_height(1.0f), 2 * 7 + 6 * 34 + 5 * 1 + 2 * (1 + 10));
  EXPECT_EQ(menu_row_r_foot(), 15.0f);
}

TEST(SheetConfirm, TrashFromTheBarWaitsForYes) {
  const sheet::Sheet s = day_of(20);
  SheetViewState view;
  // Indices 3 to 14 make twelve frames, and none starts at 0, so positions in the selection cannot
  // pass for entry indices.
  for (std::size_t i = 3; i < 15; ++i) view.selected.insert(i);
  EXPECT_FALSE(bar_step(view, s, BarControl::Trash));
  ASSERT_TRUE(view.pending_confirm);
  EXPECT_EQ(view.pending_confirm->question.title, "Move 12 frames to the trash?");
  // The order of the buttons is fixed by the card: Cancel first, then the primary one. Code that
  // clicks or answers by position depends on it.
  const auto card = dialog::question_card(view.pending_confirm->question);
  ASSERT_EQ(card.buttons.size(), 2u);
  EXPECT_EQ(card.buttons[0].label, "Cancel");
  EXPECT_TRUE(card.buttons[1].primary) << "the destructive button comes second";

  EXPECT_FALSE(answer_confirm(view, false));
  EXPECT_FALSE(view.pending_confirm);
  EXPECT_EQ(view.selected.size(), 12u) << "no changes nothing";

  bar_step(view, s, BarControl::Trash);
  const auto action = answer_confirm(view, true);
  ASSERT_TRUE(action);
  EXPECT_EQ(std::get<TrashFrames>(*action).entries,
            (std::vector<std::size_t>{3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}));
  // Answering takes the question out of the view, so a second yes cannot repeat the action on
  // files already moved.
  EXPECT_FALSE(answer_confirm(view, true)) << "answered once";

  // One frame is named by its file; the selection menu asks the same way.
  SheetViewState single;
  single.menu_target = MenuTarget{2, {}};
  // Nothing is selected in this view, so the target is the menu's own frame. Entry 2 is the one
  // named DSCF4180.RAF.
  EXPECT_FALSE(menu_choose(single, s, MenuChoice::Trash));
  EXPECT_EQ(single.pending_confirm->question.title, "Move DSCF4180.RAF to the trash?");
  EXPECT_EQ(answer_confirm(single, true), SheetAction(TrashFrames{{2}}));
}

TEST(SheetConfirm, PasteAndClearAskOnlyOverStoredLooks) {
  SheetViewState view;
  view.selected = {0, 1, 2};
  const sheet::Sheet two_edited = day_of(3, 2);
  // The question counts the two frames that would lose a look, while the stored action keeps all
  // three, because the unedited one gets the paste as well.
  EXPECT_FALSE(bar_step(view, two_edited, BarControl::Paste));
  ASSERT_TRUE(view.pending_confirm);
  EXPECT_EQ(view.pending_confirm->question.title, "Replace the looks of 2 edited frames?");
  EXPECT_EQ(answer_confirm(view, true), SheetAction(PasteLook{{0, 1, 2}}));

  const sheet::Sheet unedited = day_of(3);
  // With no stored look to lose, the action comes back at once and no question is left behind.
  EXPECT_EQ(bar_step(view, unedited, BarControl::Paste), SheetAction(PasteLook{{0, 1, 2}}));
  EXPECT_FALSE(view.pending_confirm);

  view.menu_target = MenuTarget{0, {}};
  EXPECT_FALSE(menu_choose(view, two_edited, MenuChoice::ClearLook));
  EXPECT_EQ(view.pending_confirm->question.title, "Clear the looks of 2 frames?");
  // The action again names the whole selection, although the question speaks of the two frames
  // that have a look.
  EXPECT_EQ(answer_confirm(view, true), SheetAction(ClearLook{{0, 1, 2}}));

  // One stored look is asked about in the singular, with what is said of it.
  struct Asked {
    bool clear;  // the menu's "Clear look", else the bar's paste
    std::size_t edited;
    dialog::Question question;
  };
  // Each case checks title, explanation and button word together, since singular and plural change
  // more than the number.
  const Asked asked[] = {
      {false,
       1,
       {"Replace the look of 1 edited frame?", "The look it carries now gives way to the pasted one.",
        "REPLACE"}},
      {false,
       3,
       {"Replace the looks of 3 edited frames?", "The looks they carry now give way to the pasted one.",
        "REPLACE"}},
      {true, 1, {"Clear the look of 1 frame?", "Its stored look is removed; its rating stays.", "CLEAR"}},
      {true,
       3,
       {"Clear the looks of 3 frames?", "Their stored looks are removed; their ratings stay.", "CLEAR"}},
  };
  for (const Asked& a : asked) {
    SheetViewState one;
    one.selected = {0, 1, 2};
    // Both the selection and a menu target are set, so one view serves the menu's clear and the
    // bar's paste.
    one.menu_target = MenuTarget{0, {}};
    const sheet::Sheet s = day_of(3, a.edited);
    EXPECT_FALSE(a.clear ? menu_choose(one, s, MenuChoice::ClearLook) : bar_step(one, s, BarControl::Paste));
    ASSERT_TRUE(one.pending_confirm) << a.question.title;
    EXPECT_EQ(one.pending_confirm->question, a.question);
  }

  // Export and rating never ask; the bar's "x" clears selection and anchor.
  view.anchor = 1;
  EXPECT_EQ(bar_step(view, unedited, BarControl::Export), SheetAction(ExportFrames{{0, 1, 2}}));
  // The bar passes the star as an index from 0, so index 3 asks for a rating of 4.
  EXPECT_EQ(bar_step(view, unedited, BarControl::Star, 3), SheetAction(SetRating{{0, 1, 2}, 4}));
  EXPECT_FALSE(bar_step(view, unedited, BarControl::Close));
  EXPECT_TRUE(view.selected.empty());
  EXPECT_FALSE(view.anchor);
}

TEST(SheetConfirm, IndicesPastTheSheetAreSkippedAndARelistForgetsEverything) {
  const sheet::Sheet s = day_of(4, 1);
  // The sheet has four entries, so 9 and 40 are dropped before the question is worded. That leaves
  // one frame, and the title names the file instead of counting three.
  const BatchStep step = batch_step(s, TrashFrames{{2, 9, 40}});
  ASSERT_TRUE(step.confirm);
  EXPECT_EQ(std::get<TrashFrames>(step.confirm->action).entries, (std::vector<std::size_t>{2}));
  EXPECT_EQ(step.confirm->question.title, "Move DSCF4180.RAF to the trash?");
  // When no index survives there is neither an action nor a question, so nobody is asked about
  // zero frames.
  const BatchStep none = batch_step(s, PasteLook{{7, 8}});
  EXPECT_FALSE(none.action);
  EXPECT_FALSE(none.confirm);
  // An action that carries no frames passes through unchanged.
  EXPECT_EQ(batch_step(s, OpenParent{}).action, SheetAction(OpenParent{}));

  SheetViewState view;
  // Every field that holds an index, and the waiting question with its action, is filled first.
  // Against a new listing the same indices would mean other files, so one left over could trash
  // the wrong frame.
  view.selected = {0, 1, 2};
  view.anchor = 1;
  view.pending_trash = 2;
  view.menu_target = MenuTarget{1, {}};
  bar_step(view, s, BarControl::Trash);
  ASSERT_TRUE(view.pending_confirm);
  clear_folder_state(view);
  EXPECT_TRUE(view.selected.empty());
  EXPECT_FALSE(view.anchor);
  EXPECT_FALSE(view.pending_trash);
  EXPECT_FALSE(view.menu_target);
  EXPECT_FALSE(answer_confirm(view, true)) << "a question asked about the old listing is gone";
}

// Stars are 20 wide and the division is cut, not rounded: 79 / 20 = 3.95 is still star 3.
// Positions off either end are held to 0 and 4, so the result can go to `BarControl::Star` as it
// is.
TEST(SheetBar, HoveredStarIsTruncatedAndHeld) {
  for (auto [x, star] :
       {std::pair{-5.0f, 0u}, {0.0f, 0u}, {19.9f, 0u}, {20.0f, 1u}, {79.0f, 3u}, {500.0f, 4u}}) {
    EXPECT_EQ(hovered_star(x, 0.0f), star) << x;
  }
}

TEST(SheetText, ElideToWidthCutsWholeCharacters) {
  testing::ImGuiFrames frames;
  // Text is measured with the loaded font, which needs a running frame.
  frames.begin();
  const float size = 13.0f;
  // The name mixes characters of one, two and three bytes, so a cut by bytes would soon split one.
  const std::string name = "Caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC du matin";
  EXPECT_EQ(cards::elide_to_width(name, size, 1000.0f), name) << "a text that fits comes back byte for byte";
  EXPECT_EQ(cards::elide_to_width("", size, 10.0f), "");
  EXPECT_EQ(cards::elide_to_width(name, size, 0.5f), "") << "not even the ellipsis fits";
  const float ellipsis = paint::text_width(cards::kProportional, size, "\xE2\x80\xA6");
  EXPECT_EQ(cards::elide_to_width(name, size, ellipsis), "\xE2\x80\xA6");
  // Going up one point at a time moves the cut through the whole name. The loop stops before the
  // full width, so each result is shortened and must be valid UTF-8, fit the width and end in the
  // ellipsis.
  for (float w = ellipsis; w < paint::text_width(cards::kProportional, size, name); w += 1.0f) {
    const std::string cut = cards::elide_to_width(name, size, w);
    EXPECT_TRUE(is_utf8(cut)) << w;
    EXPECT_LE(paint::text_width(cards::kProportional, size, cut), w);
    EXPECT_TRUE(cut.ends_with("\xE2\x80\xA6"));
  }
  const std::string long_text(1000, 'x');
  EXPECT_LE(paint::text_width(cards::kProportional, size, cards::elide_to_width(long_text, size, 200.0f)),
            200.0f);
  frames.end();
}

}  // namespace
}  // namespace tintaver::sidebar::contact_sheet

namespace tintaver::sidebar::contact_sheet {
namespace {

// Where the buttons of the question card stand once it has been drawn in `area`.
std::vector<ImRect> question_buttons(testing::ImGuiFrames& frames, const ImRect& area,
                                     const dialog::Question& q) {
  // The card is sized from its text, so its place is known once it has been drawn. `ask` must come
  // before the window lookup, whose result is used without a null check, and the title has to
  // match the one in the window's name.
  frames.begin();
  dialog::ask(area, q);
  const ImRect card = ImGui::FindWindowByName(("##dialog/" + q.title).c_str())->Rect();
  auto rects = dialog::button_rects(dialog::question_card(q), card);
  frames.end();
  return rects;
}

TEST(SheetConfirm, TheQuestionIsAModalCardAnsweredByItsButtons) {
  testing::ImGuiFrames frames;
  const ImRect area(0, 0, 800, 600);
  const sheet::Sheet s = day_of(5);
  SheetViewState view;
  view.selected = {1, 2};
  bar_step(view, s, BarControl::Trash);
  ASSERT_TRUE(view.pending_confirm);
  // The question is drawn once just to find its buttons. The same rectangles serve both clicks
  // below, because the second question has the same text and area.
  const auto buttons = question_buttons(frames, area, view.pending_confirm->question);
  const auto draw = [&] { return show_confirm(area, view); };
  EXPECT_EQ(frames.click(buttons[0].GetCenter(), draw), std::nullopt) << "Cancel";
  EXPECT_FALSE(view.pending_confirm);
  // Cancel has dropped the question but kept the selection, so the bar can ask again about the
  // same two frames.
  bar_step(view, s, BarControl::Trash);
  EXPECT_EQ(frames.click(buttons[1].GetCenter(), draw), SheetAction(TrashFrames{{1, 2}}));
  EXPECT_FALSE(view.pending_confirm);
}

}  // namespace
}  // namespace tintaver::sidebar::contact_sheet
