#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "film_simulation/stages/colorize_stage.hpp"
#include "film_simulation/stages/density_stage.hpp"
#include "film_simulation/stages/exposure_stage.hpp"
#include "film_simulation/stages/grain_stage.hpp"
#include "film_simulation/stages/hdr_stage.hpp"
#include "film_simulation/stages/optical_stage.hpp"
#include "film_simulation/stages/paper_stage.hpp"
#include "film_simulation/stages/sharpen_stage.hpp"
#include "film_simulation/stages/spectral_stage.hpp"
#include "film_simulation/stages/enlarger_stage.hpp"
#include "film_simulation/stages/scanner_stage.hpp"
#include "film_simulation/stages/selective_stage.hpp"
#include "sidebar/controls/modules/bodies.hpp"
#include "sidebar/controls/modules/mod.hpp"
#include "support/imgui_frame.hpp"

namespace tintaver::sidebar {
namespace {

namespace fs = film_simulation;

TEST(ModuleRegistry, WalksGoSectionBySection) {
  std::vector<ModuleId> walk;
  for (const SidebarSection& s : sidebar_sections())
    for (const ModuleDescriptor& d : s.modules) walk.push_back(d.id);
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
  std::multiset<std::uint16_t> declared;
  for (std::uint8_t m = 0; m < kModuleCount; ++m) {
    const auto module = static_cast<ModuleId>(m);
    for (const CollectedRow& row : run_module_body(module, sources, sidebar).rows) {
      const ControlId c = row_id(row);
      if (look::group_module(c.control_group()) == module) declared.insert(c.key());
    }
  }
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
      at.push_back(i);
      sliders += std::holds_alternative<SliderRow>(rows[i]);
      triples += std::holds_alternative<TripleRow>(rows[i]);
      switches += std::holds_alternative<SwitchRow>(rows[i]);
    }
    EXPECT_EQ(sliders, c.sliders) << c.what;
    EXPECT_EQ(triples, c.triples) << c.what;
    EXPECT_EQ(switches, c.switches) << c.what;
    ASSERT_EQ(at.size(), c.sliders + c.triples + c.switches) << c.what;
    EXPECT_EQ(at.back() - at.front() + 1, at.size()) << c.what << ": the rows are declared one after the other";
  }
}

// Which slider moves a field: each ranged field of every record the panel edits is set
// to a value of its own, and the slider whose value follows it is the field's control.
struct FieldControl {
  std::string field;
  film_simulation::FieldRange range;
  float default_value = 0.0f;
};

std::map<std::uint16_t, SliderRow> collected_sliders(look::DevelopState& state) {
  // The as-shot white balance is the record's default, so every reset is the row's default.
  ModuleSources sources{state, look::WhiteBalanceParams{}};
  const look::SidebarState sidebar;
  std::map<std::uint16_t, SliderRow> sliders;
  for (std::uint8_t m = 0; m < kModuleCount; ++m)
    for (const CollectedRow& row : run_module_body(static_cast<ModuleId>(m), sources, sidebar).rows)
      if (const auto* slider = std::get_if<SliderRow>(&row)) sliders[slider->id.key()] = *slider;
  return sliders;
}

template <typename R>
using Locate = std::function<R&(look::DevelopState&)>;

template <typename R>
void bind_fields(const std::string& owner, Locate<R> locate, const std::map<std::uint16_t, SliderRow>& baseline,
                 std::multimap<std::uint16_t, FieldControl>& bound) {
  film_simulation::for_each_field<R>([&](const auto& row) {
    using T = typename std::decay_t<decltype(row)>::Type;
    const std::string name = owner + "." + std::string(row.key);
    if constexpr (requires { T::fields(); }) {
      bind_fields<T>(name, [locate, member = row.member](look::DevelopState& s) -> T& {
        return locate(s).*member;
      }, baseline, bound);
    } else if constexpr (std::is_arithmetic_v<T> && !std::is_same_v<T, bool>) {
      if (!row.range) return;
      look::DevelopState state = look::default_settings_snapshot();
      T& value = locate(state).*row.member;
      const auto at = [&](float share) { return static_cast<T>(row.range->lo + share * (row.range->hi - row.range->lo)); };
      value = at(0.375f) != value ? at(0.375f) : at(0.625f);
      for (const auto& [key, slider] : collected_sliders(state)) {
        if (slider.value != baseline.at(key).value)
          bound.insert({key, {name, *row.range, static_cast<float>(film_simulation::field_default(row))}});
      }
    }
  });
}

