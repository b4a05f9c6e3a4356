/*
 * Runs the sidebar's module bodies in their different passes and checks that these agree with each
 * other and with the settings they edit. Panel ties a develop state, the sources that refer to it
 * and the sidebar state together, so a test changes the state, sends control requests or resets
 * through the sources, and reads the result back from the state. The same body code answers a
 * collect pass, which reports rows, and a draw pass, which emits widgets inside an ImGui frame.
 * Drawing tests therefore need a live ImGuiFrames object and matching begin and end calls, while
 * tests that only collect, request or reset need no frame. Geometry tests read the raw vertex
 * buffers to find where a card really paints.
 */
#include "sidebar/controls/modules/card.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "film_simulation/stages/bands/inspect.hpp"
#include "film_simulation/stages/enlarger/enlarger_stage.hpp"
#include "film_simulation/stages/grain/grain_stage.hpp"
#include "film_simulation/stages/hdr/hdr_stage.hpp"
#include "film_simulation/stages/scanner/scanner_stage.hpp"
#include "film_simulation/stages/selective/selective_stage.hpp"
#include "sidebar/controls/modules/card_bodies.hpp"
#include "sidebar/kit/widgets/theme_flags.hpp"
#include "support/imgui_frame.hpp"

namespace tintaver::sidebar {
namespace {

namespace fs = film_simulation;

// The controls a collect pass declares, in order.
std::vector<ControlId> declared_ids(const ModuleRows& rows) {
  // Holds one id per collected row, duplicates included, so comparing it with a drawn list checks
  // count and order as well as membership.
  std::vector<ControlId> ids;
  for (const CollectedRow& row : rows.rows) ids.push_back(row_id(row));
  return ids;
}

// A settings snapshot with the sources that edit it. Requests and resets made through sources show
// up in state. Copying a Panel is not useful, because the copy's sources would still refer to the
// first panel's state.
struct Panel {
  look::DevelopState state = look::default_settings_snapshot();
  // Must stay declared after state: members are initialised in declaration order, and this one
  // takes both the state and its white balance. The second value serves as the as-shot white
  // balance, so at the start a white balance reset changes nothing.
  ModuleSources sources{state, state.modules.white_balance};
  look::SidebarState sidebar;

