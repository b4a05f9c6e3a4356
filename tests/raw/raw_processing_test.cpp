#include "raw/raw_processing.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <thread>
#include <variant>

#include "support/raw_fixtures.hpp"

namespace tintaver {
namespace {

using namespace raw_processing;

std::vector<LoadEvent> drain(Channel<LoadEvent>::Receiver& r) {
  std::vector<LoadEvent> out;
  while (auto e = r.try_receive()) out.push_back(std::move(*e));
  return out;
}

template <typename T>
int count(const std::vector<LoadEvent>& events) {
  int n = 0;
  for (const auto& e : events) n += std::holds_alternative<T>(e) ? 1 : 0;
  return n;
}

// A plain DNG of the size, written as "shot.dng" in a scratch folder of its own.
std::filesystem::path small_dng(const char* folder, std::uint32_t width, std::uint32_t height) {
  const auto path = testing::scratch_dir(folder) / "shot.dng";
  testing::DngSpec spec;
  spec.width = width;
  spec.height = height;
  testing::write_dng(path, spec);
  return path;
}

// A 64 x 64 DNG written in a scratch folder of its own and read back.
auto small_decoded_dng(const char* folder) {
  return read_picture(small_dng(folder, 64, 64), LoadOptions{}, std::nullopt);
}

TEST(RawProcessing, MixedCaseStillsAreStillsAndMisnamedFilesFailClearly) {
  const auto dir = testing::scratch_dir("paths");
  testing::write_png(dir / "photo.Jpg", 4, 2, 8, 3, std::vector<std::uint16_t>(24, 128));
  LoadOptions options;
  options.still_space = {look::Gamut::Rec709, look::InputGamma::DaVinciIntermediate};
  auto still = read_picture(dir / "photo.Jpg", options, std::nullopt);
  ASSERT_TRUE(still) << still.message();
  EXPECT_EQ((*still)->mosaic_code, 255);
  EXPECT_FALSE((*still)->facts);
  EXPECT_FALSE((*still)->as_shot_gains);
  EXPECT_FALSE((*still)->graded_preview());
  testing::write_png(dir / "fake.dng", 4, 2, 8, 3, std::vector<std::uint16_t>(24, 128));
  auto fake = read_picture(dir / "fake.dng", options, std::nullopt);
  ASSERT_FALSE(fake);
  EXPECT_EQ(fake.message().rfind("Failed to process RAW file '" + (dir / "fake.dng").string() + "': ", 0), 0u)
      << fake.message();
  testing::write_dng(dir / "mosaic.jpg", testing::DngSpec{});
  auto misnamed = read_picture(dir / "mosaic.jpg", options, std::nullopt);
  ASSERT_FALSE(misnamed);
  EXPECT_EQ(misnamed.message().rfind("Failed to read image '", 0), 0u) << misnamed.message();
  auto missing = read_picture(dir / "none.nef", options, std::nullopt);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.message(), "Failed to read file '" + (dir / "none.nef").string() +
                                   "': No such file or directory (os error 2)");
}

// A raw picture carries the shot's facts as its file states them, read beside its
// decode, on the host route and on LibRaw's alike.
TEST(RawProcessing, ARawPictureCarriesItsShotsFacts) {
  const auto shot = small_dng("facts", 64, 48);
  const auto stated = librawload::libraw_shot_facts(shot);
  ASSERT_TRUE(stated);
  EXPECT_EQ(stated->width, 64);
  for (const auto algorithm : {look::Demosaic::Auto, look::Demosaic::Vng}) {
    LoadOptions options;
    options.demosaic.algorithm = algorithm;
    auto decoded = read_picture(shot, options, std::nullopt);
    ASSERT_TRUE(decoded) << decoded.message();
    ASSERT_TRUE((*decoded)->facts);
    EXPECT_EQ((*decoded)->facts->make, stated->make);
    EXPECT_EQ((*decoded)->facts->model, stated->model);
    EXPECT_EQ((*decoded)->facts->width, stated->width);
    EXPECT_EQ((*decoded)->facts->height, stated->height);
  }
}

TEST(RawProcessing, RawFilesDevelopToTheWorkingResolution) {
  const auto dir = testing::scratch_dir("develop");
  testing::DngSpec spec;
  spec.width = 64;
  spec.height = 48;
  spec.fill = 4095;  // blown everywhere: recovery lifts samples above 1
  testing::write_dng(dir / "shot.dng", spec);
  struct Case {
    look::ResolutionMode mode;
    std::uint32_t divisor, width;
    int downscaling;
  };
  for (const Case& c :
       {Case{look::ResolutionMode::Full, 1, 64, 0}, Case{look::ResolutionMode::Half, 2, 32, 0},
        Case{look::ResolutionMode::Quarter, 2, 16, 1}}) {
    LoadOptions options;
    options.resolution_mode = c.mode;
    options.highlights = gpu::HighlightHandling::Blend;
    auto [sender, receiver] = Channel<LoadEvent>::make();
    auto loaded = load_picture(dir / "shot.dng", options, {}, sender);
    ASSERT_TRUE(loaded) << loaded.message();
    EXPECT_EQ(loaded->decoded->scale_divisor, c.divisor);
    EXPECT_EQ(loaded->image->width(), c.width);
    const auto events = drain(receiver);
    EXPECT_EQ(count<event::Downscaling>(events), c.downscaling);
    EXPECT_EQ(count<event::Loaded>(events), 1);
    EXPECT_TRUE(std::holds_alternative<event::Reading>(events.front()));
    float top = 0;
    for (float v : loaded->image->host()) top = std::max(top, v);
    if (c.downscaling) {
      EXPECT_LE(top, 1.0f);  // the reduction clamps
    } else {
      EXPECT_GT(top, 1.0f);  // recovery keeps the headroom
    }
  }
  // A Fuji file by its extension is decoded at full size even for a quarter view.
  std::filesystem::copy_file(dir / "shot.dng", dir / "shot.RAF");
  LoadOptions quarter;
  quarter.resolution_mode = look::ResolutionMode::Quarter;
  auto fuji = read_picture(dir / "shot.RAF", quarter, std::nullopt);
  ASSERT_TRUE(fuji) << fuji.message();
  EXPECT_TRUE((*fuji)->is_fuji_raw);
  EXPECT_EQ((*fuji)->scale_divisor, 1u);
  // A name that merely ends in the letters is no Fuji file.
  std::filesystem::copy_file(dir / "shot.dng", dir / "shot.xraf");
  auto other = read_picture(dir / "shot.xraf", quarter, std::nullopt);
  ASSERT_TRUE(other) << other.message();
  EXPECT_FALSE((*other)->is_fuji_raw);
  EXPECT_EQ((*other)->scale_divisor, 2u);
}

TEST(RawProcessing, UnchangedDenoiseIsReusedWithoutEvents) {
  auto decoded = small_decoded_dng("redevelop");
  ASSERT_TRUE(decoded) << decoded.message();
  DevelopParams params;
  params.denoise.enabled = true;
  const auto first = develop_raw(*decoded, params, look::ResolutionMode::Full, std::nullopt, std::nullopt);
  ASSERT_TRUE(first.denoise.picture);
  EXPECT_TRUE(first.denoise_ms);
  params.sharpen.enabled = true;
  params.sharpen.contrast = 10.0f;
  auto [sender, receiver] = Channel<LoadEvent>::make();
  const auto second = develop_raw(*decoded, params, look::ResolutionMode::Full, first.denoise, sender);
  const auto events = drain(receiver);
  EXPECT_EQ(count<event::ChromaDenoise>(events), 0);
  EXPECT_GT(count<event::CaptureSharpen>(events), 0);
  EXPECT_EQ(second.denoise.picture, first.denoise.picture);
  EXPECT_FALSE(second.denoise_ms);
}

TEST(RawProcessing, MeteringAndResolutionChanges) {
  PictureImage wide(300, 100, FrameSamples(300 * 100 * 3, 0.5f));
  const auto m = wide.metering();
  EXPECT_EQ(m->width, 255u);
  EXPECT_EQ(m->height, 85u);
  PictureImage square(256, 256, FrameSamples(256 * 256 * 3, 1.7f));
  EXPECT_TRUE(std::ranges::equal(square.metering()->samples, square.host()));  // copied with values above 1
  const auto same = frame_at_resolution(wide, look::ResolutionMode::Quarter, look::ResolutionMode::Full);
  EXPECT_EQ(same->width(), 300u);
  EXPECT_EQ(same->metering(), m);
  const auto coarser = frame_at_resolution(wide, look::ResolutionMode::Half, look::ResolutionMode::Eighth);
  EXPECT_EQ(coarser->width(), 75u);
  EXPECT_EQ(coarser->height(), 25u);
}

TEST(RawProcessing, ReadThreadReportsTheFailureSentence) {
  auto [sender, receiver] = Channel<LoadEvent>::make();
  const auto path = testing::scratch_dir("thread") / "gone.cr2";
  picture_read_thread(path, LoadOptions{}, sender);
  const auto events = drain(receiver);
  ASSERT_FALSE(events.empty());
  const auto* failed = std::get_if<event::Failed>(&events.back());
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->message.rfind("Failed to read file '", 0), 0u);
}

