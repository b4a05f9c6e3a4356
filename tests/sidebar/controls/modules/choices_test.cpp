/*
 * Pins down the text, order and starting option of the panel's choice controls and how their
 * options map to stored values. find_choice is the reading side: it runs the collect pass of the
 * module owning a control and turns its row into plain strings. Requests are the writing side, and
 * the tests check the settings record after them. Two further cases cover a request of the wrong
 * kind, which ends the process, and the size of the figure pane.
 */
#include <gtest/gtest.h>

#include <string>

#include "look/module_values.hpp"
#include "sidebar/controls/modules/card.hpp"
#include "support/imgui_frame.hpp"

namespace tintaver::sidebar {
namespace {

// Owns its strings, so a result stays valid after the rows it was read from are gone.
struct Collected {
  std::string label;
  std::string options;
  std::size_t index = 0;
};

// The choice the modules' collect passes report for a control: label (none for a chip
// grid), options joined by "|", and the option shown.
std::optional<Collected> find_choice(ModuleSources& sources, ControlId id) {
  const look::SidebarState sidebar;
  // The range expression is a member of a temporary, which keeps the whole returned object alive
  // for the length of the loop.
  for (const CollectedRow& row :
       run_module_body(look::group_module(id.control_group()), sources, sidebar).rows) {
    if (row_id(row) != id) continue;
    // Puts the separator before each option once the text is no longer empty, so Off, Light and
    // Full become "Off|Light|Full" with none at the end.
    auto joined = [](std::span<const std::string_view> options) {
      std::string out;
      for (std::string_view o : options) out += (out.empty() ? "" : "|") + std::string(o);
      return out;
    };
    // A choice comes as one of two row types. A match of another type falls through, and the
    // function ends with no result, just as it does for an absent control.
    if (const auto* c = std::get_if<ChoiceRow>(&row))
      return Collected{std::string(c->label), joined(c->options), c->index};
    if (const auto* g = std::get_if<IndexedChoiceRow>(&row))
      return Collected{"", joined(g->options), g->index};
  }
  return std::nullopt;
}

// Compares the joined option text as a whole, so a renamed, added or reordered option fails here.
// Order matters because requests name an option by its position.
TEST(Choices, EveryChoiceOfThePanelWithItsOptionsAndResetValue) {
  struct Case {
    const char* control;
    const char* label;
    const char* options;
    // Counted from 0: for highlight_mode, 1 is Inpaint.
    std::size_t reset;
  };
  const Case cases[] = {
      {"view_mode", "View", "RAW|Graded|Film", 2},
      {"highlight_mode", "Highlight Recovery", "Blend|Inpaint", 1},
      {"interpolation", "Demosaic quality", "Draft|Full", 0},
      {"demosaic", "", "Auto|RCD|Linear|VNG|PPG|AHD|DCB|DHT|AAHD", 0},
      {"fbdd_denoise", "FBDD Denoise", "Off|Light|Full", 0},
      {"still_gamut", "Gamut", "DWG|Cinema|2020|709", 0},
      {"still_gamma", "Gamma", "DI|CLog|CLog2|CLog3", 0},
      {"crop_ratio", "", "Free|1:1|4:3|3:2|16:9|5:4|Custom", 0},
      {"crop_orientation", "Orientation", "Landscape|Portrait", 0},
      {"export_format", "", "PNG|JPEG", 0},
      {"export_resolution", "Output Resolution", "1/8|1/4|1/2|Full", 3},
      {"lut_input_gamut", "Gamut", "DWG|Cinema|2020|709", 0},
      {"lut_input_gamma", "Gamma", "DI|CLog|CLog2|CLog3", 0},
      {"lut_output_gamut", "Gamut", "DWG|Cinema|2020|709", 3},
      {"lut_output_gamma", "Gamma", "2.4|sRGB", 0},
      {"lut_size", "Points", "17|33|65", 1},
      {"lut_destination", "Folder", "Resolve|Beside image", 0},
      {"auto_exposure_mode", "Metering", "Median|Center", 1},
      {"fade", "Full image fade-in", "Instant|Smooth|Slow", 1},
      {"spectral_lut_resolution", "LUT resolution", "16³|36³|64³|121³", 2},
      {"spectral_lut_interpolation", "Interpolation", "Trilinear|Tetrahedral", 1},
      {"diffusion_family", "Filter", "Glimmer|BPM|Mist|Bloom", 1},
      {"grain_statistics", "Statistics", "Exact|Fast|Gauss", 2},
      {"grain_texture", "Sharpen", "Image+grain|Grain only", 0},
      {"print_diffusion_family", "Filter", "Glimmer|BPM|Mist|Bloom", 1},
      {"enlarger_lut_resolution", "LUT resolution", "16³|36³|64³|121³", 1},
      {"enlarger_lut_interpolation", "Interpolation", "Trilinear|Tetrahedral", 1},
      {"gamut_space", "Gamut compress", "OkLab|CAM16", 0},
      {"scanner_lut_resolution", "LUT resolution", "16³|36³|64³|121³", 1},
      {"scanner_lut_interpolation", "Interpolation", "Trilinear|Tetrahedral", 1},
  };
  look::DevelopState state = look::default_settings_snapshot();
  ModuleSources sources{state, state.modules.white_balance};
  for (const Case& c : cases) {
    const auto id = look::parse_control_id(c.control);
    // ASSERT and not EXPECT, since the id is dereferenced next.
    ASSERT_TRUE(id) << c.control;
    const auto found = find_choice(sources, *id);
    ASSERT_TRUE(found) << c.control;
    EXPECT_EQ(found->label, c.label) << c.control;
    EXPECT_EQ(found->options, c.options) << c.control;
    EXPECT_EQ(found->index, c.reset) << c.control;
  }
}

TEST(Choices, TablesMapOptionsToStoredValues) {
  look::DevelopState state = look::default_settings_snapshot();
  ModuleSources sources{state, state.modules.white_balance};
  const look::SidebarState sidebar;
  // Takes the control's written name and dereferences the parsed id unchecked, so only names known
  // to parse may be passed. The request lives until the call has returned, as the span needs.
  auto apply = [&](const char* control, std::size_t option) {
    const ControlId id = *look::parse_control_id(control);
    const ControlRequest r = ControlRequest::option(id, option);
    return draw_modules_for_controls(sources, sidebar, {&r, 1});
  };
  // Option 2 is already shown by default, so the Discrete note comes from the kind of control and
  // not from a difference in value.
  EXPECT_EQ(apply("view_mode", 2), ChangeNote::Discrete);
  EXPECT_EQ(state.modules.input.display_mode, look::DisplayMode::Film);
  apply("export_resolution", 0);
  EXPECT_EQ(state.modules.export_params.resolution, look::ResolutionMode::Eighth);
  apply("export_resolution", 3);
  EXPECT_EQ(state.modules.export_params.resolution, look::ResolutionMode::Full);
  // This choice is stored as a bool: option 1, Portrait, clears ratio_landscape.
  apply("crop_orientation", 1);
  EXPECT_FALSE(state.crop.ratio.ratio_landscape);
  // Checks the opposite direction, from a stored value to the option shown: Half is the third of
  // 1/8, 1/4, 1/2 and Full, so index 2.
  state.modules.export_params.resolution = look::ResolutionMode::Half;
  EXPECT_EQ(find_choice(sources, *look::parse_control_id("export_resolution"))->index, 2u);
  // An option past the end is refused and the value stays.
  const ControlId view = *look::parse_control_id("view_mode");
  // The control has three options, so 2 is the last valid position and 3 the first invalid one.
  const ControlRequest past = ControlRequest::option(view, 3);
  // apply_module_requests returns a result that can be refused, which lets the test see the
  // failure without the process stopping.
  EXPECT_FALSE(apply_module_requests(ModuleId::Input, sources, sidebar, {&past, 1}).ok());
  EXPECT_EQ(state.modules.input.display_mode, look::DisplayMode::Film);
}

// A number sent to a choice is a caller's error and ends the process. EXPECT_DEATH runs the call
// in a child process and matches its error output against a regular expression, which is why the
// parentheses are escaped. GoogleTest runs suites whose names end in DeathTest before the others.
TEST(ChoicesDeathTest, ANumberForAChoiceStops) {
  look::DevelopState state = look::default_settings_snapshot();
  ModuleSources sources{state, state.modules.white_balance};
  const ControlRequest r = ControlRequest::number(*look::parse_control_id("view_mode"), 0.5f);
  EXPECT_DEATH(draw_modules_for_controls(sources, {}, {&r, 1}),
               "view_mode is declared as a segmented control, but a Num\\(0.5\\) arrived for it");
}

TEST(Choices, AFigurePaneIsCappedAt180) {
  testing::ImGuiFrames f;
  // A width of 200 gives 124, which is 0.62 of it. The same share of 300 would be 186, so there
  // the cap of 180 applies.
  for (const auto& [width, height] : {std::pair{300.0f, 180.0f}, {200.0f, 124.0f}}) {
    f.begin();
    // The child window fixes the width available to the pane. ImGui requires EndChild whatever
    // BeginChild returns.
    ImGui::BeginChild("column", ImVec2(width, 400.0f));
    const ImRect pane = figure_pane();
    ImGui::EndChild();
    f.end();
    EXPECT_FLOAT_EQ(pane.GetWidth(), width);
    EXPECT_FLOAT_EQ(pane.GetHeight(), height);
  }
}

}  // namespace
}  // namespace tintaver::sidebar
