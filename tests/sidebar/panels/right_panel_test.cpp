// The right panel: the control menu's request for a row, its actions and the module
// menu's carried out on the layout and the look, the curation banner's "Done", and
// the tabs' content in headless frames.
#include "sidebar/panels/right_panel.hpp"

#include <gtest/gtest.h>

#include "sidebar/controls/state.hpp"
#include "sidebar/kit/widgets/interact.hpp"
#include "sidebar/panels/tabs.hpp"
#include "support/imgui_frame.hpp"

namespace tintaver::sidebar {
namespace {

using Kind = menu::ControlMenuAction::Kind;

// The parse result is dereferenced without a check, so only names of existing controls may be
// passed in.
ControlId id_of(const char* name) {
  return *look::parse_control_id(name);
}

// Holds what the actions and panel::show work on. Members are initialised in declaration order, so
// `state` has to stay above `sources`, whose initialiser reads it.
struct Column {
  look::DevelopState state = look::default_settings_snapshot();
  ModuleSources sources{state, state.modules.white_balance};
  look::SidebarState sidebar;
  panel_cards::PanelResponse response;
};

// Fills in only the kind and the control. `group`, `on` and `module` keep their defaults, and a
// case that depends on one of them sets it afterwards.
menu::ControlMenuAction action(Kind kind, const char* control) {
  menu::ControlMenuAction a;
  a.kind = kind;
  a.control = id_of(control);
  return a;
}

// The rows come from running the real module body, so the request is looked up among the rows the
// panel would show. The switch it carries belongs to the module, not to the slider's own row.
TEST(RightPanel, RequestForASliderRow) {
  Column c;
  const ModuleRows rows = run_module_body(ModuleId::Grain, c.sources, c.sidebar);
  const auto r =
      control_menu_request(id_of("grain_amount"), ModuleId::Grain, rows.rows, ImRect(0, 0, 10, 10));
  EXPECT_TRUE(r.pinnable);
  ASSERT_TRUE(r.default_value);
  ASSERT_TRUE(r.module_switch);
  EXPECT_EQ(r.module_switch->first, id_of("grain_enabled"));
}

// All steps share one Column and build on each other: the group made by NewGroup is the one
// AddToGroup fills and the last ToggleFavourite empties in part. Reordering them changes the
// expected sizes.
TEST(RightPanel, ControlMenuActions) {
  Column c;
  // Set by hand as if the menu were open, so that the check for none below has something to see
  // cleared.
  c.sidebar.menu_control = id_of("grain_amount");
  apply_control_menu_action(c.sidebar, c.sources, action(Kind::ToggleBarPin, "grain_amount"), c.response);
  EXPECT_EQ(c.sidebar.bar_pinned, (std::vector<look::BarItem>{look::BarItem{id_of("grain_amount")}}));
  EXPECT_TRUE(c.sidebar.menu_control.is_none()) << "every action closes the menu";
  EXPECT_TRUE(c.sidebar.dirty);

  // Stars the control, so that the same action further down takes the star away again.
  apply_control_menu_action(c.sidebar, c.sources, action(Kind::ToggleFavourite, "grain_amount"), c.response);
  EXPECT_TRUE(c.sidebar.starred.contains(id_of("grain_amount")));
  apply_control_menu_action(c.sidebar, c.sources, action(Kind::NewGroup, "grain_amount"), c.response);
  ASSERT_EQ(c.sidebar.fav_groups.size(), 1u);
  // Group 0 exists because NewGroup has just made it with grain_amount inside; print_exposure is
  // the second control.
  menu::ControlMenuAction add = action(Kind::AddToGroup, "print_exposure");
  add.group = 0;
  apply_control_menu_action(c.sidebar, c.sources, add, c.response);
  EXPECT_EQ(c.sidebar.fav_groups[0].controls.size(), 2u);
  // With one group in the list, index 7 is out of range. The action must neither write there nor
  // grow the list up to it.
  add.group = 7;
  apply_control_menu_action(c.sidebar, c.sources, add, c.response);
  EXPECT_EQ(c.sidebar.fav_groups.size(), 1u) << "a group that is not there changes nothing";
  apply_control_menu_action(c.sidebar, c.sources, action(Kind::ToggleFavourite, "grain_amount"), c.response);
  EXPECT_EQ(c.sidebar.fav_groups[0].controls, (std::vector<ControlId>{id_of("print_exposure")}))
      << "unstarred leaves its groups";

  // The wanted value travels in `on`; the action sets the switch rather than flipping it. The
  // check runs the module body again, so it reads the value back from the sources, where the
  // switch is Grain's first row.
  menu::ControlMenuAction on = action(Kind::SetSwitch, "grain_enabled");
  on.on = false;
  apply_control_menu_action(c.sidebar, c.sources, on, c.response);
  EXPECT_FALSE(
      std::get<SwitchRow>(run_module_body(ModuleId::Grain, c.sources, c.sidebar).rows.front()).value);

  // The target is `module`, not the module of the control: grain_amount belongs to Grain, yet the
  // tab and the reveal follow Scanner.
  menu::ControlMenuAction show = action(Kind::ShowModule, "grain_amount");
  show.module = ModuleId::Scanner;
  apply_control_menu_action(c.sidebar, c.sources, show, c.response);
  EXPECT_EQ(c.sidebar.tab, look::SidebarTab::Print);
  EXPECT_EQ(c.sidebar.reveal_module, ModuleId::Scanner);
}

// The steps run on one state. Choosing a mode closes the menu, PinSwitch pins the module's own
// switch control, and HideModule records the module as not visible.
TEST(RightPanel, ModuleMenuActions) {
  look::SidebarState s;
  s.menu_module = ModuleId::Grain;
  apply_module_menu_action(s, ModuleId::Grain, {menu::ModuleMenuAction::Kind::ChooseTitleBar, {}});
  EXPECT_EQ(s.curation_mode, look::CurationMode::Pin);
  EXPECT_FALSE(s.menu_module);
  apply_module_menu_action(s, ModuleId::Grain, {menu::ModuleMenuAction::Kind::PinSwitch, {}});
  EXPECT_EQ(s.bar_pinned, (std::vector<look::BarItem>{look::BarItem{id_of("grain_enabled")}}));
  apply_module_menu_action(s, ModuleId::Grain, {menu::ModuleMenuAction::Kind::HideModule, {}});
  EXPECT_FALSE(s.visible.at(ModuleId::Grain));
}

TEST(RightPanel, DoneEndsTheCuration) {
  testing::ImGuiFrames gui;
  look::SidebarState s;
  // Any mode but Off would do, since the click must bring it to Off.
  s.curation_mode = look::CurationMode::Star;
  // With this area the click lands at (331, 577), 15 points above the banner's foot at 592.
  const ImRect area(0, 0, 364, 600);
  // The banner lies 8 points above the area's foot; "Done" ends 11 points inside its right.
  gui.click(ImVec2(364 - 8 - 25, 600 - 8 - 15), [&] {
    curation_banner(s, area);
    return 0;
  });
  EXPECT_EQ(s.curation_mode, look::CurationMode::Off);
}

// A control sits in at most one group: adding it to another, or making a new group from it, takes
// it out of the one it was in. Groups emptied this way stay in the list, so the indices of the
// others hold.
TEST(RightPanel, GroupActionsMoveAControlBetweenGroups) {
  Column c;
  c.sidebar.fav_groups.resize(2);
  // Placed in the group without a star, so the later check shows that AddToGroup stars the control
  // as well.
  c.sidebar.fav_groups[0].controls = {id_of("halation")};
  menu::ControlMenuAction add = action(Kind::AddToGroup, "halation");
  add.group = 1;
  apply_control_menu_action(c.sidebar, c.sources, add, c.response);
  EXPECT_TRUE(c.sidebar.fav_groups[0].controls.empty());
  EXPECT_EQ(c.sidebar.fav_groups[1].controls, (std::vector<ControlId>{id_of("halation")}));
  EXPECT_TRUE(c.sidebar.starred.contains(id_of("halation")));
  // Moves halation from group 1 to a new group at index 2, which starts without a name.
  apply_control_menu_action(c.sidebar, c.sources, action(Kind::NewGroup, "halation"), c.response);
  ASSERT_EQ(c.sidebar.fav_groups.size(), 3u);
  EXPECT_TRUE(c.sidebar.fav_groups[1].controls.empty());
  EXPECT_FALSE(c.sidebar.fav_groups[2].name);
}

// Picking the other mode switches over directly, from Pin to Star; only picking the mode that is
// already on goes to Off.
TEST(RightPanel, ChoosingACurationModeTwiceTurnsItOff) {
  look::SidebarState s;
  using K = menu::ModuleMenuAction::Kind;
  apply_module_menu_action(s, ModuleId::Grain, {K::ChooseTitleBar, {}});
  apply_module_menu_action(s, ModuleId::Grain, {K::ChooseFavourites, {}});
  EXPECT_EQ(s.curation_mode, look::CurationMode::Star);
  apply_module_menu_action(s, ModuleId::Grain, {K::ChooseFavourites, {}});
  EXPECT_EQ(s.curation_mode, look::CurationMode::Off);
}

TEST(RightPanel, BasicSectionsOfTheChain) {
  constexpr look::SidebarTab kTabs[] = {look::SidebarTab::File, look::SidebarTab::Geom,
                                        look::SidebarTab::Tone, look::SidebarTab::Film,
                                        look::SidebarTab::Print};
  // Each section is flattened into one string, so a single comparison fixes the tabs, the modules
  // and the controls together with their order. Every control is followed by a comma, the last one
  // too.
  std::vector<std::string> listed;
  for (const auto& [modules, tab] : basic_sections(kTabs)) {
    std::string line = std::string(tab_label(tab)) + ":";
    for (const BasicModule& m : modules) {
      line += " " + std::string(m.module->title) + "(";
      for (ControlId c : m.controls) line += std::string(look::control_name(c)) + ",";
      line += ")";
    }
    listed.push_back(line);
  }
  EXPECT_EQ(listed,
            (std::vector<std::string>{
                "File: Denoise(denoise_strength,) Capture Sharpen(capture_radius,)",
                "Geom: Crop(crop_ratio,)",
                "Tone: Exposure(input_ev,) White Balance(white_balance_temperature,white_balance_tint,)",
                "Film: Film(film_stock,) Optical(halation,) Grain(grain_amount,)",
                "Print: Paper(paper_stock,) Paper Development(print_gamma,)",
            }));
  constexpr look::SidebarTab kApp[] = {look::SidebarTab::App};
  EXPECT_TRUE(basic_sections(kApp).empty()) << "a tab without Basic controls is left out";
}

TEST(RightPanel, TabStripClicks) {
  testing::ImGuiFrames gui;
  look::SidebarState s;
  s.tab = look::SidebarTab::Print;
  const ImRect strip(8, 8, 356, 64);
  // Seven tabs over the strip less its padding: the first is Favs, the third File.
  const float w = (strip.GetWidth() - 6.0f - 12.0f) / 7.0f;
  // The width w is 330 / 7, about 47.14, and each tab starts w + 2 after the one before. Tab 0 is
  // clicked at about x = 34.6 and tab 6 at about 329.4; y = 36 is halfway between 8 and 64.
  const auto tab_centre = [&](int p) {
    return ImVec2(strip.Min.x + 3.0f + float(p) * (w + 2.0f) + w / 2.0f, 36.0f);
  };
  // Print is the seventh tab and already current. This click has to come first, because nothing
  // here resets `dirty` once a real change has set it.
  gui.click(tab_centre(6), [&] {
    show_tab_strip(strip, s);
    return 0;
  });
  EXPECT_FALSE(s.dirty) << "a click on the current tab marks nothing";
  gui.click(tab_centre(0), [&] {
    show_tab_strip(strip, s);
    return 0;
  });
  EXPECT_EQ(s.tab, look::SidebarTab::Favs);
  EXPECT_TRUE(s.dirty);
}

TEST(RightPanel, ShowModuleRevealsAHiddenModuleOfAnotherTab) {
  testing::ImGuiFrames gui;
  // As large as the rectangle given to panel::show, so the whole panel lies on the display.
  ImGui::GetIO().DisplaySize = ImVec2(364, 3000);
  Column c;
  c.sidebar.tab = look::SidebarTab::File;
  // Scanner is hidden and its tab is not the current one, so the action has to change the tab,
  // make the module visible and mark the layout as changed.
  c.sidebar.visible[ModuleId::Scanner] = false;
  menu::ControlMenuAction show = action(Kind::ShowModule, "grain_amount");
  show.module = ModuleId::Scanner;
  apply_control_menu_action(c.sidebar, c.sources, show, c.response);
  EXPECT_EQ(c.sidebar.tab, look::SidebarTab::Print);
  EXPECT_TRUE(c.sidebar.visible.at(ModuleId::Scanner));
  EXPECT_TRUE(c.sidebar.dirty);
  // The action only leaves the reveal pending; drawing the panel is what clears it.
  gui.begin();
  panel::show(ImRect(0, 0, 364, 3000), c.sidebar, c.sources, {});
  gui.end();
  EXPECT_FALSE(c.sidebar.reveal_module) << "the card consumed the reveal";
}

// The ring of a revealed card fades out over 0.9 s and asks for a frame in every frame
// it is drawn, so that it fades without input; faded, it asks for none.
TEST(RightPanel, TheRevealRingAsksForFramesUntilItHasFaded) {
  testing::ImGuiFrames gui;
  ImGui::GetIO().DisplaySize = ImVec2(364, 3000);
  // A fixed time step makes the length of the fade countable in frames.
  ImGui::GetIO().DeltaTime = 0.1f;
  Column c;
  c.sidebar.tab = look::SidebarTab::Print;
  c.sidebar.reveal_module = ModuleId::Scanner;
  // Draws one whole frame and tells whether it asked for another.
  const auto frame = [&] {
    gui.begin();
    panel::show(ImRect(0, 0, 364, 3000), c.sidebar, c.sources, {});
    gui.end();
    return ui::take_frame_request();
  };
  // The first frame that asks for nothing ends the loop uncounted. The cap of 100 keeps a ring
  // that never fades from hanging the test; the upper bound below then fails.
  int asking = 0;
  while (frame() && asking < 100) ++asking;
  // 0.9 s in steps of 0.1 s: the ninth step ends the fade, or (rounding) the tenth.
  EXPECT_GE(asking, 9);
  EXPECT_LE(asking, 10);
  // A second quiet frame: once faded, the ring does not start asking again.
  EXPECT_FALSE(frame());
}

// Drawing the Basic tab while a curation mode is on must report no curation clicks and must not
// end the mode either.
TEST(RightPanel, BasicTabRowsIgnoreCuration) {
  testing::ImGuiFrames gui;
  ImGui::GetIO().DisplaySize = ImVec2(364, 3000);
  Column c;
  c.sidebar.tab = look::SidebarTab::Basic;
  c.sidebar.curation_mode = look::CurationMode::Star;
  gui.begin();
  const panel_cards::PanelResponse r = panel::show(ImRect(0, 0, 364, 3000), c.sidebar, c.sources, {});
  gui.end();
  EXPECT_TRUE(r.curation_clicks.empty());
  EXPECT_EQ(c.sidebar.curation_mode, look::CurationMode::Star) << "the panel keeps curating elsewhere";
}

}  // namespace
}  // namespace tintaver::sidebar