// The window's load is read and develop apart, so that the develop can wait for the
// picture's own look: the read reports the decoded picture and develops nothing, and
// developing that picture gives, sample for sample, what one load_picture gives.
TEST(RawProcessing, AReadPictureDevelopsAsALoadDoes) {
  const auto shot = small_dng("read-then-develop", 64, 64);
  LoadOptions half;
  half.resolution_mode = look::ResolutionMode::Half;
  auto [read_sender, read_events] = Channel<LoadEvent>::make();
  picture_read_thread(shot, half, std::move(read_sender));
  std::vector<LoadEvent> events;
  while (auto e = read_events.receive()) events.push_back(std::move(*e));
  ASSERT_FALSE(events.empty());
  const auto* read = std::get_if<event::Decoded>(&events.back());
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(count<event::ChromaDenoise>(events) + count<event::CaptureSharpen>(events) +
                count<event::Loaded>(events),
            0);

  DevelopParams params;
  params.denoise.enabled = true;
  params.sharpen.enabled = true;
  params.sharpen.contrast = 10.0f;
  auto [sender, receiver] = Channel<LoadEvent>::make();
  develop_thread(std::move(sender), read->decoded, params, look::ResolutionMode::Half, std::nullopt,
                 std::make_shared<std::atomic<bool>>(false));
  const auto developed = drain(receiver);
  EXPECT_GT(count<event::ChromaDenoise>(developed), 0);
  EXPECT_GT(count<event::CaptureSharpen>(developed), 0);
  ASSERT_FALSE(developed.empty());
  const auto* loaded = std::get_if<event::Loaded>(&developed.back());
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->picture.decoded, read->decoded);
  const auto whole = load_picture(shot, half, params, std::nullopt);
  ASSERT_TRUE(whole) << whole.message();
  ASSERT_EQ(loaded->picture.image->width(), whole->image->width());
  ASSERT_EQ(loaded->picture.image->height(), whole->image->height());
  EXPECT_TRUE(std::ranges::equal(loaded->picture.image->host(), whole->image->host()));
}

