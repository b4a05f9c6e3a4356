// The contact-sheet tile pools with stub makers (thread names, the idle stop on an
// injected clock, generations, jobs that get no answer) and the real makers on a DNG.
#include "sheet/sheet_thumbs.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <condition_variable>
#include <fstream>
#include <thread>

#include "support/raw_fixtures.hpp"
#include "support/recording_sink.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"

namespace tintaver::sheet {
namespace {

namespace fs = std::filesystem;
using catalogue::FrameId;
using Clock = std::chrono::steady_clock;

// Reads the names from the kernel's list of this process's threads, so it works on Linux only. The
// names are sorted because directory order is not fixed. A thread that ends between listing and
// reading gives an empty name and is skipped. Linux keeps 15 characters of a thread name, which
// "sheet-preview-0" fills exactly.
std::vector<std::string> thread_names() {
  std::vector<std::string> out;
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::ifstream in(task.path() / "comm");
    std::string name;
    std::getline(in, name);
    if (name.rfind("sheet-", 0) == 0) out.push_back(name);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Waits for the condition (see support/wait.hpp for the bound).
template <typename F>
bool eventually(F f) {
  return testing::wait_until(f);
}

// Entry i gets FrameId{i + 1, 7}, so FrameId{1, 7} in the tests is the entry at index 0. The
// entries count as scanned but carry no look.
Sheet sheet_of(std::size_t n) {
  Sheet sheet;
  for (std::size_t i = 0; i < n; ++i)
    sheet.entries.push_back(
        SheetEntry{catalogue::FrameInfo{FrameId{i + 1, 7}, {}, {}}, fmt::format("p{}.dng", i)});
  return sheet;
}

// A tile of 4 by 2 pixels at three bytes each needs the 24 bytes given here. No hash marks a
// preview; a hash marks a render of that look.
TileImage grey_tile(std::optional<std::uint64_t> hash) {
  return TileImage{imageload::Rgb8Image{4, 2, std::vector<std::uint8_t>(24, 128)}, hash};
}

// The order of the members matters: dir comes before the catalogue that lives in it, so the folder
// is removed only after the catalogue has been released.
struct Fixture {
  profile_generator::TempDir dir;
  catalogue::SharedCatalogue cat = *catalogue::Catalogue::open(dir.path() / "catalogue.mdb");
  Clock::time_point now = Clock::now();
  testing::RecordingSink sink;
  std::vector<std::size_t> all{0, 1, 2};

  // The clock reads now through this, so a test moves time by changing f.now. The fixture must
  // therefore stay in place and outlive the object returned. The reset supplies the catalogue
  // before the first request.
  std::unique_ptr<SheetThumbs> thumbs(TileMaker preview, TileMaker render) {
    auto t =
        std::make_unique<SheetThumbs>(false, std::move(preview), std::move(render), [this] { return now; });
    t->reset(cat);
    return t;
  }
  // Collects until nothing is in flight.
  void drain(SheetThumbs& t) {
    // Collecting comes before the busy check, so results that have already arrived are taken in.
    // An ASSERT that fails here leaves drain only, and the calling test goes on.
    ASSERT_TRUE(eventually([&] {
      t.collect_finished(sink);
      return !t.busy();
    }));
  }
};

TEST(SheetThumbs, NamedPoolsStopAfterThirtyIdleSecondsAndStartAgain) {
  Fixture f;
  auto t = f.thumbs([](const TileJob&) { return grey_tile(std::nullopt); },
                    [](const TileJob& j) { return grey_tile(j.look_hash); });
  const Sheet sheet = sheet_of(3);
  t->request(sheet, f.all);
  // One request for three previews starts both pools in full, four preview and two render threads.
  // The wait is needed because a name shows only once its thread is running.
  ASSERT_TRUE(eventually([] { return thread_names().size() == 6; }));
  EXPECT_EQ(thread_names(),
            (std::vector<std::string>{"sheet-preview-0", "sheet-preview-1", "sheet-preview-2",
                                      "sheet-preview-3", "sheet-render-0", "sheet-render-1"}));
  f.drain(*t);
  // Previews first, then renders of the looks (none here, whose hash differs from a preview's none).
  t->request(sheet, f.all);
  f.drain(*t);
  ASSERT_EQ(t->tiles().size(), 3u);
  // Three previews and three renders were uploaded, yet only three tiles remain, as each render
  // takes the place of its preview.
  EXPECT_EQ(f.sink.uploads.size(), 6u);
  EXPECT_EQ(f.sink.uploads.back()->name().substr(0, 6), "sheet-");
  EXPECT_EQ(f.sink.uploads.back()->name().size(), 6u + 32u);
  // The grey tile has three bytes of 128 per pixel, so 255 in fourth place shows that an opaque
  // alpha was added for the upload.
  EXPECT_EQ(f.sink.uploads.back()->picture.pixels[3], 255);
  EXPECT_TRUE(t->tile_for(0, sheet));
  EXPECT_FALSE(t->tile_for(9, sheet));

  // 29 seconds are too few and exactly 30 are enough. Time is moved by hand, so nothing really
  // waits.
  f.now += std::chrono::seconds(29);
  t->stop_when_idle();
  EXPECT_TRUE(t->running());
  f.now += std::chrono::seconds(1);
  t->stop_when_idle();
  EXPECT_FALSE(t->running());
  // running() is already false, but the threads may still be on their way out.
  ASSERT_TRUE(eventually([] { return thread_names().empty(); }));

  t->reset(f.cat);
  const std::vector<std::size_t> one{0};
  t->request(sheet, one);
  ASSERT_TRUE(eventually([] { return thread_names().size() == 6; }));
  EXPECT_EQ(thread_names().front(), "sheet-preview-0");
  // This resets the unique_ptr and destroys the pools, unlike t->reset(f.cat), which only begins
  // afresh.
  t.reset();
}

TEST(SheetThumbs, ResultsOfAnOldGenerationLeaveNoTrace) {
  Fixture f;
  // The mutex, the condition variable and the flag are declared before t, so they are still there
  // for its threads when t is destroyed.
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  auto held = [&](const TileJob&) {
    std::unique_lock g(m);
    cv.wait(g, [&] { return release; });
    return TileImage{};
  };
  auto t = f.thumbs(held, held);
  t->request(sheet_of(3), f.all);
  EXPECT_TRUE(t->busy());
  // Resets while the jobs are still held in flight, so their answers come back to a generation
  // that has ended.
  t->reset(f.cat);
  {
    std::lock_guard g(m);
    release = true;
  }
  cv.notify_all();
  // There is no event to wait for when nothing should happen, so late answers get a short while to
  // arrive.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  t->collect_finished(f.sink);
  EXPECT_TRUE(t->tiles().empty());
  // The held makers return no picture, which would normally mark the frame as failed. An old
  // answer must not do that in the new generation.
  for (std::uint64_t i = 1; i <= 3; ++i) EXPECT_FALSE(t->has_failed(FrameId{i, 7}, TileKind::Preview));
}

TEST(SheetThumbs, JobsWithoutAnAnswerDoNotStayInFlight) {
  Fixture f;
  // A maker that throws answers with no picture; the picture is then rendered.
  auto t = f.thumbs([](const TileJob&) -> TileImage { throw std::runtime_error("broken"); },
                    [](const TileJob& j) { return grey_tile(j.look_hash); });
  const Sheet sheet = sheet_of(1);
  const std::vector<std::size_t> one{0};
  t->request(sheet, one);
  f.drain(*t);
  // The recorded failure is what makes the second request go on to the render and not try the
  // preview again.
  EXPECT_TRUE(t->has_failed(FrameId{1, 7}, TileKind::Preview));
  t->request(sheet, one);
  f.drain(*t);
  EXPECT_EQ(t->tiles().size(), 1u);
  // Clears away the first pools, so that the thread names counted below belong to the second
  // object alone.
  t.reset();
  ASSERT_TRUE(eventually([] { return thread_names().empty(); }));

  // Preview threads that end in the middle of a job answer it as they go; once every
  // one is gone the next send fails and leaves nothing in flight.
  auto ending = f.thumbs([](const TileJob&) -> TileImage { pthread_exit(nullptr); },
                         [](const TileJob& j) { return grey_tile(j.look_hash); });
  // Four jobs for four preview threads: each thread ends on the first job it takes, so all four
  // are used up.
  const Sheet four = sheet_of(4);
  const std::vector<std::size_t> first{0, 1, 2, 3};
  ending->request(four, first);
  f.drain(*ending);
  // Only the preview threads are counted, since the render threads have had no reason to end.
  ASSERT_TRUE(eventually([] {
    const auto names = thread_names();
    return std::count_if(names.begin(), names.end(),
                         [](const std::string& n) { return n.rfind("sheet-preview", 0) == 0; }) == 0;
  }));
  // Index 5 has not been requested before and so needs a preview, which must go to the pool
  // without threads. The first four already have failed previews and would be rendered instead.
  const Sheet more = sheet_of(6);
  const std::vector<std::size_t> next{5};
  ending->request(more, next);
  EXPECT_FALSE(ending->busy());
  EXPECT_FALSE(ending->running());
}

// The first request sees the look and starts the delay without sending a job. At 499 ms the
// picture is still held back, and at 500 ms exactly the job goes out.
TEST(SheetThumbs, OpenPictureWaitsHalfASecondOfAnUnchangedLook) {
  Fixture f;
  auto t = f.thumbs([](const TileJob&) { return grey_tile(std::nullopt); },
                    [](const TileJob& j) { return grey_tile(j.look_hash); });
  Sheet sheet = sheet_of(1);
  t->open = OpenPicture{sheet.entries[0].path, std::nullopt, nullptr};
  const std::vector<std::size_t> one{0};
  t->request(sheet, one);
  EXPECT_FALSE(t->busy());
  EXPECT_TRUE(t->settling());
  f.now += std::chrono::milliseconds(499);
  t->request(sheet, one);
  EXPECT_FALSE(t->busy());
  f.now += std::chrono::milliseconds(1);
  t->request(sheet, one);
  EXPECT_TRUE(t->busy());
  f.drain(*t);
}

// The open picture named while it still loads gets its preview, but no render from
// its file: the render waits for the picture in memory and is made from it.
TEST(SheetThumbs, OpenPictureStillLoadingIsRenderedFromMemoryOnceItArrives) {
  Fixture f;
  std::mutex m;
  // Filled in on a render thread and read by the test, so both sides take the mutex.
  std::vector<bool> renders_from_memory;
  auto t = f.thumbs([](const TileJob&) { return grey_tile(std::nullopt); },
                    [&](const TileJob& j) {
                      std::lock_guard g(m);
                      renders_from_memory.push_back(j.open && j.open->picture);
                      return grey_tile(j.look_hash);
                    });
  const Sheet sheet = sheet_of(2);
  t->open = OpenPicture{sheet.entries[0].path, std::nullopt, nullptr};
  // The list also holds index 2, past the end of this sheet of two. The tile count below covers
  // the two real entries only.
  t->request(sheet, f.all);
  // Moves past the settling delay, so that if the open picture is still held back, it is for want
  // of its image.
  f.now += kOpenSettle;
  // One round brings the previews and the next the other picture's render. The third gives an
  // unwanted render of the open picture the chance to show itself.
  for (int round = 0; round < 3; ++round) {
    t->request(sheet, f.all);
    f.drain(*t);
  }
  // Both previews and the other picture's render; the open one shows its preview.
  ASSERT_EQ(t->tiles().size(), 2u);
  EXPECT_FALSE(t->tiles().at(FrameId{1, 7}).look_hash);
  EXPECT_TRUE(t->tiles().at(FrameId{2, 7}).look_hash);
  {
    std::lock_guard g(m);
    EXPECT_EQ(renders_from_memory, std::vector<bool>{false});
  }
  // A picture of 2 by 2 pixels with three samples each needs the 12 values. The clock is not moved
  // after this, so the image's arrival alone must release the render.
  t->open->picture = std::make_shared<const raw_processing::PictureImage>(2, 2, FrameSamples(12, 0.5f));
  t->request(sheet, f.all);
  f.drain(*t);
  EXPECT_TRUE(t->tiles().at(FrameId{1, 7}).look_hash);
  std::lock_guard g(m);
  // The first entry is the other picture, rendered from its file. The second is the open one,
  // rendered from memory.
  EXPECT_EQ(renders_from_memory, (std::vector<bool>{false, true}));
}

TEST(SheetThumbs, RealMakersRenderADngWithoutThumbnailAndStoreTheTile) {
  Fixture f;
  testing::DngSpec spec;
  spec.width = 1280;
  spec.height = 960;
  const fs::path path = f.dir.path() / "plain.dng";
  testing::write_dng(path, spec);
  auto info = f.cat->identify(path);
  ASSERT_TRUE(info) << info.message();
  Sheet sheet;
  sheet.entries.push_back(SheetEntry{*info, path});

  TileJob job{std::nullopt,      std::nullopt, info->id, path, 0, look::look_hash(std::nullopt),
              TileKind::Preview, false,        f.cat};
  // With neither an embedded thumbnail nor a stored render there is nothing to show quickly, so
  // the preview maker returns no picture.
  EXPECT_FALSE(make_preview_tile(job).picture);
  job.kind = TileKind::Render;
  const TileImage rendered = make_render_tile(job);
  ASSERT_TRUE(rendered.picture);
  EXPECT_LE(std::max(rendered.picture->width, rendered.picture->height), kTileSide);
  EXPECT_EQ(rendered.look_hash, job.look_hash);
  auto stored = f.cat->read_render(info->id);
  // The first test is that the read worked, the second that a render was found.
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ((*stored)->look_hash, job.look_hash);
  // The stored render now answers the preview job, with its hash.
  job.kind = TileKind::Preview;
  EXPECT_EQ(make_preview_tile(job).look_hash, job.look_hash);
}

TEST(SheetThumbs, EmbeddedThumbnailIsTurnedScaledAndStored) {
  Fixture f;
  testing::DngSpec spec;
  spec.preview_jpeg = testing::flat_jpeg(1024, 600, {200, 100, 50});
  spec.preview_width = 1024;
  spec.preview_height = 600;
  const fs::path path = f.dir.path() / "thumb.dng";
  testing::write_dng(path, spec);
  auto info = f.cat->identify(path);
  ASSERT_TRUE(info);
  TileJob job{std::nullopt, std::nullopt, info->id, path, 0, 0, TileKind::Preview, false, f.cat};
  const TileImage tile = make_preview_tile(job);
  ASSERT_TRUE(tile.picture);
  // The embedded picture is the camera file's own and no render of a look, so it carries no hash.
  EXPECT_FALSE(tile.look_hash);
  // 1024 by 600 is halved to 512 by 300, which keeps the shape of the picture.
  EXPECT_EQ(tile.picture->width, 512u);
  EXPECT_EQ(tile.picture->height, 300u);
  auto preview = f.cat->read_preview(info->id);
  ASSERT_TRUE(preview && *preview);

  const imageload::Rgb8Image wide{3, 2, std::vector<std::uint8_t>(18, 9)};
  // Codes 1 and 3 keep the 3 by 2 size, while 5 and 6 swap the sides to 2 by 3. All the pixels are
  // alike, so only the sizes are checked, not the direction of the turn.
  for (const auto& [code, w, h] : {std::tuple{3, 3u, 2u}, {5, 2u, 3u}, {6, 2u, 3u}, {1, 3u, 2u}}) {
    const auto turned = orient_thumbnail(wide, code);
    EXPECT_EQ(turned.width, w) << code;
    EXPECT_EQ(turned.height, h) << code;
  }
}

}  // namespace
}  // namespace tintaver::sheet
