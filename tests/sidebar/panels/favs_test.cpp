// The Favs tab: the cards built from the stars and the groups, their credits, the
// end of a rename, the reorder by the grip, the group menu's results, and the tab
// drawn in headless frames (empty state, "New group", Escape in the name field).
#include "sidebar/panels/favs.hpp"

#include <gtest/gtest.h>

#include "sidebar/panels/right_panel.hpp"
#include "support/imgui_frame.hpp"

namespace tintaver::sidebar::favs {
namespace {

// Checks the Favs tab from its data up to the drawn panel. The first tests call fav_cards,
// commit_rename, apply_group_menu_action and drag_group on a hand-built SidebarState; the later
// ones draw the whole right panel through the Panel helper, inject pointer or key input and read
// the same state back. Groups are addressed by their index, so a rename, an open menu or a drag
// has to stay in step when groups move or go. The dirty flag is expected only where stored data
// changed.
ControlId id_of(const char* name) {
  return *look::parse_control_id(name);
}

// Passing nullopt leaves the group unnamed, which differs from an empty name. The control names
// have to be known ones, because id_of dereferences the parsed result unchecked.
look::FavGroup group(std::optional<std::string> name, std::initializer_list<const char*> controls) {
  look::FavGroup g;
  g.name = std::move(name);
  for (const char* c : controls) g.controls.push_back(id_of(c));
  return g;
}

TEST(Favs, CardsFromStarsAndGroups) {
  look::SidebarState s;
  // The stars are out of order on purpose, and halation is also held by groups, so both sorting
  // and leaving out are exercised.
  s.starred = {id_of("grain_mix"), id_of("grain_blur"), id_of("input_ev"), id_of("halation")};
  s.fav_groups = {group("Look", {"halation", "print_gamma"}), group(std::nullopt, {"halation"}),
                  group("One", {"grain_amount"})};
  const std::vector<FavCard> cards = fav_cards(s);
  // One loose card for the stars that no group holds, then one card for each of the three groups.
  ASSERT_EQ(cards.size(), 4u);
  // Loose: the module order of the sections, each module's controls by their names.
  EXPECT_EQ(cards[0].kind, FavCard::Kind::Loose);
  ASSERT_EQ(cards[0].runs.size(), 2u);
  EXPECT_EQ(cards[0].runs[0].controls, (std::vector<ControlId>{id_of("input_ev")}));
  EXPECT_EQ(cards[0].runs[1].controls, (std::vector<ControlId>{id_of("grain_blur"), id_of("grain_mix")}))
      << "halation is held by a group, and grain_blur comes before grain_mix";
  EXPECT_EQ(card_form(cards[1]), CardForm::Multi);
  EXPECT_EQ(credit_text(cards[1]), "2 controls");
  EXPECT_TRUE(cards[2].runs.empty()) << "a control already in an earlier group is left out";
  // The form follows the controls left on the card, not those stored in the group: this one stores
  // halation but shows nothing.
  EXPECT_EQ(card_form(cards[2]), CardForm::Plain);
  EXPECT_EQ(credit_text(cards[2]), "0 controls");
  EXPECT_EQ(card_form(cards[3]), CardForm::Single);
  EXPECT_EQ(credit_text(cards[3]), "Grain · 1");
  // The same single control without a group name: the credit falls back to the count, in the
  // singular.
  FavCard one = cards[3];
  one.name.reset();
  EXPECT_EQ(credit_text(one), "1 control");
}

TEST(Favs, CommitRenameTrimsAndKeepsUnchangedNamesClean) {
  // Each case starts from a group named "Look". Blank input clears the name and counts as a
  // change; typing the same name again does not.
  struct Case {
    const char* typed;
    std::optional<std::string> stored;
    bool dirty;
  };
  const Case cases[] = {{"  x  ", "x", true},
                        {"   ", std::nullopt, true},
                        {"Look", "Look", false},
                        {"\tLook 2\n", "Look 2", true}};
  for (const Case& c : cases) {
    look::SidebarState s;
    s.fav_groups = {group("Look", {})};
    s.rename = look::GroupRename{c.typed, 0, false};
    commit_rename(s);
    EXPECT_EQ(s.fav_groups[0].name, c.stored) << c.typed;
    EXPECT_EQ(s.dirty, c.dirty) << c.typed;
    EXPECT_FALSE(s.rename);
  }
  look::SidebarState gone;
  // Index 3 with no groups at all: the rename is dropped without touching the list.
  gone.rename = look::GroupRename{"x", 3, false};
  commit_rename(gone);
  EXPECT_FALSE(gone.dirty) << "a group that vanished stores nothing";
}

TEST(Favs, GroupMenuResults) {
  look::SidebarState s;
  s.fav_groups = {group("A", {}), group(std::nullopt, {})};
  s.fav_menu_group = 1;
  apply_group_menu_action(s, 1, menu::GroupMenuAction::Rename);
  EXPECT_FALSE(s.fav_menu_group);
  ASSERT_TRUE(s.rename);
  // An unnamed group starts its rename with empty text.
  EXPECT_EQ(s.rename->text, "");
  EXPECT_TRUE(s.rename->focus);
  // Deleting group 0 moves the group being renamed from index 1 to 0. The open rename would then
  // point past the end, so it is dropped.
  apply_group_menu_action(s, 0, menu::GroupMenuAction::DeleteGroup);
  EXPECT_EQ(s.fav_groups.size(), 1u);
  EXPECT_FALSE(s.rename);
  EXPECT_TRUE(s.dirty);
  // An index past the end deletes nothing.
  apply_group_menu_action(s, 5, menu::GroupMenuAction::DeleteGroup);
  EXPECT_EQ(s.fav_groups.size(), 1u);
}

TEST(Favs, DraggingOverTheMiddleOfTheCardBelowMovesTheGroupDown) {
  testing::ImGuiFrames gui;
  look::SidebarState s;
  s.fav_groups = {group("A", {}), group("B", {}), group("C", {})};
  const std::pair<std::size_t, ImRect> cards[] = {
      {0, ImRect(0, 0, 100, 100)}, {1, ImRect(0, 100, 100, 200)}, {2, ImRect(0, 200, 100, 300)}};
  s.fav_drag_group = 0;
  // Card 1 spans 100 to 200 with its middle at 150, so 160 has just passed it and A changes places
  // with B.
  gui.mouse(ImVec2(50, 160), true);
  gui.begin();
  drag_group(s, cards);
  gui.end();
  EXPECT_EQ(s.fav_groups[1].name, "A");
  // The drag follows the group to its new index; otherwise the next frame would move B instead.
  EXPECT_EQ(s.fav_drag_group, 1u);
  EXPECT_TRUE(s.dirty);
  gui.mouse(ImVec2(50, 160), false);
  gui.begin();
  drag_group(s, cards);
  gui.end();
  EXPECT_FALSE(s.fav_drag_group) << "releasing every button ends the drag";
  EXPECT_EQ(s.fav_groups[1].name, "A");
}

// Bundles what the right panel needs for a frame. The sources are built from state, and members
// are initialised in the order they are declared, so state has to stay first.
struct Panel {
  look::DevelopState state = look::default_settings_snapshot();
  ModuleSources sources{state, state.modules.white_balance};
  look::SidebarState sidebar;
  panel_cards::PanelResponse draw() {
    ImGui::SetCursorScreenPos(ImVec2(0, 0));
    // The panel sits at the origin, 364 wide and 600 tall; the click positions in the tests below
    // are counted from there.
    return panel::show(ImRect(0, 0, 364, 600), sidebar, sources, {});
  }
};

TEST(Favs, EmptyTabShowsTheNewGroupPill) {
  testing::ImGuiFrames gui;
  Panel p;
  p.sidebar.tab = look::SidebarTab::Favs;
  gui.begin();
  p.draw();
  gui.end();
  // The pill sits under the empty card, lined up with the cards' content.
  float pill_y = 0.0f;
  // The pill's height is searched for, not assumed: a click every 4 points from 150 down, ending
  // at the first one that adds a group, so no second group is appended.
  for (float y = 150.0f; y < 500.0f && pill_y == 0.0f; y += 4.0f) {
    gui.click(ImVec2(8 + 8 + 20, y), [&] {
      p.draw();
      return 0;
    });
    if (p.sidebar.fav_groups.size() == 1) pill_y = y;
  }
  ASSERT_GT(pill_y, 0.0f) << "a click on the pill appends a group";
  EXPECT_FALSE(p.sidebar.fav_groups[0].name);
  EXPECT_FALSE(p.sidebar.rename) << "no rename starts";
}

TEST(Favs, PencilStartsARenameAndARightClickOpensTheGroupMenu) {
  testing::ImGuiFrames gui;
  Panel p;
  p.sidebar.tab = look::SidebarTab::Favs;
  p.sidebar.fav_groups = {group("Look", {})};
  // The header spans the card's content, 16 to 348, from 16 down; the pencil is its
  // rightmost button.
  gui.click(ImVec2(348 - 8 - 8, 32), [&] {
    p.draw();
    return 0;
  });
  ASSERT_TRUE(p.sidebar.rename);
  EXPECT_EQ(p.sidebar.rename->text, "Look");
  // Ends the rename, so that the right click below starts without one open.
  p.sidebar.rename.reset();
  gui.mouse(ImVec2(120, 32));
  // Button 1 is the right button. ImGui finds presses and releases by comparing frames, so the
  // button is down for one frame and up for the next, and the response is taken from the second.
  ImGui::GetIO().MouseDown[1] = true;
  gui.begin();
  p.draw();
  gui.end();
  ImGui::GetIO().MouseDown[1] = false;
  gui.begin();
  const panel_cards::PanelResponse r = p.draw();
  gui.end();
  EXPECT_EQ(p.sidebar.fav_menu_group, 0u);
  ASSERT_TRUE(r.group_menu);
  EXPECT_EQ(r.group_menu->first, 0u);
}

TEST(Favs, EscapeInTheNameFieldKeepsTheOldName) {
  testing::ImGuiFrames gui;
  Panel p;
  p.sidebar.tab = look::SidebarTab::Favs;
  p.sidebar.fav_groups = {group("Look", {})};
  // The last value asks for keyboard focus. The first frame gives it to the name field, so that
  // Escape reaches the field in the second.
  p.sidebar.rename = look::GroupRename{"Other", 0, true};
  gui.begin();
  p.draw();
  gui.end();
  // ImGui looks named keys up through KeyMap, so Escape needs a slot in KeysDown before it can be
  // pressed.
  ImGui::GetIO().KeyMap[ImGuiKey_Escape] = 256;
  ImGui::GetIO().KeysDown[256] = true;
  gui.begin();
  p.draw();
  gui.end();
  EXPECT_FALSE(p.sidebar.rename);
  EXPECT_EQ(p.sidebar.fav_groups[0].name, "Look");
  EXPECT_FALSE(p.sidebar.dirty);
}

}  // namespace
}  // namespace tintaver::sidebar::favs
