// The module bodies' texts, captions and action rows, read back from what a headless
// frame drew in the window's faces: each glyph's atlas rectangle names its character.
#include "sidebar/controls/modules/card_bodies.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/fonts.hpp"
#include "film_simulation/stages/enlarger/enlarger_settings.hpp"
#include "sidebar/controls/modules/card.hpp"
#include "sidebar/kit/theme.hpp"
#include "sidebar/kit/widgets/pill.hpp"
#include "support/drawn_text.hpp"
#include "support/imgui_frame.hpp"

namespace tintaver::sidebar {
namespace {

namespace fs = film_simulation;
using testing::drawn_glyphs;
using testing::without_spaces;

// A headless frame in the window's faces, 400 points wide, with the develop state
// and layout the bodies edit.
struct Bodies {
  testing::ImGuiFrames f;
  look::DevelopState state = look::default_settings_snapshot();
  ModuleSources sources{state, state.modules.white_balance};
  look::SidebarState sidebar;
  BodyFacts facts;

  Bodies() {
    testing::install_window_faces();
    ImGui::GetIO().DisplaySize = ImVec2(400.0f, 3000.0f);
  }

  struct Drawn {
    BodyCtx ctx;
    std::string glyphs;  // without white space
    float bottom = 0.0f;
  };
  // One frame drawing the module's body; `only` is the filter a Favs card sets.
  Drawn draw(ModuleId module, std::optional<std::span<const ControlId>> only = std::nullopt,
             std::span<const ControlId> hidden = {}) {
    f.begin();
    panel_cards::PanelResponse response;
    CardInputs inputs;
    inputs.facts = &facts;
    BodyCtx ctx = draw_module_body(module, sources, sidebar, hidden, inputs, response, only);
    const float bottom = ImGui::GetCursorScreenPos().y;
    const ImDrawData* data = f.end();
    return {std::move(ctx), drawn_glyphs(data), bottom};
  }
  // A primary click at `at` over two frames; the body's context of the release frame.
  BodyCtx click(ModuleId module, ImVec2 at) {
    BodyCtx last;
    for (bool down : {true, false}) {
      f.mouse(at, down);
      last = draw(module).ctx;
    }
    f.mouse(ImVec2(-100.0f, -100.0f));
    return last;
  }
};

// Where `text` stands in the glyphs drawn, or npos.
std::size_t at(const std::string& glyphs, std::string_view text) {
  return glyphs.find(without_spaces(text));
}

TEST(ModuleBodies, EachNoteAndCaptionStandsUnderOrOverItsRow) {
  struct Case {
    ModuleId module;
    std::string_view before;  // the row the text follows, or the row it heads
    std::string_view text;
    bool heads;  // a caption over the row, not a note under it
  };
  const Case cases[] = {
      {ModuleId::Spectral, "Scene light",
       "Expose the film with the shot's own light — the White Balance temperature — instead of balanced "
       "light. The "
       "negative carries the cast; the enlarger's filtration (or the negative conversion) balances it, as a "
       "lab would.",
       false},
      {ModuleId::Spectral, "Gamut compress input",
       "Chromaticities outside the visible spectrum have no spectrum to upsample. Compressing them costs "
       "nothing per "
       "pixel — it is baked into the film's table.",
       false},
      {ModuleId::Spectral, "Log-exposure surface",
       "The stock's fitted correction to the upsampling. It moves nothing at the film's reference white, "
       "hundredths "
       "of a stop on skin, and up to two stops on a fully saturated colour.",
       false},
      {ModuleId::Optical, "Scatter", "Belongs to Halation", true},
      {ModuleId::Optical, "Highlight boost", "Independent of both switches", true},
      {ModuleId::Enlarger, "Yellow", "Dichroic filters · Kodak CC", true},
      {ModuleId::Input, "Highlight Recovery",
       "Inpaint rebuilds a blown channel from the two that survived. Blend only takes the colour cast out, "
       "without "
       "restoring the level.",
       false},
      {ModuleId::Input, "Demosaic quality",
       "Draft decodes X-Trans 30x faster. Exports always use Full; Bayer files decode the same either way.",
       false},
      {ModuleId::Interface, "Neutral accent",
       "Replaces every yellow with plain light grey. Nothing changes shape or weight.", false},
      {ModuleId::Performance, "Export",
       "These are limits, not targets: the render never goes finer than the setting, but it can go coarser "
       "when that "
       "is enough.",
       false},
  };
  Bodies b;
  for (const Case& c : cases) {
    const std::string glyphs = b.draw(c.module).glyphs;
    const std::size_t row = at(glyphs, c.before), text = at(glyphs, c.text);
    ASSERT_NE(text, std::string::npos) << c.text;
    ASSERT_NE(row, std::string::npos) << c.before;
    if (c.heads)
      EXPECT_LT(text, row) << c.text << " heads " << c.before;
    else
      EXPECT_LT(row, text) << c.text << " stands under " << c.before;
    // A Favs card filters the rows: no note or direct caption is drawn there.
    const std::span<const ControlId> none;
    EXPECT_EQ(at(b.draw(c.module, none).glyphs, c.text), std::string::npos) << c.text;
  }
}

TEST(ModuleBodies, TheFilterHuesAreTheTokens) {
  Bodies b;
  theme::Tokens tokens = theme::Tokens::DESIGN;
  tokens.metrics.enlarger_yellow = 80.0f;
  tokens.metrics.enlarger_magenta = 310.0f;
  tokens.metrics.enlarger_cyan = 190.0f;
  theme::TOKENS.replace(tokens);
  const ModuleRows rows = run_module_body(ModuleId::Enlarger, b.sources, b.sidebar);
  theme::TOKENS.replace(theme::Tokens::DESIGN);
  struct Case {
    look::EnlargerControl filter;
    float hue;
  };
  using E = look::EnlargerControl;
  // The filter head's Yellow, Magenta, Cyan and the preflash Yellow and Magenta.
  for (const Case c : {Case{E::dichroic_yellow, 80.0f},
                       {E::dichroic_magenta, 310.0f},
                       {E::dichroic_cyan, 190.0f},
                       {E::preflash_yellow, 80.0f},
                       {E::preflash_magenta, 310.0f}}) {
    const ControlId id = look::control(c.filter);
    const auto row = std::find_if(rows.rows.begin(), rows.rows.end(),
                                  [&](const CollectedRow& r) { return row_id(r) == id; });
    ASSERT_NE(row, rows.rows.end());
    const auto* slider = std::get_if<SliderRow>(&*row);
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->spec.track_colouring, TrackColouring::ramp_of(RampKind::Complement, c.hue))
        << look::control_name(id);
  }
}

TEST(ModuleBodies, TheDebugPillsAskForTheTwoPatternsAndDeclareNothing) {
  Bodies b;
  EXPECT_TRUE(run_module_body(ModuleId::Debug, b.sources, b.sidebar).rows.empty());
  const Bodies::Drawn drawn = b.draw(ModuleId::Debug);
  EXPECT_NE(at(drawn.glyphs, "Color Pattern"), std::string::npos);
  EXPECT_LT(at(drawn.glyphs, "Color Pattern"), at(drawn.glyphs, "Gray Pattern"));
  const float first = widgets::pill_width({.text = "Color Pattern", .icon = "swatches"});
  const float y = drawn.bottom - 10.0f;
  const std::uint64_t before = look::look_digest(b.state.modules, b.state.stages);
  struct Case {
    float x;
    std::uint8_t action;
  };
  for (const Case c : {Case{10.0f, kColourPattern}, {first + 16.0f, kGreyPattern}}) {
    const BodyCtx ctx = b.click(ModuleId::Debug, ImVec2(c.x, y));
    ASSERT_TRUE(ctx.body_action.has_value()) << c.x;
    EXPECT_EQ(ctx.body_action->tag, c.action);
  }
  EXPECT_EQ(look::look_digest(b.state.modules, b.state.stages), before);
  const std::span<const ControlId> none;
  EXPECT_TRUE(b.draw(ModuleId::Debug, none).glyphs.empty());
}

TEST(ModuleBodies, TheCropRowEndsInApplyCancelAndReset) {
  Bodies b;
  const Bodies::Drawn drawn = b.draw(ModuleId::Crop);
  EXPECT_NE(at(drawn.glyphs, "Apply"), std::string::npos);
  const float h = theme::metric(&theme::Metrics::rows_h),
              gap = theme::metric(&theme::Metrics::rows_commit_gap);
  const float y = drawn.bottom - h / 2.0f, right = 400.0f;
  struct Case {
    float x;
    std::uint8_t action;
  };
  for (const Case c :
       {Case{40.0f, kApplyCrop}, {right - h - gap - h / 2.0f, kCancelCrop}, {right - h / 2.0f, kResetCrop}}) {
    const BodyCtx ctx = b.click(ModuleId::Crop, ImVec2(c.x, y));
    ASSERT_TRUE(ctx.body_action.has_value()) << c.x;
    EXPECT_EQ(ctx.body_action->tag, c.action) << c.x;
  }
  const ControlId ratio = look::control(look::CropControl::crop_ratio);
  EXPECT_EQ(at(b.draw(ModuleId::Crop, std::span(&ratio, 1)).glyphs, "Apply"), std::string::npos);
}

TEST(ModuleBodies, TheMeasuredCaptureRadiusStandsInItsRowWhileAutomatic) {
  Bodies b;
  look::CaptureSharpenParams& p = b.state.modules.capture_sharpen;
  p.enabled = true;
  const ControlId automatic = look::control(look::CaptureSharpenControl::capture_auto_radius),
                  radius = look::control(look::CaptureSharpenControl::capture_radius);
  // Without a measured radius the slider is drawn with the stored radius.
  EXPECT_NE(at(b.draw(ModuleId::CaptureSharpen).glyphs, "0.75 px"), std::string::npos);
  b.facts.auto_radius = auto_radius_note(0.8f);
  const Bodies::Drawn drawn = b.draw(ModuleId::CaptureSharpen);
  EXPECT_NE(at(drawn.glyphs, "auto"), std::string::npos) << drawn.glyphs;
  EXPECT_NE(at(drawn.glyphs, "0.80 px"), std::string::npos) << drawn.glyphs;
  EXPECT_EQ(at(drawn.glyphs, "0.75 px"), std::string::npos);
  const auto shown = [&](ControlId c) {
    return std::count(drawn.ctx.drawn.begin(), drawn.ctx.drawn.end(), c);
  };
  EXPECT_EQ(shown(automatic), 1);
  EXPECT_EQ(shown(radius), 1);
  // The passes still see the switch and the slider, and a request still sets the radius.
  const std::vector<ControlId> declared = [&] {
    std::vector<ControlId> ids;
    for (const CollectedRow& r : run_module_body(ModuleId::CaptureSharpen, b.sources, b.sidebar).rows)
      ids.push_back(row_id(r));
    return ids;
  }();
  EXPECT_NE(std::find(declared.begin(), declared.end(), automatic), declared.end());
  EXPECT_NE(std::find(declared.begin(), declared.end(), radius), declared.end());
  const ControlRequest r = ControlRequest::number(radius, 1.25f);
  draw_modules_for_controls(b.sources, b.sidebar, {&r, 1});
  EXPECT_FLOAT_EQ(p.radius, 1.25f);
  // While choosing favourites the row is the ordinary switched slider.
  b.sidebar.curation_mode = look::CurationMode::Star;
  EXPECT_NE(at(b.draw(ModuleId::CaptureSharpen).glyphs, "1.25 px"), std::string::npos);
  b.sidebar.curation_mode = look::CurationMode::Off;
  // With its slider hidden the row is not drawn.
  const Bodies::Drawn hidden = b.draw(ModuleId::CaptureSharpen, std::nullopt, std::span(&radius, 1));
  EXPECT_EQ(at(hidden.glyphs, "auto"), std::string::npos);
  EXPECT_EQ(std::count(hidden.ctx.drawn.begin(), hidden.ctx.drawn.end(), automatic), 0);
  // A click on its switch (the second row's left) turns the automatic radius off.
  const BodyCtx clicked = b.click(
      ModuleId::CaptureSharpen,
      ImVec2(20.0f, theme::metric(&theme::Metrics::row_h) * 1.5f + theme::metric(&theme::Metrics::row_gap)));
  EXPECT_FALSE(p.auto_radius);
  EXPECT_EQ(clicked.change, ChangeNote::Discrete);
}

TEST(ModuleBodies, AFavsCardNamesTheLutPairsInTheirLabels) {
  Bodies b;
  const ControlId gammas[] = {look::control(look::LutExportControl::lut_input_gamma),
                              look::control(look::LutExportControl::lut_output_gamma)};
  const std::string favs = b.draw(ModuleId::LutExport, gammas).glyphs;
  EXPECT_NE(at(favs, "From · Gamma"), std::string::npos) << favs;
  EXPECT_LT(at(favs, "From · Gamma"), at(favs, "To · Gamma"));
  // The card itself shows the captions above the pairs and the bare labels.
  const std::string card = b.draw(ModuleId::LutExport).glyphs;
  EXPECT_EQ(at(card, "From · Gamma"), std::string::npos);
  EXPECT_NE(at(card, "From Gamut"), std::string::npos);
  EXPECT_NE(at(card, "To Gamut"), std::string::npos);
  // The rows report their bare labels.
  for (const CollectedRow& r : run_module_body(ModuleId::LutExport, b.sources, b.sidebar).rows)
    if (const auto* choice = std::get_if<ChoiceRow>(&r)) {
      EXPECT_EQ(choice->label.find("·"), std::string_view::npos);
    }
}

TEST(ModuleBodies, ThePerformanceTiersAreOneGrid) {
  Bodies b;
  const ModuleRows rows = run_module_body(ModuleId::Performance, b.sources, b.sidebar);
  struct Cell {
    ControlId id;
    std::string_view label;
    std::size_t options, index, default_index;
  };
  // Draft res 1/2, Draft prec Half, Clean res Full, Clean prec Half, Export res Full, Export prec Full.
  const Cell cells[] = {{look::control(look::PerformanceControl::draft_resolution), "Draft res", 4, 2, 2},
                        {look::control(look::PerformanceControl::draft_precision), "Draft prec", 2, 1, 1},
                        {look::control(look::PerformanceControl::clean_resolution), "Clean res", 4, 3, 3},
                        {look::control(look::PerformanceControl::clean_precision), "Clean prec", 2, 1, 1},
                        {look::control(look::ExportControl::export_resolution), "Export res", 4, 3, 3},
                        {look::control(look::PerformanceControl::export_precision), "Export prec", 2, 0, 0}};
  ASSERT_GE(rows.rows.size(), std::size(cells));
  for (std::size_t k = 0; k < std::size(cells); ++k) {
    const auto* choice = std::get_if<ChoiceRow>(&rows.rows[k]);
    ASSERT_NE(choice, nullptr) << k;
    EXPECT_EQ(choice->id, cells[k].id) << k;
    EXPECT_EQ(choice->label, cells[k].label);
    EXPECT_EQ(choice->options.size(), cells[k].options) << cells[k].label;
    EXPECT_EQ(choice->index, cells[k].index) << cells[k].label;
    EXPECT_EQ(choice->default_index, cells[k].default_index) << cells[k].label;
  }
  const std::string glyphs = b.draw(ModuleId::Performance).glyphs;
  EXPECT_NE(glyphs.find(without_spaces("Resolution Precision Draft 1/8 1/4 1/2 Full Full Half Clean")),
            std::string::npos)
      << glyphs;
  // "1/8" of the Draft row: the first cell of the first column, under the title line.
  const float x = theme::metric(&theme::Metrics::row_pad) + theme::metric(&theme::Metrics::ctl_name_w) +
                  theme::metric(&theme::Metrics::ctl_col_gap) + 12.0f;
  const float y = theme::font(&theme::Fonts::caption) * theme::font(&theme::Fonts::line_height) + 2.0f +
                  theme::metric(&theme::Metrics::row_h) / 2.0f;
  const look::ModuleState before = b.state.modules;
  b.click(ModuleId::Performance, ImVec2(x, y));
  EXPECT_EQ(b.state.modules.performance.preview_resolution, look::ResolutionMode::Eighth);
  // The other five members are written back as they were.
  EXPECT_EQ(b.state.modules.input.resolution_mode, before.input.resolution_mode);
  EXPECT_EQ(b.state.modules.export_params.resolution, before.export_params.resolution);
  EXPECT_EQ(b.state.modules.performance.draft_precision, before.performance.draft_precision);
  EXPECT_EQ(b.state.modules.export_params.precision, before.export_params.precision);
  // A choice request for a precision cell writes it; a switch value stops the program.
  const ControlRequest full =
      ControlRequest::option(look::control(look::PerformanceControl::clean_precision), 0);
  draw_modules_for_controls(b.sources, b.sidebar, {&full, 1});
  EXPECT_EQ(b.state.modules.performance.clean_precision, look::Precision::Full);
}

}  // namespace
}  // namespace tintaver::sidebar
