// The preset thumbnails' queue and keys, and one render on their own worker.
#include "presets/preset_thumbs.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "film_simulation/stages/exposure_settings.hpp"
#include "support/recording_sink.hpp"
#include "support/wait.hpp"

namespace tintaver::presets {
namespace {

PresetEntry entry(std::string stem, PresetMode mode, std::string_view look_text) {
  Preset p;
  p.name = stem;
  p.mode = mode;
  p.modules = *look::read_look(look_text);
  return PresetEntry{std::move(stem), std::move(p)};
}

struct Scene {
  look::DevelopState current = look::default_settings_snapshot();
  std::vector<PresetEntry> presets{entry("layered", PresetMode::Layered, R"({"grain":{}})"),
                                   entry("whole", PresetMode::WholeLook, R"({"grain":{}})"),
                                   entry("twin", PresetMode::WholeLook, R"({"grain":{}})")};
  std::optional<RenderInput> source;

  ThumbState state() const {
    return ThumbState{current, presets, source ? &*source : nullptr, nullptr, nullptr, {}, nullptr};
  }
  std::uint64_t key(std::string_view stem) const { return PresetThumbs().job_for(state(), stem).value().second; }
};

TEST(PresetThumbs, KeysFollowWhatEachPresetLeavesOfTheCurrentSettings) {
  Scene s;
  const std::uint64_t layered = s.key("layered"), whole = s.key("whole");
  EXPECT_EQ(whole, s.key("twin"));
  EXPECT_FALSE(PresetThumbs().job_for(s.state(), "gone"));
  // Exposure is a look module neither preset carries: the whole look resets it.
  look::find_stage_settings<film_simulation::ExposureSettings>(s.current.stages).input_ev += 1.0f;
  EXPECT_NE(s.key("layered"), layered);
  EXPECT_EQ(s.key("whole"), whole);
}

// A whole look without a white balance restores the picture's as-shot one, as applying
// it does, so a tungsten picture's tile is as neutral as the applied result; a layered
// preset keeps the current balance.
TEST(PresetThumbs, WholeLookTileKeepsThePicturesAsShotBalance) {
  Scene s;
  const look::WhiteBalanceParams shot{2950.0f, 4.0f, 1.1f, 1.0f, 0.9f};
  s.current.modules.white_balance = look::WhiteBalanceParams{3400.0f, 0.0f, 1.0f, 1.0f, 1.0f};
  EXPECT_EQ(preset_thumbnail_settings(s.current, s.presets[1].preset, shot).modules.white_balance, shot);
  EXPECT_EQ(preset_thumbnail_settings(s.current, s.presets[0].preset, shot).modules.white_balance,
            s.current.modules.white_balance);
  ThumbState state = s.state();
  const std::uint64_t reset = PresetThumbs().job_for(state, "whole")->second;
  state.as_shot = shot;
  EXPECT_NE(PresetThumbs().job_for(state, "whole")->second, reset);
}

TEST(PresetThumbs, QueueWaitsForAPictureAndDropsVanishedPresets) {
  Scene s;
  PresetThumbs thumbs;
  thumbs.sync(1, presets_digest(0, s.presets), s.state());
  ASSERT_EQ(thumbs.pending().size(), 3u);
  thumbs.update(s.state());
  EXPECT_EQ(thumbs.pending().size(), 3u);
  EXPECT_FALSE(thumbs.has_worker());

  s.presets.erase(s.presets.begin());
  thumbs.update(s.state());
  EXPECT_EQ(thumbs.pending().size(), 2u);
  EXPECT_FALSE(thumbs.busy());
}

TEST(PresetThumbs, RendersOneAtATimeAndStoresByStem) {
  Scene s;
  raw_processing::PictureImage picture(8, 6, FrameSamples(8 * 6 * 3, 0.18f));
  RenderInputCache cache;
  s.source = input_frame_from_decoded(picture, Extent{0, 0, 8, 6}, cache);
  s.presets.resize(2);
  PresetThumbs thumbs;
  testing::RecordingSink sink;
  std::size_t stored = 0;
  // One frame of the window each poll.
  testing::wait_until([&] {
    for (auto& done : thumbs.collect_finished()) {
      thumbs.store_thumbnail(done.stem, sink.upload("preset-thumbs", done.picture), done.key);
      ++stored;
    }
    if (stored >= 2) return true;
    thumbs.sync(1, presets_digest(0, s.presets), s.state());
    thumbs.update(s.state());
    EXPECT_LE(thumbs.pending().size() + (thumbs.busy() ? 1 : 0), 2u);
    return false;
  });
  ASSERT_EQ(thumbs.thumbs().size(), 2u);
  EXPECT_EQ(sink.uploads[0]->picture.width, 8u);
  EXPECT_TRUE(thumbs.has_worker());
  thumbs.reset();
  EXPECT_FALSE(thumbs.has_worker());
  EXPECT_TRUE(thumbs.thumbs().empty());
}

}  // namespace
}  // namespace tintaver::presets
