/*
 * Exercises the free functions that edit the sidebar's state: seeding, curation, pinned bar edits,
 * favourite group views and demo content. Tests start from a default SidebarState, pass it by
 * reference and read back its fields. Steps within a test build on one another, because the same
 * state is carried from call to call.
 */
#include "sidebar/controls/state.hpp"

#include <gtest/gtest.h>

namespace tintaver::sidebar {
namespace {

// The parse result is dereferenced without a check, so a name given here must be a control id the
// parser knows.
ControlId id(std::string_view name) {
  return *look::parse_control_id(name);
}
BarItem bar(std::string_view name) {
  return BarItem{id(name)};
}

TEST(SidebarState, SeedingAddsTheDefaultSetsOnce) {
  SidebarState s;
  seed_default_sets(s);
  EXPECT_EQ(s.starred.size(), 34u);
  EXPECT_EQ(s.pinned.size(), 22u);
  EXPECT_TRUE(s.seeded);
  EXPECT_FALSE(s.dirty);
  const SidebarState once = s;
  seed_default_sets(s);
  EXPECT_EQ(s, once);
  // With seeded already set the call adds nothing, even to empty sets, so defaults removed earlier
  // do not come back.
  SidebarState saved;
  saved.seeded = true;
  seed_default_sets(saved);
  EXPECT_FALSE(saved.starred.contains(id("crop_ratio")));
}

TEST(SidebarState, CurationTogglesTheSetOfTheMode) {
  SidebarState s;
  // In the default mode a toggle has no set to act on, so it changes nothing and leaves dirty
  // clear.
  curate_toggle(s, id("grain_mix"));
  EXPECT_FALSE(s.dirty);
  EXPECT_TRUE(s.pinned.empty() && s.starred.empty());
  s.curation_mode = look::CurationMode::Pin;
  curate_toggle(s, id("grain_mix"));
  // The second toggle undoes the first, yet dirty stays set: it records that an edit happened, not
  // that the sets differ.
  curate_toggle(s, id("grain_mix"));
  EXPECT_TRUE(s.pinned.empty());
  EXPECT_TRUE(s.dirty);
  s.curation_mode = look::CurationMode::Star;
  s.starred.insert(id("halation"));
  s.fav_groups = {{"a", {id("halation"), id("grain_mix"), id("halation")}, {}}, {"b", {id("halation")}, {}}};
  // Unstarring also takes the control out of the groups, one occurrence in each: halation,
  // grain_mix, halation becomes grain_mix, halation. Starring it again does not put it back.
  curate_toggle(s, id("halation"));
  EXPECT_FALSE(s.starred.contains(id("halation")));
  EXPECT_EQ(s.fav_groups[0].controls, (std::vector<ControlId>{id("grain_mix"), id("halation")}));
  EXPECT_TRUE(s.fav_groups[1].controls.empty());
  curate_toggle(s, id("halation"));
  EXPECT_TRUE(s.starred.contains(id("halation")));
  EXPECT_TRUE(s.fav_groups[1].controls.empty());
}

TEST(SidebarState, PinnedBarAndItsPopup) {
  SidebarState s;
  s.bar_pinned = {bar("hdr_enabled"), BarItem::reset_all()};
  toggle_bar_item(s, BarItem::reset_all());
  EXPECT_EQ(s.bar_pinned, std::vector<BarItem>{bar("hdr_enabled")});
  toggle_bar_item(s, bar("grain_enabled"));
  EXPECT_EQ(s.bar_pinned, (std::vector<BarItem>{bar("hdr_enabled"), bar("grain_enabled")}));

  using Kind = ColumnAction::Kind;
  s.bar_pinned = {bar("hdr_enabled"), bar("grain_enabled"), bar("sharpen_enabled")};
  // The target counts positions after the item is lifted out: moving 0 to 2 leaves two items and
  // appends the third. The popup follows to index 2.
  apply_column_action(s, {Kind::Move, false, 0, 2});
  EXPECT_EQ(s.bar_pinned,
            (std::vector<BarItem>{bar("grain_enabled"), bar("sharpen_enabled"), bar("hdr_enabled")}));
  EXPECT_EQ(s.bar_menu, (look::BarMenu{look::BarMenu::Kind::Item, 2}));
  // A target past the end is held to the last place, while a source past the end, as 7 below,
  // changes nothing.
  apply_column_action(s, {Kind::Move, false, 0, 9});
  EXPECT_EQ(s.bar_pinned.back(), bar("grain_enabled"));
  const auto before = s.bar_pinned;
  apply_column_action(s, {Kind::Move, false, 7, 0});
  EXPECT_EQ(s.bar_pinned, before);
  s.bar_pinned = {bar("hdr_enabled")};
  apply_column_action(s, {Kind::Unpin, false, 0, 0});
  EXPECT_TRUE(s.bar_pinned.empty());
  EXPECT_EQ(s.bar_menu.kind, look::BarMenu::Kind::Closed);
  apply_column_action(s, {Kind::Column, true, 0, 0});
  EXPECT_TRUE(s.right_closed);
  apply_column_action(s, {Kind::Application, false, 0, 0});
  EXPECT_EQ(s.tab, look::SidebarTab::App);
}

TEST(SidebarState, FavouriteGroupViews) {
  const std::vector<look::FavGroup> groups = {
      {"one", {id("grain_amount"), id("halation"), id("grain_mix")}, {}},
      {"two", {id("halation"), id("print_gamma")}, {look::ModuleId::PaperDevelopment}},
  };
  std::vector<ControlId> shown;
  // Numbering starts at the given 3. A run is a stretch of neighbours from one module, so Grain
  // appears twice around Optical. Halation, already in shown, is skipped in the second group,
  // which leaves four distinct controls.
  const auto views = fav_group_views(groups, 3, shown);
  ASSERT_EQ(views.size(), 2u);
  EXPECT_EQ(views[0].index, 3u);
  ASSERT_EQ(views[0].runs.size(), 3u);
  EXPECT_EQ(views[0].runs[0].module, look::ModuleId::Grain);
  EXPECT_EQ(views[0].runs[1].module, look::ModuleId::Optical);
  EXPECT_EQ(views[0].runs[2].module, look::ModuleId::Grain);
  ASSERT_EQ(views[1].runs.size(), 1u);
  EXPECT_EQ(views[1].runs[0].controls, std::vector<ControlId>{id("print_gamma")});
  EXPECT_FALSE(views[1].runs[0].show_title);
  EXPECT_EQ(shown.size(), 4u);
}

TEST(SidebarState, DemoFavourites) {
  SidebarState s;
  s.starred.insert(id("fade"));
  seed_demo_favourites(s, 2);
  ASSERT_EQ(s.fav_groups.size(), 1u);
  EXPECT_EQ(s.fav_groups[0].name, "Evening look");
  EXPECT_EQ(s.fav_groups[0].controls.size(), 4u);
  EXPECT_EQ(s.starred.size(), 7u);
  SidebarState all;
  seed_demo_favourites(all, 4);
  ASSERT_EQ(all.fav_groups.size(), 3u);
  EXPECT_EQ(all.fav_groups[2].name, "Print pass");
  EXPECT_TRUE(all.fav_groups[2].titles_dropped.contains(look::ModuleId::NegativeConversion));
  EXPECT_TRUE(all.dirty);
}

}  // namespace
}  // namespace tintaver::sidebar