TEST(RawProcessing, ALoadWhoseReceiverIsGoneDropsItsEventsAndStillLoads) {
  const auto shot = small_dng("gone-receiver", 32, 32);
  ProgressSender sender;
  {
    auto [s, r] = Channel<LoadEvent>::make();
    sender = s;
  }
  auto loaded = load_picture(shot, LoadOptions{}, DevelopParams{}, sender);
  ASSERT_TRUE(loaded) << loaded.message();
  EXPECT_GT(loaded->image->width(), 0u);
  EXPECT_FALSE(sender->send(event::Reading{}));  // the channel takes nothing more for nobody
  report_progress(std::nullopt, event::Reading{});
}

// A re-develop whose cancel is raised while it denoises stops before the next pass:
// no sharpening, no downscale and no picture is sent, and its channel ends. The
// denoise is held at the picture's noise model, which another thread is computing,
// until the cancel is raised.
TEST(RawProcessing, ACancelledRedevelopStopsBetweenPassesAndSendsNoPicture) {
  auto decoded = small_decoded_dng("redevelop-cancel");
  ASSERT_TRUE(decoded) << decoded.message();
  std::promise<void> entered, release;
  std::thread holder([&, cell = &(*decoded)->noise_model] {
    cell->get_or_make([&] {
      entered.set_value();
      release.get_future().wait();
      return chroma_denoise::kFallbackModel;
    });
  });
  entered.get_future().wait();
  DevelopParams params;
  params.denoise.enabled = true;
  params.sharpen.enabled = true;
  params.sharpen.contrast = 10.0f;
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  auto [sender, receiver] = Channel<LoadEvent>::make();
  // The run holds the only sender, so the channel ends with it.
  std::thread run(develop_thread, ProgressSender(std::move(sender)), *decoded, params,
                  look::ResolutionMode::Eighth, std::nullopt, cancel);
  const std::optional<LoadEvent> first = receiver.receive();
  ASSERT_TRUE(first);
  EXPECT_TRUE(std::holds_alternative<event::ChromaDenoise>(*first));
  cancel->store(true);
  release.set_value();
  holder.join();
  run.join();
  std::vector<LoadEvent> events{*first};
  while (auto e = receiver.receive()) events.push_back(std::move(*e));
  EXPECT_EQ(count<event::CaptureSharpen>(events), 0);
  EXPECT_EQ(count<event::Downscaling>(events), 0);
  EXPECT_EQ(count<event::Loaded>(events), 0);
}

// A re-develop cancelled before it starts does no work and sends nothing; one left to
// run sends its picture.
TEST(RawProcessing, ARedevelopSendsItsPictureOnlyWhileNotCancelled) {
  auto decoded = small_decoded_dng("redevelop-start");
  ASSERT_TRUE(decoded) << decoded.message();
  DevelopParams params;
  params.denoise.enabled = true;
  params.sharpen.enabled = true;
  params.sharpen.contrast = 10.0f;
  for (const bool cancelled : {true, false}) {
    auto [sender, receiver] = Channel<LoadEvent>::make();
    develop_thread(sender, *decoded, params, look::ResolutionMode::Half, std::nullopt,
                   std::make_shared<std::atomic<bool>>(cancelled));
    const auto events = drain(receiver);
    EXPECT_EQ(count<event::Loaded>(events), cancelled ? 0 : 1) << cancelled;
    EXPECT_EQ(events.empty(), cancelled) << cancelled;
  }
}

}  // namespace
}  // namespace tintaver
