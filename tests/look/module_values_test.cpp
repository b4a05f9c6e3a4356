/*
 * Exercises resetting a module, merging stored JSON into it and writing it out, all on a
 * `DevelopState`. Stage settings sit in `s.stages` and are reached through `find_stage_settings`,
 * while the other settings sit in `s.modules`. The print or scan route is a field of the enlarger
 * record, yet the enlarger, paper stock and negative conversion resets treat it differently, which
 * the first test fixes.
 */
#include "look/module_values.hpp"

#include <gtest/gtest.h>

#include <string>

#include "film_simulation/pipeline.hpp"
#include "look/develop_state.hpp"
#include "look/stage_forms.hpp"

namespace tintaver::look {
namespace {

// `ADD_FAILURE` records the failure and carries on, because the fatal macros cannot be used in a
// function that returns a value. The caller then gets null.
json::Value parsed(const std::string& text) {
  auto v = json::parse(text);
  if (!v) ADD_FAILURE() << text << ": " << v.message();
  return v ? *v : json::Value(nullptr);
}

TEST(ResetModule, StageModulesResetTheirWholeRecordAndThePaperKeepsTheRoute) {
  DevelopState s = default_settings_snapshot();
  // Both references are read again after each reset, so `reset_module` has to write into the
  // existing records rather than replace them.
  auto& enlarger = find_stage_settings<fs::EnlargerSettings>(s.stages);
  auto& scanner = find_stage_settings<fs::ScannerSettings>(s.stages);

  enlarger.route = fs::NegativeOutput::ScanRaw;
  enlarger.dichroic_m = 12.0f;
  reset_module(ModuleId::Enlarger, s);
  EXPECT_EQ(enlarger.route, fs::NegativeOutput::Print);
  // Comparing the written text covers each field the form writes, not just the two changed above.
  EXPECT_EQ(json::write_compact(serialize_enlarger_settings(enlarger)),
            json::write_compact(serialize_enlarger_settings(fs::EnlargerSettings{})));

  scanner.negative_exposure_ev = -0.5f;
  scanner.negative_contrast = 2.5f;
  scanner.negative_shadow_ramp = false;
  scanner.negative_flare = 0.004f;
  scanner.tone_toe = 0.3f;
  reset_module(ModuleId::Scanner, s);
  EXPECT_EQ(json::write_compact(serialize_scanner_settings(scanner)),
            json::write_compact(serialize_scanner_settings(fs::ScannerSettings{})));
  // The comparison above would still hold if a default changed, so these two lines pin the default
  // values themselves.
  EXPECT_EQ(scanner.negative_contrast, 1.5f);
  EXPECT_TRUE(scanner.negative_shadow_ramp);

  // The route is moved off `Print` first. Resetting the paper stock must restore the stock name
  // and leave the route at `ScanInverted`; resetting the negative conversion is what returns it to
  // `Print`.
  enlarger.route = fs::NegativeOutput::ScanInverted;
  s.modules.paper_stock = "kodak_2383";
  reset_module(ModuleId::PaperStock, s);
  EXPECT_EQ(s.modules.paper_stock, "kodak_supra_endura");
  EXPECT_EQ(enlarger.route, fs::NegativeOutput::ScanInverted);

  reset_module(ModuleId::NegativeConversion, s);
  EXPECT_EQ(enlarger.route, fs::NegativeOutput::Print);
}

// The modules outside looks still take a stored value merged over their current one.
TEST(ApplyModuleSettings, TheModulesOutsideLooksTakeAStoredValue) {
  DevelopState s = default_settings_snapshot();
  // `ca_red` is absent from the JSON below. It must still be 1.002 afterwards, which shows that
  // the merge goes down into the nested `demosaic` object instead of replacing it.
  s.modules.input.demosaic.ca_red = 1.002f;
  ASSERT_TRUE(apply_module_settings_json(ModuleId::Input, s, parsed(R"({"highlight_recovery": false,
                                                                         "demosaic": {"dcb_iterations": 3}})")));
  EXPECT_FALSE(s.modules.input.highlight_recovery);
  EXPECT_EQ(s.modules.input.demosaic.dcb_iterations, 3.0f);
  EXPECT_EQ(s.modules.input.demosaic.ca_red, 1.002f);

  // The export module spans two records, `export_params` and `behaviour`, each under its own key.
  ASSERT_TRUE(apply_module_settings_json(
      ModuleId::Export, s,
      parsed(R"({"params": {"jpeg_quality": 80}, "behaviour": {"export_overwrite": true}})")));
  EXPECT_EQ(s.modules.export_params.jpeg_quality, 80);
  EXPECT_EQ(s.modules.export_params.format, ExportParams{}.format);
  EXPECT_TRUE(s.modules.behaviour.export_overwrite);

  ASSERT_TRUE(apply_module_settings_json(ModuleId::LutExport, s, parsed(R"({"size": "Fine"})")));
  EXPECT_EQ(s.modules.lut_export.size, LutSize::Fine);

  ASSERT_TRUE(apply_module_settings_json(ModuleId::Interface, s, parsed(R"({"main_area_margin": 24})")));
  EXPECT_EQ(s.modules.viewing.main_area_margin, 24.0f);
  EXPECT_TRUE(s.modules.viewing.neutral_accent);

  ASSERT_TRUE(apply_module_settings_json(ModuleId::Performance, s, parsed(R"({"frame_meter": true})")));
  EXPECT_TRUE(s.modules.performance.frame_meter);

  // A failed read changes nothing.
  const InputParams before = s.modules.input;
  // The integer 3 is not taken as a truth value. The whole record is compared with the copy, so a
  // partial write would show too.
  const auto bad = apply_module_settings_json(ModuleId::Input, s, parsed(R"({"highlight_recovery": 3})"));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.message(), "invalid type: integer `3`, expected a boolean");
  EXPECT_EQ(s.modules.input, before);
  // A string is refused where an object is needed, and the quality of 80 applied earlier stays.
  EXPECT_FALSE(apply_module_settings_json(ModuleId::Export, s, parsed(R"("x")")));
  EXPECT_EQ(s.modules.export_params.jpeg_quality, 80);
}

TEST(ApplyModuleSettings, TheModulesWithoutSettingsTakeNullAndRefuseAnythingElse) {
  // The second entry is the end of the expected message. Even an empty object is refused, since
  // these modules accept only null.
  const std::pair<ModuleId, const char*> cases[] = {
      {ModuleId::Modules, "unit struct ModuleList"},
      {ModuleId::Debug, "unit struct Debug"},
      {ModuleId::About, "unit struct About"},
  };
  for (const auto& [id, record] : cases) {
    DevelopState s = default_settings_snapshot();
    EXPECT_TRUE(apply_module_settings_json(id, s, json::Value(nullptr))) << written_name(id);
    const auto refused = apply_module_settings_json(id, s, parsed("{}"));
    ASSERT_FALSE(refused) << written_name(id);
    EXPECT_EQ(refused.message(), std::string("invalid type: map, expected ") + record);
  }
}

// Every module takes back the value it just wrote, without a change.
TEST(ApplyModuleSettings, EveryModuleTakesBackItsOwnValue) {
  DevelopState s = default_settings_snapshot();
  // Values are set before the loop so that the write and read are not tried on defaults alone; for
  // instance, the cache count goes from 4 to 2.
  s.modules.input.still_gamut = Gamut::Rec709;
  s.modules.performance.cache_entries_per_stage = 2;
  s.modules.viewing.iso_border_percent = 5.0f;
  find_stage_settings<fs::ScannerSettings>(s.stages).negative_flare = 0.002f;
  // The bound comes from the list of names, so a new module is covered without an edit here. The
  // cast relies on module values running from 0 without gaps.
  for (std::size_t i = 0; i < variant_names<ModuleId>().size(); ++i) {
    const auto id = static_cast<ModuleId>(i);
    const json::Value before = module_settings_json(id, s);
    EXPECT_TRUE(apply_module_settings_json(id, s, before)) << written_name(id);
    EXPECT_EQ(json::write_compact(module_settings_json(id, s)), json::write_compact(before))
        << written_name(id);
  }
}

}  // namespace
}  // namespace tintaver::look
