// The undo history: one entry per change of the look key, 200 deep, redo emptied by a
// new record, and a restored look that leaves the user's preferences alone.
#include "app/look_history.hpp"

#include <gtest/gtest.h>

#include "film_simulation/stages/exposure/exposure_settings.hpp"

namespace tintaver::app {
namespace {

using film_simulation::ExposureSettings;

struct Look {
  look::DevelopState state = look::default_settings_snapshot();
  float& ev() { return look::find_stage_settings<ExposureSettings>(state.stages).input_ev; }
  std::uint64_t key() const { return look::look_digest(state.modules, state.stages); }
};

TEST(LookHistory, StepsBackAndForthAndForgetsRedoOnARecord) {
  Look l;
  LookHistory h;
  h.reset(HistorySnapshot(l.state.modules, l.state.stages, l.state.crop, l.key()));
  EXPECT_FALSE(h.undo());
  h.record(l.state.modules, l.state.stages, l.state.crop, l.key());  // same key: nothing
  EXPECT_FALSE(h.can_undo());
  l.ev() = 1.0f;
  h.record(l.state.modules, l.state.stages, l.state.crop, l.key());
  l.ev() = 2.0f;
  h.record(l.state.modules, l.state.stages, l.state.crop, l.key());

  auto back = h.undo();
  ASSERT_TRUE(back);
  EXPECT_EQ(look::find_stage_settings<ExposureSettings>(back->stages).input_ev, 1.0f);
  EXPECT_TRUE(h.can_redo());
  auto forward = h.redo();
  ASSERT_TRUE(forward);
  EXPECT_EQ(look::find_stage_settings<ExposureSettings>(forward->stages).input_ev, 2.0f);

  h.undo();
  l.ev() = 3.0f;
  h.record(l.state.modules, l.state.stages, l.state.crop, l.key());
  EXPECT_FALSE(h.can_redo());
}

TEST(LookHistory, GoesBackAtMost200Looks) {
  Look l;
  LookHistory h;
  h.reset(HistorySnapshot(l.state.modules, l.state.stages, l.state.crop, l.key()));
  for (int i = 1; i <= 201; ++i) {
    l.ev() = float(i) / 100.0f;
    h.record(l.state.modules, l.state.stages, l.state.crop, l.key());
  }
  int steps = 0;
  std::optional<HistorySnapshot> last;
  while (auto s = h.undo()) {
    last = std::move(s);
    ++steps;
  }
  EXPECT_EQ(steps, 200);
  EXPECT_FLOAT_EQ(look::find_stage_settings<ExposureSettings>(last->stages).input_ev, 0.01f);
}

// Every kind of develop value a step records comes back with the step: the look's own
// and the preferences shown beside it (the export format, the overwrite choice, the
// fade, a draft tier, the viewing preferences), the crop's rectangle and its ratio.
TEST(LookHistory, RestoringALookReplacesTheDevelopValuesWhole) {
  struct Case {
    const char* name;
    void (*change)(look::DevelopState&);
  };
  const Case cases[] = {
      {"white balance", [](look::DevelopState& s) { s.modules.white_balance.temperature_k = 3200.0f; }},
      {"export format",
       [](look::DevelopState& s) { s.modules.export_params.format = look::ExportFormat::Jpeg; }},
      {"jpeg quality", [](look::DevelopState& s) { s.modules.export_params.jpeg_quality = 70; }},
      {"overwrite",
       [](look::DevelopState& s) {
         s.modules.behaviour.export_overwrite = !s.modules.behaviour.export_overwrite;
       }},
      {"draft tier",
       [](look::DevelopState& s) {
         s.modules.performance.preview_resolution = look::ResolutionMode::Quarter;
       }},
      {"frame meter",
       [](look::DevelopState& s) { s.modules.performance.frame_meter = !s.modules.performance.frame_meter; }},
      {"fade", [](look::DevelopState& s) { s.modules.viewing.fade = look::Fade::Instant; }},
      {"nearest zoom",
       [](look::DevelopState& s) { s.modules.viewing.zoom_nearest = !s.modules.viewing.zoom_nearest; }},
      {"crop ratio and rectangle",
       [](look::DevelopState& s) {
         s.crop.ratio.aspect_preset = look::AspectRatioPreset::Ratio4x3;
         s.modules.crop_enabled = true;
         s.modules.crop_rect = {0.1f, 0.2f, 0.6f, 0.45f};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Look l;
    const HistorySnapshot before(l.state.modules, l.state.stages, l.state.crop, l.key());
    l.ev() = 1.5f;
    c.change(l.state);
    ASSERT_NE(l.key(), before.key);
    restore_look(l.state, before);
    EXPECT_EQ(l.ev(), 0.0f);
    EXPECT_TRUE(l.state.modules == before.modules);
    EXPECT_EQ(l.state.crop.ratio, before.crop.ratio);
    EXPECT_EQ(l.key(), before.key);
  }
}

}  // namespace
}  // namespace tintaver::app
