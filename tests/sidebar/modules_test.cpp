/*
 * Checks the module registry and the module bodies: the order of the modules, which controls each
 * body declares, and which modules report a difference from their defaults. A body runs in two
 * ways: run_module_body collects its rows as data, without a frame, while run_body with the Draw
 * pass needs an open ImGui frame. Both read the settings through ModuleSources, which pairs the
 * develop state with the white balance as shot.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "film_simulation/stages/colorize_stage.hpp"
#include "film_simulation/stages/enlarger_stage.hpp"
#include "film_simulation/stages/scanner_stage.hpp"
#include "film_simulation/stages/selective_stage.hpp"
#include "sidebar/modules/bodies.hpp"
#include "sidebar/modules/mod.hpp"
#include "support/imgui_frame.hpp"

namespace tintaver::sidebar {
namespace {

namespace fs = film_simulation;

TEST(ModuleRegistry, WalksGoSectionBySection) {
  std::vector<ModuleId> walk;
  for (const SidebarSection& s : sidebar_sections())
    for (const ModuleDescriptor& d : s.modules) walk.push_back(d.id);
  // Stops the test before begin() + 7 could run past the end. Together with the set's size below,
  // it shows that no module is listed twice.
  ASSERT_EQ(walk.size(), kModuleCount);
  EXPECT_EQ(
      std::vector<ModuleId>(walk.begin(), walk.begin() + 7),
      (std::vector<ModuleId>{ModuleId::Input, ModuleId::Denoise, ModuleId::CaptureSharpen, ModuleId::Export,
                             ModuleId::LutExport, ModuleId::Crop, ModuleId::Exposure}));
  EXPECT_EQ(std::set<ModuleId>(walk.begin(), walk.end()).size(), kModuleCount);
  EXPECT_EQ(module_descriptor(ModuleId::PaperDevelopment).title, "Paper Development");
  EXPECT_EQ(sidebar_sections()[3].tab, look::SidebarTab::Film);
}

TEST(ModuleRegistry, EveryControlIsDeclaredOnceByItsOwnModule) {
  look::DevelopState state = look::default_settings_snapshot();
  ModuleSources sources{state, state.modules.white_balance};
  const look::SidebarState sidebar;
  // A multiset, so that a control declared twice counts as two and is not hidden.
  std::multiset<std::uint16_t> declared;
  for (std::uint8_t m = 0; m < kModuleCount; ++m) {
    const auto module = static_cast<ModuleId>(m);
    for (const CollectedRow& row : run_module_body(module, sources, sidebar).rows) {
      const ControlId c = row_id(row);
      // A body may also show rows that belong to another module. Those are skipped here, so a
      // control counts when its own module declares it.
      if (look::group_module(c.control_group()) == module) declared.insert(c.key());
    }
  }
  // The total rules out controls unknown to all_control_ids(), and the loop below rules out
  // missing and repeated ones. The name is printed with a failure.
  EXPECT_EQ(declared.size(), look::kControlCount);
  for (ControlId c : look::all_control_ids()) EXPECT_EQ(declared.count(c.key()), 1u) << look::control_name(c);
}

TEST(ModuleRegistry, TheSharedRowBuildersDeclareTheirRowsTogether) {
  look::DevelopState state = look::default_settings_snapshot();
  ModuleSources sources{state, state.modules.white_balance};
  const look::SidebarState sidebar;
  struct Case {
    const char* what;
    ModuleId module;
    look::ControlGroup group;
    std::uint8_t first, last;
    std::size_t sliders, triples, switches;
  };
  using G = look::ControlGroup;
  // Each case gives an inclusive range of control indices and the kinds of row expected in it.
  // Indices 9 to 16 are eight controls, for example: four sliders, three triples and one switch.
  const Case cases[] = {
      {"DIR couplers", ModuleId::FilmDensity, G::FilmDensity, 3, 10, 8, 0, 0},
      {"DIR diffusion", ModuleId::FilmDensity, G::FilmDensity, 11, 13, 3, 0, 0},
      {"scatter and halation", ModuleId::Optical, G::Optical, 9, 16, 4, 3, 1},
      {"the camera's diffusion filter", ModuleId::Optical, G::Optical, 20, 27, 8, 0, 0},
      {"the enlarger's diffusion filter", ModuleId::Enlarger, G::Enlarger, 12, 19, 8, 0, 0},
  };
  for (const Case& c : cases) {
    const std::vector<CollectedRow> rows = run_module_body(c.module, sources, sidebar).rows;
    std::vector<std::size_t> at;
    std::size_t sliders = 0, triples = 0, switches = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const ControlId id = row_id(rows[i]);
      if (id.control_group() != c.group || id.index < c.first || id.index > c.last) continue;
      // Keeps the row's position in the body and not its control index, because the check below is
      // about the order of declaration.
      at.push_back(i);
      sliders += std::holds_alternative<SliderRow>(rows[i]);
      triples += std::holds_alternative<TripleRow>(rows[i]);
      switches += std::holds_alternative<SwitchRow>(rows[i]);
    }
    EXPECT_EQ(sliders, c.sliders) << c.what;
    EXPECT_EQ(triples, c.triples) << c.what;
    EXPECT_EQ(switches, c.switches) << c.what;
    // Must be an ASSERT: the expected sum is above zero in every case, so past this line at is not
    // empty and front() and back() are valid.
    ASSERT_EQ(at.size(), c.sliders + c.triples + c.switches) << c.what;
    // Positions rise, so first and last span exactly at.size() places when no other row stands
    // between them. Rows at 5, 6 and 7 give 7 - 5 + 1 = 3.
    EXPECT_EQ(at.back() - at.front() + 1, at.size()) << c.what << ": the rows are declared one after the other";
  }
}

TEST(ModuleRegistry, TheViewNoteStandsUnderAShownViewRow) {
  testing::ImGuiFrames f;
  look::DevelopState state = look::default_settings_snapshot();
  ModuleSources sources{state, state.modules.white_balance};
  const look::SidebarState sidebar;
  const ControlId view(look::ControlGroup::Input, 0);
  // The Input body's height and the top of its second row, drawn with the facts given.
  const auto draw = [&](const BodyFacts& facts, std::span<const ControlId> hidden) {
    f.begin();
    // The context keeps pointers to the sidebar and the facts and a span of the hidden ids. They
    // need to live just until run_body returns, so a temporary BodyFacts from the caller is good
    // enough.
    BodyCtx ctx;
    ctx.pass = BodyPass::Draw;
    ctx.sidebar = &sidebar;
    ctx.facts = &facts;
    ctx.hidden = hidden;
    const float top = ImGui::GetCursorScreenPos().y;
    run_body(ModuleId::Input, sources, ctx);
    // The distance the cursor moved down is the height of the body.
    const float height = ImGui::GetCursorScreenPos().y - top;
    f.end();
    return height;
  };
  BodyFacts noted;
  noted.view_note = "No embedded JPEG in this file — showing the render instead.";
  const std::vector<ControlId> none, view_hidden{view};
  // The note must add more than 10 px under the view row. With that row hidden the note goes as
  // well, and both heights are equal.
  EXPECT_GT(draw(noted, none), draw({}, none) + 10.0f);
  EXPECT_EQ(draw(noted, view_hidden), draw({}, view_hidden));
}

TEST(ModuleRegistry, DiffersFromDefaults) {
  auto fresh = [] { return look::default_settings_snapshot(); };
  struct Case {
    const char* what;
    // A plain function pointer, which the lambdas in the table can become because they capture
    // nothing. The second parameter is the white balance as shot.
    void (*change)(look::DevelopState&, look::WhiteBalanceParams&);
    std::vector<ModuleId> differ;
  };
  const Case cases[] = {
      {"nothing", [](look::DevelopState&, look::WhiteBalanceParams&) {}, {}},
      {"white balance at an as-shot value",
       [](look::DevelopState& s, look::WhiteBalanceParams& shot) {
         s.modules.white_balance.temperature_k = 6100.0f;
         // The as-shot values follow the state, so a temperature of 6100 is no difference: white
         // balance is compared with the shot and not with a fixed default.
         shot = s.modules.white_balance;
       },
       {}},
      {"the tint alone",
       [](look::DevelopState& s, look::WhiteBalanceParams&) { s.modules.white_balance.tint = 3.0f; },
       {ModuleId::WhiteBalance}},
      {"a scanned negative",
       [](look::DevelopState& s, look::WhiteBalanceParams&) {
         // The route counts for two modules, as does the negative contrast in the next case, so
         // one changed setting must mark both.
         look::find_stage_settings<fs::EnlargerSettings>(s.stages).route = fs::NegativeOutput::ScanInverted;
       },
       {ModuleId::Enlarger, ModuleId::NegativeConversion}},
      {"the negative contrast",
       [](look::DevelopState& s, look::WhiteBalanceParams&) {
         look::find_stage_settings<fs::ScannerSettings>(s.stages).negative_contrast = 1.2f;
       },
       {ModuleId::NegativeConversion, ModuleId::Scanner}},
      {"a NaN border",
       [](look::DevelopState& s, look::WhiteBalanceParams&) {
         s.modules.viewing.iso_border_percent = std::nanf("");
       },
       {ModuleId::Interface}},
      {"selective on without a band",
       [](look::DevelopState& s, look::WhiteBalanceParams&) {
         look::find_stage_settings<fs::SelectiveSettings>(s.stages).enabled = true;
       },
       {ModuleId::Selective}},
      {"another paper",
       [](look::DevelopState& s, look::WhiteBalanceParams&) { s.modules.paper_stock = "kodak_2383"; },
       {ModuleId::PaperStock}},
  };
  for (const Case& c : cases) {
    look::DevelopState state = fresh();
    // Copied before the change, so a case that edits the state's white balance alone moves it away
    // from the shot.
    look::WhiteBalanceParams shot = state.modules.white_balance;
    c.change(state, shot);
    ModuleSources sources{state, shot};
    std::vector<ModuleId> differ;
    // Modules are visited in the order of their ids, so the expected lists above must be written
    // in that order too.
    for (std::uint8_t m = 0; m < kModuleCount; ++m)
      if (module_differs_from_default(static_cast<ModuleId>(m), sources))
        differ.push_back(static_cast<ModuleId>(m));
    EXPECT_EQ(differ, c.differ) << c.what;
  }
}

}  // namespace
}  // namespace tintaver::sidebar
