// The preset thumbnails' queue and keys, and one render on their own worker.
#include "presets/preset_thumbs.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "film_simulation/stages/exposure/exposure_settings.hpp"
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
  std::uint64_t key(std::string_view stem) const {
    return PresetThumbs().job_for(state(), stem).value().second;
  }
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

// A worker of the test's own in the thumbnails' place. It answers each job with a grey
// picture of the job's input size, except a job at `failing_ev` of exposure, which it
// lets go of without a reply, as the pipeline worker does with a render that fails;
// `ended` counts the jobs it has let go of.
StartWorker worker_failing_at(float failing_ev, std::shared_ptr<std::atomic<int>> ended) {
  return [failing_ev, ended](worker::ReplySender replies, std::function<void()>) {
    auto [requests, receiver] = Channel<worker::WorkerRequest>::make();
    std::thread thread([failing_ev, ended, receiver = std::move(receiver),
                        replies = std::move(replies)]() mutable {
      while (auto message = receiver.receive()) {
        auto* render = std::get_if<worker::request::Render>(&*message);
        if (!render) return;  // Shutdown; nothing else is sent to it
        std::unique_ptr<render_core::RenderJob> job = std::move(render->job);
        message.reset();
        float ev = 0.0f;
        for (const auto& settings : *job->settings)
          if (const auto* e = settings->as<film_simulation::ExposureSettings>()) ev = e->input_ev;
        if (ev != failing_ev) {
          const auto width = std::uint32_t(job->input->width()), height = std::uint32_t(job->input->height());
          worker::RenderReply reply;
          reply.image =
              film_simulation::Rgba8{width, height, PictureBytes(std::size_t(width) * height * 4, 128)};
          reply.request_id = job->request_id;
          replies.send(std::move(reply));
        }
        job.reset();
        ended->fetch_add(1);
      }
    });
    return std::pair{std::move(requests), std::move(thread)};
  };
}

// One preset whose render fails is marked failed, and the presets after it still get
// their thumbnails; the failed one is not asked again while its key stays the same.
TEST(PresetThumbs, AFailedRenderIsMarkedAndTheNextOnesStillRender) {
  Scene s;
  s.presets = {entry("failing", PresetMode::Layered, R"({"exposure":{"input_ev":3}})"),
               entry("layered", PresetMode::Layered, R"({"grain":{}})"),
               entry("whole", PresetMode::WholeLook, R"({"grain":{}})")};
  raw_processing::PictureImage picture(8, 6, FrameSamples(8 * 6 * 3, 0.18f));
  RenderInputCache cache;
  s.source = input_frame_from_decoded(picture, Extent{0, 0, 8, 6}, cache);
  const auto ended = std::make_shared<std::atomic<int>>(0);
  PresetThumbs thumbs(worker_failing_at(3.0f, ended));
  const std::uint64_t digest = presets_digest(0, s.presets);
  thumbs.sync(1, digest, s.state());
  thumbs.update(s.state());  // the failing preset, first in the list, renders first
  ASSERT_TRUE(thumbs.busy());
  ASSERT_TRUE(testing::wait_until([&] { return ended->load() == 1; }));
  EXPECT_TRUE(thumbs.collect_finished().empty());
  EXPECT_TRUE(thumbs.has_failed("failing"));
  ASSERT_FALSE(thumbs.busy());

  testing::RecordingSink sink;
  std::size_t stored = 0;
  // One frame of the window each poll.
  ASSERT_TRUE(testing::wait_until([&] {
    for (auto& done : thumbs.collect_finished()) {
      thumbs.store_thumbnail(done.stem, sink.upload("preset-thumbs", done.picture), done.key);
      ++stored;
    }
    if (stored >= 2) return true;
    thumbs.sync(1, digest, s.state());
    thumbs.update(s.state());
    return false;
  }));
  EXPECT_EQ(ended->load(), 3);
  EXPECT_TRUE(thumbs.thumbs().contains("layered"));
  EXPECT_TRUE(thumbs.thumbs().contains("whole"));
  EXPECT_FALSE(thumbs.thumbs().contains("failing"));
  // A new list of presets with the same keys asks for nothing again.
  thumbs.sync(1, digest + 1, s.state());
  EXPECT_TRUE(thumbs.pending().empty());
  EXPECT_TRUE(thumbs.has_failed("failing"));
}

}  // namespace
}  // namespace tintaver::presets
