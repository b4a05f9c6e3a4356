/*
 * Pins what two 64-bit keys over a develop state react to. look_digest must change with each edit
 * tried here and return to its first value once a value is put back, while mask_settings_key must
 * ignore the Selective and Colorize bands yet follow white balance and grain. Both are computed
 * from the module values together with the stage records, which the tests reach by trying as_mut
 * for the wanted type on each record.
 */
#include "look/develop_state.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "film_simulation/stages/colorize/colorize_settings.hpp"
#include "film_simulation/stages/grain/grain_stage.hpp"
#include "film_simulation/stages/selective/selective_settings.hpp"

namespace tintaver::look {
namespace {

TEST(LookDigest, FollowsEveryValueAndSettingAndComesBackWithThem) {
  const DevelopState a = default_settings_snapshot(), b = default_settings_snapshot();
  const std::uint64_t start = look_digest(a.modules, a.stages);
  // Two separately built snapshots must agree, so the digest may depend on values only, not on
  // where the stage records live.
  EXPECT_EQ(look_digest(b.modules, b.stages), start);

  DevelopState look = default_settings_snapshot();
  look.modules.white_balance.tint = 17.0f;
  EXPECT_NE(look_digest(look.modules, look.stages), start);
  // 16 is the default tint, so this undoes the edit and the first digest must come back.
  look.modules.white_balance.tint = 16.0f;
  EXPECT_EQ(look_digest(look.modules, look.stages), start);

  // The members are hashed in a fixed order: exchanged stock ids give another key.
  std::swap(look.modules.film_stock, look.modules.paper_stock);
  EXPECT_NE(look_digest(look.modules, look.stages), start);
  std::swap(look.modules.film_stock, look.modules.paper_stock);

  // One member of every group of the values, and a stage setting.
  const std::function<void(ModuleState&)> edits[] = {
      [](ModuleState& m) { m.viewing.zoom_nearest = !m.viewing.zoom_nearest; },
      [](ModuleState& m) { m.denoise.enabled = !m.denoise.enabled; },
      [](ModuleState& m) { m.capture_sharpen.radius += 0.25f; },
      [](ModuleState& m) { m.performance.gpu = !m.performance.gpu; },
      [](ModuleState& m) { m.input.demosaic.dcb_enhance = !m.input.demosaic.dcb_enhance; },
      [](ModuleState& m) { m.export_params.jpeg_quality = 50; },
      [](ModuleState& m) { m.white_balance.blue = 1.5f; },
      [](ModuleState& m) { m.lut_export.size = LutSize::Coarse; },
      [](ModuleState& m) { m.behaviour.export_overwrite = !m.behaviour.export_overwrite; },
      [](ModuleState& m) { m.crop_enabled = !m.crop_enabled; },
  };
  // Each edit works on a fresh copy, so no edit can hide or cancel another. The stocks were
  // swapped back beforehand; otherwise each digest would differ from the start for that reason
  // alone.
  for (std::size_t i = 0; i < std::size(edits); ++i) {
    ModuleState changed = look.modules;
    edits[i](changed);
    EXPECT_NE(look_digest(changed, look.stages), start) << "edit " << i;
  }
  // This changes the records of the state itself, so it comes after the loop that still needs them
  // untouched.
  for (auto& s : look.stages)
    if (auto* grain = s->as_mut<film_simulation::GrainSettings>()) grain->enable_grain = !grain->enable_grain;
  EXPECT_NE(look_digest(look.modules, look.stages), start);
}

TEST(MaskSettingsKey, BandEditsKeepItEverythingElseChangesIt) {
  DevelopState look = default_settings_snapshot();
  const std::uint64_t start = mask_settings_key(look.modules, look.stages);
  const std::uint64_t look_start = look_digest(look.modules, look.stages);
  for (auto& s : look.stages) {
    if (auto* sel = s->as_mut<film_simulation::SelectiveSettings>()) {
      sel->enabled = true;
      sel->bands.emplace_back();
    }
    if (auto* col = s->as_mut<film_simulation::ColorizeSettings>()) col->bands.emplace_back();
  }
  // Shows that the band edits really took effect; without it, the unchanged mask key below could
  // pass on a state nobody had edited.
  EXPECT_NE(look_digest(look.modules, look.stages), look_start);
  EXPECT_EQ(mask_settings_key(look.modules, look.stages), start) << "the bands do not make the sample stale";
  look.modules.white_balance.tint += 5.0f;
  EXPECT_NE(mask_settings_key(look.modules, look.stages), start);
  // 16 to 21 and back is exact in float, so the tint is at its start again and the last check sees
  // the grain change alone.
  look.modules.white_balance.tint -= 5.0f;
  for (auto& s : look.stages)
    if (auto* grain = s->as_mut<film_simulation::GrainSettings>()) grain->enable_grain = !grain->enable_grain;
  EXPECT_NE(mask_settings_key(look.modules, look.stages), start);
}

}  // namespace
}  // namespace tintaver::look