TEST(ModuleRegistry, EverySliderTakesItsRangeAndDefaultFromItsFieldRow) {
  look::DevelopState fresh = look::default_settings_snapshot();
  const std::map<std::uint16_t, SliderRow> baseline = collected_sliders(fresh);
  std::multimap<std::uint16_t, FieldControl> bound;
  const auto stage = [&]<typename S>(const char* name, S*) {
    bind_fields<S>(name, [](look::DevelopState& s) -> S& { return look::find_stage_settings<S>(s.stages); },
                   baseline, bound);
  };
  stage("exposure", static_cast<fs::ExposureSettings*>(nullptr));
  stage("hdr", static_cast<fs::HdrSettings*>(nullptr));
  stage("spectral", static_cast<fs::SpectralSettings*>(nullptr));
  stage("optical", static_cast<fs::OpticalSettings*>(nullptr));
  stage("density", static_cast<fs::DensitySettings*>(nullptr));
  stage("grain", static_cast<fs::GrainSettings*>(nullptr));
  stage("enlarger", static_cast<fs::EnlargerSettings*>(nullptr));
  stage("paper", static_cast<fs::PaperSettings*>(nullptr));
  stage("scanner", static_cast<fs::ScannerSettings*>(nullptr));
  stage("sharpen", static_cast<fs::SharpenSettings*>(nullptr));
  using M = look::DevelopState;
  bind_fields<look::InputParams>("input", [](M& s) -> auto& { return s.modules.input; }, baseline, bound);
  bind_fields<look::CropRatioParams>("crop", [](M& s) -> auto& { return s.crop.ratio; }, baseline, bound);
  bind_fields<look::ChromaDenoiseParams>("denoise", [](M& s) -> auto& { return s.modules.denoise; }, baseline,
                                         bound);
  bind_fields<look::CaptureSharpenParams>("capture", [](M& s) -> auto& { return s.modules.capture_sharpen; },
                                          baseline, bound);
  bind_fields<look::WhiteBalanceParams>("white_balance", [](M& s) -> auto& { return s.modules.white_balance; },
                                        baseline, bound);
  bind_fields<look::ExportParams>("export", [](M& s) -> auto& { return s.modules.export_params; }, baseline,
                                  bound);
  bind_fields<look::ViewingParams>("viewing", [](M& s) -> auto& { return s.modules.viewing; }, baseline, bound);
  bind_fields<look::PerformanceParams>("performance", [](M& s) -> auto& { return s.modules.performance; },
                                       baseline, bound);

  EXPECT_GT(baseline.size(), 80u);
  for (const auto& [key, slider] : baseline) {
    const std::string name(look::control_name(slider.id));
    ASSERT_EQ(bound.count(key), 1u) << name << " follows one ranged field of a record, not "
                                    << bound.count(key);
    const FieldControl& field = bound.find(key)->second;
    EXPECT_EQ(slider.spec.range_min, field.range.lo) << name << " over " << field.field;
    EXPECT_EQ(slider.spec.range_max, field.range.hi) << name << " over " << field.field;
    EXPECT_EQ(slider.default_value, field.default_value) << name << " over " << field.field;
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
    BodyCtx ctx;
    ctx.pass = BodyPass::Draw;
    ctx.sidebar = &sidebar;
    ctx.facts = &facts;
    ctx.hidden = hidden;
    const float top = ImGui::GetCursorScreenPos().y;
    run_body(ModuleId::Input, sources, ctx);
    const float height = ImGui::GetCursorScreenPos().y - top;
    f.end();
    return height;
  };
  BodyFacts noted;
  noted.view_note = "No embedded JPEG in this file — showing the render instead.";
  const std::vector<ControlId> none, view_hidden{view};
  EXPECT_GT(draw(noted, none), draw({}, none) + 10.0f);
  EXPECT_EQ(draw(noted, view_hidden), draw({}, view_hidden));
}

TEST(ModuleRegistry, DiffersFromDefaults) {
  auto fresh = [] { return look::default_settings_snapshot(); };
  struct Case {
    const char* what;
    void (*change)(look::DevelopState&, look::WhiteBalanceParams&);
    std::vector<ModuleId> differ;
  };
  const Case cases[] = {
      {"nothing", [](look::DevelopState&, look::WhiteBalanceParams&) {}, {}},
      {"white balance at an as-shot value",
       [](look::DevelopState& s, look::WhiteBalanceParams& shot) {
         s.modules.white_balance.temperature_k = 6100.0f;
         shot = s.modules.white_balance;
       },
       {}},
      {"the tint alone",
       [](look::DevelopState& s, look::WhiteBalanceParams&) { s.modules.white_balance.tint = 3.0f; },
       {ModuleId::WhiteBalance}},
      {"a scanned negative",
       [](look::DevelopState& s, look::WhiteBalanceParams&) {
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
    look::WhiteBalanceParams shot = state.modules.white_balance;
    c.change(state, shot);
    ModuleSources sources{state, shot};
    std::vector<ModuleId> differ;
    for (std::uint8_t m = 0; m < kModuleCount; ++m)
      if (module_differs_from_default(static_cast<ModuleId>(m), sources))
        differ.push_back(static_cast<ModuleId>(m));
    EXPECT_EQ(differ, c.differ) << c.what;
  }
}

}  // namespace
}  // namespace tintaver::sidebar
