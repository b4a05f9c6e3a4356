// The context menus: heights and corners from the tokens, upper-cased captions, the
// control menu's entries for its requests, clicks and dismissal in a headless frame,
// and the title bar's menu host acting on the chip's own entry.
#include "sidebar/panels/menu.hpp"

#include <gtest/gtest.h>

#include "support/imgui_frame.hpp"

namespace tintaver::sidebar::menu {
namespace {

using look::ControlGroup;

// The caption band is part of the caption menu's height: 105.75 for two rows less the band of
// 23.75 leaves 82 for rows and padding. Zero rows give a height of exactly 0, with no leftover
// gap.
TEST(Menu, HeightsAndCorners) {
  EXPECT_FLOAT_EQ(caption_band(), 23.75f);
  EXPECT_FLOAT_EQ(caption_menu_height(2), 105.75f);
  EXPECT_FLOAT_EQ(rows_height(0), 0.0f);
  testing::ImGuiFrames gui;
  // At a framebuffer scale of 2 one physical pixel is 1 / 2 = 0.5 points. That is the share the
  // rule adds to the 198 expected below.
  ImGui::GetIO().DisplayFramebufferScale = ImVec2(2, 2);
  gui.begin();
  EXPECT_FLOAT_EQ(control_menu_height(5, 1), 198.0f + 0.5f) << "five rows, one rule of one physical pixel";
  gui.end();
  // A corner on the outside of the stack gets 12 and one that faces a neighbouring row gets 6. Row
  // 0 of 3 therefore has 12 at the top and 6 at the bottom, and row 2 has 12 at the bottom.
  const paint::Corners first = row_corners(0, 3), middle = row_corners(1, 3), last = row_corners(2, 3);
  EXPECT_EQ(first.tl, 12.0f);
  EXPECT_EQ(first.bl, 6.0f);
  EXPECT_EQ(middle.tr, 6.0f);
  EXPECT_EQ(last.br, 12.0f);
  // A lone row is first and last at once, so its bottom corner takes the outer 12 where row 0 of 3
  // has 6.
  EXPECT_EQ(row_corners(0, 1).br, 12.0f);
}

TEST(Menu, CaptionsInFullUpperCase) {
  EXPECT_EQ(upper("Film grain"), "FILM GRAIN");
  // The sharp s becomes two letters, so the result can hold more characters than the input. The
  // accented letter must change too, which an ASCII-only conversion would miss.
  EXPECT_EQ(upper("straße é"), "STRASSE É");
  EXPECT_EQ(upper(""), "");
}

// The parsed id is dereferenced unchecked, so the name must be one that parse_control_id accepts.
// Pinnable, default value and module switch stay as the request type sets them, and tests fill
// them in as needed.
panel_cards::ControlMenuRequest request_for(const char* name) {
  panel_cards::ControlMenuRequest r;
  r.control = *look::parse_control_id(name);
  r.anchor = ImRect(100, 100, 400, 132);
  r.module = look::group_module(r.control.control_group());
  return r;
}

// Turning a rule into a dash lets one comparison check the labels, their order and the places of
// the rules.
std::vector<std::string> labels(const std::vector<MenuEntry>& entries) {
  std::vector<std::string> out;
  for (const MenuEntry& e : entries) out.push_back(e.kind == MenuEntry::Kind::Rule ? "—" : e.label);
  return out;
}

TEST(Menu, ControlMenuEntriesFollowTheRequest) {
  look::SidebarState state;
  panel_cards::ControlMenuRequest r = request_for("grain_amount");
  EXPECT_EQ(labels(control_menu_entries(r, state)),
            (std::vector<std::string>{"Add to Favs", "Add to group", "Grain"}))
      << "not pinnable and no default: the module submenu comes third";
  r.pinnable = true;
  r.default_value = 0.5f;
  // Starring and pinning the control swap two captions for their opposites: "Add to Favs" becomes
  // "Remove from Favs" and the pin entry offers to unpin.
  state.starred.insert(r.control);
  state.bar_pinned.push_back(look::BarItem{r.control});
  const auto entries = control_menu_entries(r, state);
  EXPECT_EQ(labels(entries),
            (std::vector<std::string>{"Remove from Favs", "Add to group", "Unpin from title bar", "Grain",
                                      "—", "Reset to default"}));
  EXPECT_EQ(entries.back().action.value, 0.5f);
  EXPECT_TRUE(entries.front().marked);

  EXPECT_EQ(labels(submenu_entries(look::ControlSubmenu::Groups, r, state)),
            (std::vector<std::string>{"New group"}))
      << "no groups, no rule";
  // Both groups hold the control, and the second has no name, so the list has to choose which one
  // to mark and has to supply a caption.
  state.fav_groups = {look::FavGroup{"Looks", {r.control}, {}},
                      look::FavGroup{std::nullopt, {r.control}, {}}};
  const auto groups = submenu_entries(look::ControlSubmenu::Groups, r, state);
  EXPECT_EQ(labels(groups), (std::vector<std::string>{"Looks", "Unnamed", "—", "New group"}));
  EXPECT_TRUE(groups[0].marked);
  EXPECT_EQ(groups[0].icon, "check");
  EXPECT_FALSE(groups[1].marked) << "only the first group holding it";
  // The action carries the index into fav_groups, which is how an unnamed group can still be
  // addressed.
  EXPECT_EQ(groups[1].action.group, 1u);

  EXPECT_EQ(labels(submenu_entries(look::ControlSubmenu::Module, r, state)),
            (std::vector<std::string>{"Reset module", "Show me this module"}));
  // The pair holds the switch's control and its present state. The entry offers the opposite
  // state, so true gives "Switch off" with on set to false.
  r.module_switch = std::pair{*look::parse_control_id("grain_enabled"), true};
  const auto module = submenu_entries(look::ControlSubmenu::Module, r, state);
  EXPECT_EQ(module[0].label, "Switch off");
  EXPECT_FALSE(module[0].action.on);
}

TEST(Menu, ControlMenuKeepsItsSubmenuAndDismissesOnAPressOutside) {
  testing::ImGuiFrames gui;
  ImGui::GetIO().DisplaySize = ImVec2(1200, 800);
  look::SidebarState state;
  state.menu_submenu = look::ControlSubmenu::Module;
  const panel_cards::ControlMenuRequest r = request_for("grain_amount");
  // The button is written after gui.mouse, so the chosen index has the last word on its state, the
  // secondary button included.
  auto frame = [&](ImVec2 at, bool down, int button = 0) {
    gui.mouse(at, false);
    ImGui::GetIO().MouseDown[button] = down;
    gui.begin();
    auto a = show_control_menu(r, state);
    gui.end();
    return a;
  };
  EXPECT_FALSE(frame(ImVec2(5, 5), false));
  EXPECT_EQ(state.menu_submenu, look::ControlSubmenu::Module) << "a key that names an entry stays";
  EXPECT_FALSE(frame(ImVec2(5, 5), false));
  // The two frames before this one had the button up, so ImGui sees a new press here and not a
  // button that was already held.
  const auto dismissed = frame(ImVec2(5, 5), true, 1);
  ASSERT_TRUE(dismissed) << "a secondary press outside dismisses";
  EXPECT_EQ(dismissed->kind, ControlMenuAction::Kind::Dismiss);
  EXPECT_EQ(state.menu_submenu, look::ControlSubmenu::None);
}

TEST(Menu, ColumnMenuRowsAndTheHostActOnTheEntry) {
  testing::ImGuiFrames gui;
  ImGui::GetIO().DisplaySize = ImVec2(1200, 800);
  look::SidebarState state;
  const look::BarItem a{*look::parse_control_id("grain_amount")},
      b{*look::parse_control_id("print_exposure")};
  state.bar_pinned = {a, b};
  state.bar_menu = {look::BarMenu::Kind::Item, 1};
  const ImRect anchor(300, 0, 380, 36);
  // The last chip's menu: "Move left" then "Unpin"; the rows start under the caption.
  const float first_row = anchor.Max.y + 6 + caption_band() + 17;
  // The click lands 60 points right of the anchor's left edge, at x = 360. The callback returns 0
  // because click hands back what the drawing returns, and this host acts on the state instead.
  auto click = [&](float y) {
    gui.click(ImVec2(anchor.Min.x + 60, y), [&] {
      show_pinned_bar(state, anchor, "Print exposure");
      return 0;
    });
  };
  // The first row is aimed at y = 36 + 6 + 23.75 + 17 = 82.75. Moving chip 1 left swaps the pair,
  // and the menu's index has to go from 1 to 0 with it, or the next click would act on the other
  // chip.
  click(first_row);
  EXPECT_EQ(state.bar_pinned, (std::vector<look::BarItem>{b, a}));
  EXPECT_EQ(state.bar_menu.item, 0u) << "the menu follows its chip";
  EXPECT_TRUE(state.dirty);
  // One row further down, y is 118.75. Unpinning removes the chip that the menu belongs to, so the
  // menu closes instead of passing to the chip that slides into index 0.
  click(first_row + 36);  // now the first chip: "Move right", "Unpin"
  EXPECT_EQ(state.bar_pinned, (std::vector<look::BarItem>{a}));
  EXPECT_EQ(state.bar_menu.kind, look::BarMenu::Kind::Closed);
}

}  // namespace
}  // namespace tintaver::sidebar::menu
