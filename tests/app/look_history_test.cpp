// The undo history: one entry per change of the look key, 200 deep, redo emptied by a
// new record, and a restored look that leaves the user's preferences alone.
#include <gtest/gtest.h>

#include "app/look_history.hpp"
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
  h.reset(HistorySnapshot(l.state.modules, l.state.stages, l.key()));
  EXPECT_FALSE(h.undo());
  h.record(l.state.modules, l.state.stages, l.key());  // same key: nothing
  EXPECT_FALSE(h.can_undo());
  l.ev() = 1.0f;
  h.record(l.state.modules, l.state.stages, l.key());
  l.ev() = 2.0f;
  h.record(l.state.modules, l.state.stages, l.key());

  auto back = h.undo();
  ASSERT_TRUE(back);
  EXPECT_EQ(look::find_stage_settings<ExposureSettings>(back->stages).input_ev, 1.0f);
  EXPECT_TRUE(h.can_redo());
  auto forward = h.redo();
  ASSERT_TRUE(forward);
  EXPECT_EQ(look::find_stage_settings<ExposureSettings>(forward->stages).input_ev, 2.0f);

  h.undo();
  l.ev() = 3.0f;
  h.record(l.state.modules, l.state.stages, l.key());
  EXPECT_FALSE(h.can_redo());
}

TEST(LookHistory, GoesBackAtMost200Looks) {
  Look l;
  LookHistory h;
  h.reset(HistorySnapshot(l.state.modules, l.state.stages, l.key()));
  for (int i = 1; i <= 201; ++i) {
    l.ev() = float(i) / 100.0f;
    h.record(l.state.modules, l.state.stages, l.key());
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

TEST(LookHistory, RestoringALookKeepsThePreferences) {
  Look l;
  const HistorySnapshot before(l.state.modules, l.state.stages, l.key());
  l.ev() = 1.5f;
  l.state.modules.white_balance.temperature_k = 3200.0f;
  l.state.modules.viewing.zoom_nearest = true;
  l.state.modules.performance.frame_meter = true;
  l.state.modules.behaviour.export_overwrite = true;
  l.state.modules.export_params.jpeg_quality = 70;
  restore_look(l.state, before);
  EXPECT_EQ(l.ev(), 0.0f);
  EXPECT_EQ(l.state.modules.white_balance.temperature_k, before.modules.white_balance.temperature_k);
  EXPECT_TRUE(l.state.modules.viewing.zoom_nearest);
  EXPECT_TRUE(l.state.modules.performance.frame_meter);
  EXPECT_TRUE(l.state.modules.behaviour.export_overwrite);
  EXPECT_EQ(l.state.modules.export_params.jpeg_quality, 70);
}

}  // namespace
}  // namespace tintaver::app