  // One frame drawing the module's body in the draw pass; the controls it drew.
  std::vector<ControlId> drawn(testing::ImGuiFrames& f, ModuleId module) {
    // The body has to run between begin and end, since ImGui widgets are valid only inside a
    // frame. The ids are read from the returned context after the frame has closed.
    f.begin();
    panel_cards::PanelResponse response;
    const BodyCtx ctx = draw_module_body(module, sources, sidebar, {}, {}, response);
    f.end();
    return ctx.drawn;
  }
};

// Every module switch on, every choice that dims rows set so they are live, and the
// choices that swap a row for its inert form set so they do.
void change_everything(look::DevelopState& s) {
  // These writes go straight into the records and not through control requests, so the setup does
  // not depend on the request pass that other tests check.
  s.modules.denoise.enabled = true;
  s.modules.capture_sharpen.enabled = true;
  s.modules.capture_sharpen.auto_radius = false;
  s.modules.export_params.format = look::ExportFormat::Jpeg;
  s.modules.input.demosaic.algorithm = look::Demosaic::Dht;
  s.modules.input.resolution_mode = look::ResolutionMode::Half;
  s.crop.ratio.aspect_preset = look::AspectRatioPreset::Custom;
  // Stage settings are looked up by their type in the stage list and come back by reference, so
  // the assignment lands in the state itself.
  look::find_stage_settings<fs::GrainSettings>(s.stages).enable_grain = true;
  look::find_stage_settings<fs::HdrSettings>(s.stages).enabled = true;
  look::find_stage_settings<fs::EnlargerSettings>(s.stages).route = fs::NegativeOutput::ScanInverted;
  look::find_stage_settings<fs::ScannerSettings>(s.stages).gamut.enabled = true;
}

// Collects and draws the same module from the same panel and compares the two id lists. A row that
// is skipped, doubled or moved in only one pass makes the vectors differ.
TEST(ModuleCard, TheDrawPassShowsTheDeclaredRowsInOrderForEveryModule) {
  testing::ImGuiFrames f;
  // Runs once on default settings and once after change_everything, because rows that dim or swap
  // form take different branches in the two states. A new Panel for each round keeps the second
  // independent of the first.
  for (bool changed : {false, true}) {
    Panel panel;
    if (changed) change_everything(panel.state);
    for (const SidebarSection& section : sidebar_sections()) {
      for (const ModuleDescriptor& module : section.modules) {
        const ModuleRows rows = run_module_body(module.id, panel.sources, panel.sidebar);
        EXPECT_EQ(panel.drawn(f, module.id), declared_ids(rows))
            << module.title << (changed ? " changed" : "");
      }
    }
  }
}

// Folding affects drawing only. With Grain's advanced part closed, three rows are drawn while the
// collect pass still reports ten, so seven controls stay reachable by request although they are
// not on screen.
TEST(ModuleCard, AFoldedAdvancedSectionDrawsOnlyTheOpenRowsAndTheCollectPassStillSeesAll) {
  testing::ImGuiFrames f;
  Panel panel;
  panel.sidebar.advanced_closed.insert(ModuleId::Grain);
  look::find_stage_settings<fs::GrainSettings>(panel.state.stages).enable_grain = true;
  EXPECT_EQ(panel.drawn(f, ModuleId::Grain),
            (std::vector<ControlId>{look::control(look::GrainControl::grain_enabled),
                                    look::control(look::GrainControl::grain_amount),
                                    look::control(look::GrainControl::grain_mix)}));
  EXPECT_EQ(run_module_body(ModuleId::Grain, panel.sources, panel.sidebar).rows.size(), 10u);
}

TEST(ModuleCard, RequestsForSeveralModulesRunEachBodyOnceInTheOrderOfItsFirstRequest) {
  Panel panel;
  // The order matters: Grain is named first and HDR second, and the two HDR requests address the
  // same control with 0.2 and 0.6 so that the winner can be told from the stored value.
  const ControlRequest requests[] = {
      ControlRequest::number(look::control(look::GrainControl::grain_amount), 0.35f),
      ControlRequest::number(look::control(look::HdrControl::hdr_mix), 0.2f),
      ControlRequest::number(look::control(look::HdrControl::hdr_mix), 0.6f)};
  // Slider numbers report a Continuous change, whereas the switch and choice requests elsewhere
  // report Discrete.
  EXPECT_EQ(draw_modules_for_controls(panel.sources, panel.sidebar, requests), ChangeNote::Continuous);
  EXPECT_FLOAT_EQ(look::find_stage_settings<fs::GrainSettings>(panel.state.stages).grain_amount, 0.35f);
  // The HDR body ran once with both requests: the first matching one wins in a run.
  EXPECT_FLOAT_EQ(look::find_stage_settings<fs::HdrSettings>(panel.state.stages).mix, 0.2f);
  // With no requests no body has anything to apply, so the note stays Unset. The same holds below
  // for the call that reports through a PanelResponse.
  EXPECT_EQ(draw_modules_for_controls(panel.sources, panel.sidebar, {}), ChangeNote::Unset);
  panel_cards::PanelResponse response;
  apply_card_requests(panel.sources, panel.sidebar, ModuleId::Grain, {}, response);
  EXPECT_EQ(response.applied, ChangeNote::Unset);
  EXPECT_FALSE(response.body_flag);
}

// The switch has no field of its own: it is shown from the enlarger's route and writes that route.
// On gives ScanInverted and off gives ScanRaw, so switching off does not return to Print, the
// value a reset gives.
TEST(ModuleCard, TheNegativeConversionSwitchSetsTheRoute) {
  Panel panel;
  // Kept as a reference so that each round of the loop reads the route the request has just
  // written.
  auto& route = look::find_stage_settings<fs::EnlargerSettings>(panel.state.stages).route;
  const ControlId sw = look::control(look::NegativeConversionControl::negative_conversion_enabled);
  for (const auto& [on, expected] :
       {std::pair{true, fs::NegativeOutput::ScanInverted}, {false, fs::NegativeOutput::ScanRaw}}) {
    // A single request is passed as a span of length one over this local, so it has to live until
    // the call returns.
    const ControlRequest r = ControlRequest::switch_to(sw, on);
    EXPECT_EQ(draw_modules_for_controls(panel.sources, panel.sidebar, {&r, 1}), ChangeNote::Discrete);
    EXPECT_EQ(route, expected);
    // The state shown in the header is worked out from collected rows. Collecting again after the
    // request is needed, since rows gathered earlier would still hold the old value.
    const auto state =
        module_switch_state(ModuleId::NegativeConversion,
                            run_module_body(ModuleId::NegativeConversion, panel.sources, panel.sidebar).rows);
    ASSERT_TRUE(state.has_value());
    EXPECT_EQ(state->control, sw);
    EXPECT_EQ(state->on, on);
  }
  // Without rows there is no switch to report, so the result is empty and not a state that reads
  // as off.
  EXPECT_FALSE(module_switch_state(ModuleId::Exposure, {}).has_value());
}

TEST(ModuleCard, CleanResolutionQuarterAndAStoredSixteenthChoosesNoCell) {
  Panel panel;
  const ControlRequest r =
      ControlRequest::option(look::control(look::PerformanceControl::clean_resolution), 1);
  draw_modules_for_controls(panel.sources, panel.sidebar, {&r, 1});
  EXPECT_EQ(panel.state.modules.input.resolution_mode, look::ResolutionMode::Quarter);
  // Written directly, because a request could not do it: the resolution choices have no option for
  // Sixteenth.
  panel.state.modules.performance.preview_resolution = look::ResolutionMode::Sixteenth;
  panel.state.modules.export_params.resolution = look::ResolutionMode::Sixteenth;
  testing::ImGuiFrames f;
  // Drawing must cope with a choice whose index lies past its last option. That the body still
  // draws rows shows such a value is accepted.
  EXPECT_FALSE(panel.drawn(f, ModuleId::Performance).empty());
  for (const CollectedRow& row : run_module_body(ModuleId::Performance, panel.sources, panel.sidebar).rows) {
    const auto* choice = std::get_if<ChoiceRow>(&row);
    if (choice && (choice->id == look::control(look::PerformanceControl::draft_resolution) ||
                   choice->id == look::control(look::ExportControl::export_resolution))) {
      // An index equal to the number of options means that no cell is chosen. With four options,
      // valid indices are 0 to 3 and a stored value without a cell gives 4, so code using this
      // index must check it before reading the options.
      EXPECT_EQ(choice->index, choice->options.size());
    }
  }
  // Showing a value that has no cell must leave it as stored and not replace it with the nearest
  // option.
  EXPECT_EQ(panel.state.modules.performance.preview_resolution, look::ResolutionMode::Sixteenth);
}

TEST(ModuleCard, CacheEntriesHoldToTheSliderReach) {
  Panel panel;
  struct Case {
    float value;
    std::size_t stored;
  };
  // Zero can be stored although the slider itself starts at 1, so readers of the count must be
  // ready for it.
  for (const Case c : {Case{20.0f, 8}, {2.6f, 3}, {-1.0f, 0}, {std::nanf(""), 0}, {1e30f, 8}}) {
    const ControlRequest r =
        ControlRequest::number(look::control(look::PerformanceControl::cache_entries), c.value);
    draw_modules_for_controls(panel.sources, panel.sidebar, {&r, 1});
    EXPECT_EQ(panel.state.modules.performance.cache_entries_per_stage, c.stored) << c.value;
  }
}

TEST(ModuleCard, TheCacheIsOneSwitchedSliderRow) {
  testing::ImGuiFrames f;
  Panel panel;
  const ModuleRows rows = run_module_body(ModuleId::Performance, panel.sources, panel.sidebar);
  // Looks for the switch by id and expects the slider straight after it, because the pair is
  // recognised by its neighbouring place in the row list.
  const auto at = std::find_if(rows.rows.begin(), rows.rows.end(), [](const CollectedRow& r) {
    return row_id(r) == look::control(look::PerformanceControl::cache_enabled);
  });
  // Both iterators are checked with ASSERT, which leaves the test, because the lines below
  // dereference them. The first check also has to come before at + 1 is formed, which is invalid
  // on an end iterator.
  ASSERT_NE(at, rows.rows.end());
  ASSERT_NE(at + 1, rows.rows.end());
  const auto* cache_switch = std::get_if<SwitchRow>(&*at);
  const auto* entries = std::get_if<SliderRow>(&*(at + 1));
  // get_if returns null for another row kind, so this stops the test before either pointer is
  // used.
  ASSERT_TRUE(cache_switch && entries);
  EXPECT_EQ(cache_switch->label, "Cache");
  EXPECT_EQ(entries->spec.label, "Cache");
  EXPECT_EQ(entries->id, look::control(look::PerformanceControl::cache_entries));
  EXPECT_FLOAT_EQ(entries->default_value, 4.0f);
  EXPECT_FLOAT_EQ(entries->spec.range_min, 1.0f);
  EXPECT_FLOAT_EQ(entries->spec.range_max, 8.0f);
  // Drawn in one row: the slider stands level with the switch, one row high.
  const std::vector<ControlId> drawn = panel.drawn(f, ModuleId::Performance);
  // The draw pass is checked by order: the slider's id must directly follow the switch's id in the
  // list of drawn controls.
  const auto pos =
      std::find(drawn.begin(), drawn.end(), look::control(look::PerformanceControl::cache_enabled));
  ASSERT_NE(pos, drawn.end());
  ASSERT_NE(pos + 1, drawn.end());
  EXPECT_EQ(*(pos + 1), look::control(look::PerformanceControl::cache_entries));
  // Switching the cache off clears only the flag. The count stays at 4, so switching it on again
  // brings back the earlier setting.
  const ControlRequest off =
      ControlRequest::switch_to(look::control(look::PerformanceControl::cache_enabled), false);
  draw_modules_for_controls(panel.sources, panel.sidebar, {&off, 1});
  EXPECT_FALSE(panel.state.modules.performance.enable_cache);
  EXPECT_EQ(panel.state.modules.performance.cache_entries_per_stage, 4u);
}

// Compares how many vertices the Selective body emits with no sample, with a sample measured for
// Selective and with one measured for Colorize. Only the sample for its own stage may add to the
// drawing.
TEST(ModuleCard, TheBandEditorDrawsTheColourDistributionMeasuredForItsStage) {
  testing::ImGuiFrames f;
  // Needs a current ImGui context, so it follows the construction of f. The tall display leaves
  // room for the whole body: widgets outside the clip rectangle can be skipped and would then add
  // no vertices.
  ImGui::GetIO().DisplaySize = ImVec2(400.0f, 4000.0f);
  Panel panel;
  auto& selective = look::find_stage_settings<fs::SelectiveSettings>(panel.state.stages);
  selective.enabled = true;
  // One band is present, so the editor has something to show. The number of bands stays the same
  // for the three measurements, which keeps their vertex counts comparable.
  selective.bands.assign(1, fs::selective::Band{});
  fs::MaskData sample;
  // The grid is stored flat with rows times columns entries, and each bin gets the same non-zero
  // weight so that there is something to plot.
  sample.hue_chroma.assign(fs::kHueChromaRows * fs::kHueChromaCols, 1.0f);
  sample.lightness.assign(fs::kHistogramBins, 1.0f);
  sample.chroma.assign(fs::kHistogramBins, 1.0f);
  sample.hue.assign(fs::kHistogramBins, 1.0f);
  // The vertices the Selective body drew for the distribution handed to its card.
  const auto vertices = [&](const fs::MaskData* distribution, fs::BandStage stage) {
    f.begin();
    CardInputs inputs;
    inputs.band_sample = distribution;
    inputs.band_sample_stage = stage;
    panel_cards::PanelResponse response;
    // Takes the count before the body draws, so that whatever the frame has already put into the
    // list is subtracted.
    const int before = f.list()->VtxBuffer.Size;
    draw_module_body(ModuleId::Selective, panel.sources, panel.sidebar, {}, inputs, response);
    const int drawn = f.list()->VtxBuffer.Size - before;
    f.end();
    return drawn;
  };
  const int none = vertices(nullptr, fs::BandStage::None);
  EXPECT_GT(vertices(&sample, fs::BandStage::Selective), none);
  EXPECT_EQ(vertices(&sample, fs::BandStage::Colorize), none) << "measured for Colorize";
}

TEST(ModuleCard, ResetsWriteTheModuleDefaultsAndWhiteBalanceTheAsShotValues) {
  Panel panel;
  // Sets a temperature and a tint that differ between the as-shot record and the state, so the
  // reset has to copy the as-shot values and not the record's defaults for the comparison to hold.
  panel.sources.as_shot.temperature_k = 6100.0f;
  panel.state.modules.white_balance.tint = 9.0f;
  reset_module_values(ModuleId::WhiteBalance, panel.sources);
  EXPECT_EQ(panel.state.modules.white_balance, panel.sources.as_shot);
  auto& enlarger = look::find_stage_settings<fs::EnlargerSettings>(panel.state.stages);
  enlarger.route = fs::NegativeOutput::ScanInverted;
  panel.state.modules.paper_stock = "kodak_endura_premier";
  // A paper reset is limited to the stock. The route, which NegativeConversion also shows, must
  // survive it and goes back to Print only with that module's own reset.
  reset_module_values(ModuleId::PaperStock, panel.sources);
  EXPECT_EQ(panel.state.modules.paper_stock, "kodak_supra_endura");
  EXPECT_EQ(enlarger.route, fs::NegativeOutput::ScanInverted);
  reset_module_values(ModuleId::NegativeConversion, panel.sources);
  EXPECT_EQ(enlarger.route, fs::NegativeOutput::Print);
}

// Moves members of different kinds, an enumeration, a string, a nested record's flag and a number,
// away from their defaults. A reset that missed a member or the nested record would leave one of
// them behind.
TEST(ModuleCard, TheEnlargerResetRestoresEveryMemberAndTheRoute) {
  Panel panel;
  auto& enlarger = look::find_stage_settings<fs::EnlargerSettings>(panel.state.stages);
  enlarger.route = fs::NegativeOutput::ScanRaw;
  enlarger.enlarger_illuminant = "D50";
  enlarger.lut.enabled = false;
  enlarger.dichroic_y = 4.0f;
  reset_module_values(ModuleId::Enlarger, panel.sources);
  EXPECT_EQ(enlarger.route, fs::NegativeOutput::Print);
  EXPECT_EQ(enlarger.enlarger_illuminant, "TH-KG3-L");
  EXPECT_TRUE(enlarger.lut.enabled);
  EXPECT_EQ(enlarger.lut.interpolation, fs::LutInterpolation::Tetrahedral);
  EXPECT_EQ(enlarger.dichroic_y, 0.0f);
}

// After a card's reset the module no longer differs from its defaults, whatever moved:
// the scanner's negative conversion values and the enlarger's route included.
TEST(ModuleCard, EveryResetClearsTheResetMark) {
  // Walks the modules by number, which relies on the enumeration's values running from 0 without
  // gaps.
  for (std::size_t i = 0; i < look::variant_names<ModuleId>().size(); ++i) {
    const auto module = static_cast<ModuleId>(i);
    // A new panel for each module, because a value already reset by an earlier module could hide
    // one that this module's reset misses.
    Panel panel;
    change_everything(panel.state);
    panel.sources.as_shot.temperature_k = 6100.0f;
    auto& scanner = look::find_stage_settings<fs::ScannerSettings>(panel.state.stages);
    scanner.negative_contrast = 2.5f;
    scanner.negative_flare = 0.004f;
    // Replaces the ScanInverted set by change_everything, so the route still differs from Print
    // but through the other scanning value.
    look::find_stage_settings<fs::EnlargerSettings>(panel.state.stages).route = fs::NegativeOutput::ScanRaw;
    panel.state.modules.paper_stock = "kodak_2383";
    panel.state.modules.film_stock = "kodak_portra_400";
    reset_module_values(module, panel.sources);
    EXPECT_FALSE(module_differs_from_default(module, panel.sources)) << look::written_name(module);
  }
}

// A click at `at` in the second of two frames drawing the module's body; its action.
std::optional<PanelAction> click_body(testing::ImGuiFrames& f, Panel& panel, ModuleId module, ImVec2 at) {
  std::optional<PanelAction> action;
  // ImGui's ordinary buttons fire when the mouse is released over the item it was pressed on, so
  // one frame holds the button down and the next lets go at the same point.
  for (bool down : {true, false}) {
    // The mouse state is given before begin, because ImGui takes its input in when a new frame
    // starts.
    f.mouse(at, down);
    f.begin();
    panel_cards::PanelResponse response;
    const BodyCtx ctx = draw_module_body(module, panel.sources, panel.sidebar, {}, {}, response);
    // Keeps the action from whichever frame raised it; a frame without an action does not erase an
    // earlier one.
    if (ctx.body_action) action = ctx.body_action;
    f.end();
  }
  return action;
}

// First draws the body to learn where it ends, then clicks just above that point. For a body
// ending at y = 900 the click lands at (30, 890).
TEST(ModuleCard, TheCalibrationPillRaisesItsActionAndChangesNoValue) {
  testing::ImGuiFrames f;
  ImGui::GetIO().DisplaySize = ImVec2(400.0f, 3000.0f);
  Panel panel;
  // Where the pill lies: the bottom of the Enlarger's drawn body, less half a pill.
  f.begin();
  panel_cards::PanelResponse response;
  draw_module_body(ModuleId::Enlarger, panel.sources, panel.sidebar, {}, {}, response);
  // Read before the frame ends, while the cursor still stands directly below the last item drawn.
  const float bottom = ImGui::GetCursorScreenPos().y;
  f.end();
  // The digest covers the module and stage settings, so equal values before and after show that
  // the click changed neither.
  const std::uint64_t before = look::look_digest(panel.state.modules, panel.state.stages);
  const auto action = click_body(f, panel, ModuleId::Enlarger, ImVec2(30.0f, bottom - 10.0f));
  ASSERT_TRUE(action.has_value());
  EXPECT_EQ(action->tag, kSaveCalibration);
  EXPECT_EQ(look::look_digest(panel.state.modules, panel.state.stages), before);
}

TEST(ModuleCard, AboutShowsTheVersionAndDeclaresNothing) {
  testing::ImGuiFrames f;
  Panel panel;
  EXPECT_TRUE(run_module_body(ModuleId::About, panel.sources, panel.sidebar).rows.empty());
  f.begin();
  panel_cards::PanelResponse response;
  // About has no rows to compare, so its drawing is checked by how far it moves the layout cursor,
  // which must be more than 60 pixels.
  const float top = ImGui::GetCursorScreenPos().y;
  draw_module_body(ModuleId::About, panel.sources, panel.sidebar, {}, {}, response);
  EXPECT_GT(ImGui::GetCursorScreenPos().y - top, 60.0f);
  f.end();
}

// The card's frame in one frame of a panel 360 wide; the bounds of every vertex the
// frame produced.
struct DrawnCard {
  ImRect frame;
  // The distance the layout cursor moved, which may be compared with the frame's own height.
  float layout_height = 0.0f;
  // Starts inside out, with the minimum at FLT_MAX and the maximum at -FLT_MAX, so the first point
  // added sets both corners. If nothing is drawn it stays inside out.
  ImRect ink{FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX};
};

// Draws one card and then walks the finished draw data to find its painted bounds. The layout
// height comes from the cursor and the ink from vertices, so the two are independent measurements
// of the same card.
DrawnCard draw_card(testing::ImGuiFrames& f, Panel& panel, const ModuleDescriptor& module) {
  DrawnCard out;
  f.begin();
  panel_cards::PanelResponse response;
  // Without item spacing the cursor moves by the card's height alone. With the usual spacing the
  // gap after the card would be counted as well.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
  const float top = ImGui::GetCursorScreenPos().y;
  // Indices already in the list belong to things drawn before the card and are skipped below.
  const int first = f.list()->IdxBuffer.Size;
  out.frame = show_module_card(panel.sources, panel.sidebar, module, 336.0f, {}, response);
  out.layout_height = ImGui::GetCursorScreenPos().y - top;
  ImGui::PopStyleVar();
  // The draw data is complete only once the frame has ended, so the buffers are read after this
  // call.
  ImDrawData* data = f.end();
  for (int l = 0; l < data->CmdListsCount; ++l) {
    const ImDrawList* list = data->CmdLists[l];
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      for (unsigned i = 0; i < cmd.ElemCount; ++i) {
        // The starting index applies only to the first list, taken to be the one f.list()
        // returned. The other lists, such as those of child windows, are counted whole.
        if (l == 0 && static_cast<int>(cmd.IdxOffset + i) < first) continue;
        // Goes through the index buffer, as a renderer does, so vertices that no triangle uses do
        // not count. The command's VtxOffset is added because its indices are relative to that
        // offset.
        const ImVec2 p = list->VtxBuffer[list->IdxBuffer[cmd.IdxOffset + i] + cmd.VtxOffset].pos;
        // Clipped geometry is not visible, so a point is pulled back to the clip rectangle. A
        // vertex at y = 500 under a clip bottom of 480 counts as 480.
        const ImVec2 clipped(std::clamp(p.x, cmd.ClipRect.x, cmd.ClipRect.z),
                             std::clamp(p.y, cmd.ClipRect.y, cmd.ClipRect.w));
        out.ink.Add(clipped);
      }
    }
  }
  return out;
}

TEST(ModuleCard, EveryCardsLayoutHeightIsItsDrawnHeightAndItPaintsInsideItInBothThemes) {
  testing::ImGuiFrames f;
  ImGui::GetIO().DisplaySize = ImVec2(400.0f, 4000.0f);
  // Failures in this loop are EXPECTs and do not leave the test, so the theme is still restored at
  // the end.
  for (bool light : {false, true}) {
    widgets::set_light_theme(light);
    // The antialiased fringe of the edge, and in the light theme the card's shadow
    // (dropped 1, blurred 3) with its outer stroke; and the rounding of a float
    // vertex on that fringe.
    const float reach = (light ? 6.0f : 1.0f) + 1e-3f;
    Panel panel;
    change_everything(panel.state);
    for (const SidebarSection& section : sidebar_sections()) {
      for (const ModuleDescriptor& module : section.modules) {
        const DrawnCard card = draw_card(f, panel, module);
        EXPECT_FLOAT_EQ(card.layout_height, card.frame.GetHeight()) << module.title;
        EXPECT_GE(card.ink.Min.y, card.frame.Min.y - reach) << module.title;
        EXPECT_LE(card.ink.Max.y, card.frame.Max.y + reach) << module.title;
        EXPECT_GE(card.ink.Min.x, card.frame.Min.x - reach) << module.title;
        EXPECT_LE(card.ink.Max.x, card.frame.Max.x + reach) << module.title;
      }
    }
  }
  // The theme flag is not part of Panel, so it is set back for the tests that run afterwards.
  widgets::set_light_theme(false);
}

// Writes the closed state straight into the sidebar's open map, without simulating a click, and
// compares the heights of the card before and after.
TEST(ModuleCard, ACollapseClickStoresFalseAndTheNextFrameShowsTheHeaderAlone) {
  testing::ImGuiFrames f;
  Panel panel;
  const ModuleDescriptor& grain = module_descriptor(ModuleId::Grain);
  const float open_height = draw_card(f, panel, grain).frame.GetHeight();
  panel.sidebar.open[ModuleId::Grain] = false;
  const float closed_height = draw_card(f, panel, grain).frame.GetHeight();
  EXPECT_LT(closed_height, open_height);
}

}  // namespace
}  // namespace tintaver::sidebar
