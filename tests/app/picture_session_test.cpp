#include "app/picture_session.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "app/panel_facts.hpp"
#include "support/paths.hpp"
#include "support/raw_fixtures.hpp"

namespace tintaver::app {
namespace {

// A host that counts the session's turns.
struct RecordingHost : SessionHost {
  look::DevelopState look = look::default_settings_snapshot();
  std::vector<std::filesystem::path> opened;
  int begun = 0, read = 0, loaded = 0, failed = 0;
  const look::DevelopState& session_look() const override { return look; }
  void picture_opening(const std::filesystem::path& path) override { opened.push_back(path); }
  bool look_waits_for_entry() const override { return false; }
  void picture_read(const raw_processing::DecodedPicture&, bool) override { ++read; }
  void load_begins() override { ++begun; }
  void picture_loaded(bool) override { ++loaded; }
  void picture_failed() override { ++failed; }
};

// Drains the session's events as the frame does until the load ends (the deadline only
// keeps a broken reader from hanging the suite).
void drain_until_loaded(PictureSession& session, RecordingHost& host) {
  Window window(nullptr, 1.0f);
  ProgressToast toast;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (session.loading() && std::chrono::steady_clock::now() < deadline) {
    session.drain(window, toast, host);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// The load's steps as the headers show them: reading and decoding move the first
// step, the develop steps report their own fractions until downscaling or the end.
TEST(PictureSessionTest, TheLoadsStepsFollowItsEvents) {
  namespace ev = raw_processing::event;
  struct Step {
    raw_processing::LoadEvent event;
    float step;
    std::optional<float> denoise, sharpen;
  };
  const std::vector<Step> steps{
      {ev::Reading{}, 0.0f, std::nullopt, std::nullopt},
      {ev::Decoding{}, 0.5f, std::nullopt, std::nullopt},
      {ev::ChromaDenoise{0.25f}, 1.0f, 0.25f, std::nullopt},
      {ev::CaptureSharpen{0.5f}, 1.0f, 0.25f, 0.5f},
      {ev::Downscaling{}, 0.9f, std::nullopt, std::nullopt},
      {ev::ChromaDenoise{1.0f}, 1.0f, 1.0f, std::nullopt},
      {ev::Failed{"x"}, 1.0f, std::nullopt, std::nullopt},
      {ev::CaptureSharpen{0.75f}, 1.0f, std::nullopt, 0.75f},
      {ev::Reading{}, 0.0f, std::nullopt, std::nullopt},
  };
  LoadSteps now;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    follow_load_steps(now, steps[i].event);
    EXPECT_EQ(now.step, steps[i].step) << i;
    EXPECT_EQ(now.denoise, steps[i].denoise) << i;
    EXPECT_EQ(now.sharpen, steps[i].sharpen) << i;
  }
}

// A file that does not open ends the load with its failure card: nothing is developed,
// the window is told once, and the reload that asked for it is over.
TEST(PictureSessionTest, AFileThatDoesNotOpenEndsTheLoadWithItsFailure) {
  const std::filesystem::path folder =
      std::filesystem::path(::testing::TempDir()) / "picture_session_missing";
  const std::filesystem::path path = folder / "missing.dng";
  PictureSession session;
  RecordingHost host;
  session.reload() = {true, true, true};
  session.open(path, host);
  EXPECT_TRUE(session.loading());
  EXPECT_EQ(session.status_text(), std::optional<std::string>("Reading file..."));
  EXPECT_EQ(host.opened, std::vector<std::filesystem::path>{path});
  EXPECT_EQ(session.dialog_folder(), std::optional<std::filesystem::path>(folder));
  drain_until_loaded(session, host);
  ASSERT_FALSE(session.loading());
  ASSERT_TRUE(session.failure().has_value());
  EXPECT_FALSE(session.failure()->empty());
  EXPECT_FALSE(session.picture().has_value());
  EXPECT_FALSE(session.status_text().has_value());
  EXPECT_EQ(session.path(), std::optional<std::filesystem::path>(path));
  EXPECT_EQ(host.begun, 1);
  EXPECT_EQ(host.read, 0);
  EXPECT_EQ(host.loaded, 0);
  EXPECT_EQ(host.failed, 1);
  const ReloadFlags& reload = session.reload();
  EXPECT_FALSE(reload.keep_look || reload.keep_view || reload.pending);
  session.dismiss_failure();
  EXPECT_FALSE(session.failure().has_value());
}

// While the next picture loads, the session already names it (the Info card shows its
// name), and the card gets none of the facts of the picture still in hand: the camera
// raw's body and size do not stand beside the still's name. A still states no facts;
// the raw opened again has its own once it has loaded.
TEST(PictureSessionTest, TheInfoCardShowsNoFactsOfThePictureBeforeWhileTheNextLoads) {
  PictureSession session;
  RecordingHost host;
  const std::filesystem::path raw = testing::camera_raw_file();
  const std::filesystem::path still = std::filesystem::path(testing::kSourceDir) / "samples" / "chart.png";
  const auto loaded = [&](const std::filesystem::path& path) {
    session.open(path, host);
    drain_until_loaded(session, host);
    ASSERT_TRUE(session.named_picture()) << path;
    EXPECT_EQ(session.named_picture(), &*session.picture());
  };
  loaded(raw);
  if (HasFatalFailure()) return;
  const std::optional<sidebar::left::PictureFacts> camera = info_card_facts(session.named_picture());
  ASSERT_TRUE(camera);
  EXPECT_EQ(camera->model, "EOS D30");
  EXPECT_EQ(camera->width, 2176u);

  session.open(still, host);
  ASSERT_TRUE(session.loading());
  ASSERT_TRUE(session.picture()) << "the raw is still in hand";
  EXPECT_EQ(session.named_picture(), nullptr);
  EXPECT_FALSE(info_card_facts(session.named_picture())) << "no facts of the raw beside the still's name";
  drain_until_loaded(session, host);
  ASSERT_TRUE(session.named_picture());
  EXPECT_FALSE(info_card_facts(session.named_picture())) << "a still states none";

  loaded(raw);
  const std::optional<sidebar::left::PictureFacts> again = info_card_facts(session.named_picture());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->model, "EOS D30");
  EXPECT_EQ(host.loaded, 3);
}

}  // namespace
}  // namespace tintaver::app
