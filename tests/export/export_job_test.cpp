// The "export-render" job's events: the load's progress first, then the stages, then
// writing, and exactly one Written or Failed at the end.
#include "export/export_job.hpp"

#include <gtest/gtest.h>
#include <stb_image.h>

#include <fstream>
#include <thread>

#include "export/export.hpp"
#include "film_simulation/enlarger_filters.hpp"
#include "film_simulation/pipeline.hpp"
#include "look/develop_state.hpp"
#include "look/look.hpp"
#include "raw/raw_processing.hpp"
#include "render/render_core.hpp"
#include "render/render_input.hpp"
#include "support/render_job.hpp"
#include "support/temp_dir.hpp"

namespace tintaver::export_job {
namespace {

namespace fs = std::filesystem;

// A small grey-ramp PNG and an export job of the default look for it.
ExportJob job_for(const fs::path& source) {
  std::vector<std::uint8_t> rgb(24 * 16 * 3);
  // i / 3 is the pixel and % 24 its column, so the three channels are equal and each row climbs
  // from 0 to 230 in steps of 10.
  for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>((i / 3) % 24 * 10);
  EXPECT_TRUE(write_png(source, rgb, 24, 16));
  // The 1 x 1 frame only satisfies look_job; the parameters, settings and profiles are taken from
  // the result, and the picture itself comes from the source file.
  render_core::RenderJob render = tintaver::testing::look_job(film_simulation::ImageFrame(1, 1, 3));
  return ExportJob{source, render.params, render.settings, render.film_profile, render.paper_profile,
                   1,      nullptr};
}

// Blocks until an event arrives and stops when the channel has closed, so a sender still held by
// the caller would keep this loop waiting.
std::vector<ExportEvent> drain(Channel<ExportEvent>::Receiver& events) {
  std::vector<ExportEvent> got;
  while (auto e = events.receive()) got.push_back(std::move(*e));
  return got;
}

// The event kinds in order, loading and rendering runs each shown once.
std::string shape(const std::vector<ExportEvent>& events) {
  // Indexed by the variant's index(), so the names must stay in the order of the alternatives of
  // ExportEvent.
  static const char* names[] = {"Loading", "Rendering", "Writing", "Written", "Failed"};
  std::string out;
  std::string last;
  for (const auto& e : events) {
    const std::string name = names[e.index()];
    // Loading, Loading, Rendering becomes "Loading Rendering": how many progress events arrive may
    // vary, while their order may not.
    if (name != last) out += (out.empty() ? "" : " ") + name;
    last = name;
  }
  return out;
}

TEST(ExportJob, ReportsLoadThenStagesThenWritesTheFile) {
  profile_generator::TempDir dir;
  ExportHandle handle = spawn_export(job_for(dir.path() / "shot.png"));
  const auto events = drain(handle.events);
  ASSERT_EQ(shape(events), "Loading Rendering Writing Written");
  const auto& written = std::get<event::Written>(events.back());
  EXPECT_EQ(written.path, dir.path() / "tvr_exported" / "shot.png");
  EXPECT_TRUE(fs::exists(written.path));
  float before = 0;
  for (const auto& e : events) {
    // One running value spans all event kinds, so progress may stand still but may not drop when
    // loading gives way to rendering or writing.
    EXPECT_GE(progress_of(e), before);
    before = progress_of(e);
  }
  // Counted from the end: Written is last, Writing comes before it, and the third from the end is
  // the final stage. A second Writing event would pass the shape check but make this std::get
  // throw.
  const auto& last_stage = std::get<event::Rendering>(events[events.size() - 3]);
  EXPECT_EQ(last_stage.total, 12u);
}

// The stock tables made on their own thread while the picture loads are the ones the
// render would make: the exported picture is that of the same look rendered by a
// pipeline that makes its tables in the render itself.
TEST(ExportJob, TablesMadeWhileThePictureLoadsGiveTheSamePicture) {
  profile_generator::TempDir dir;
  const ExportJob job = job_for(dir.path() / "shot.png");
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  auto [sender, receiver] = Channel<ExportEvent>::make();
  // Runs on the test's own thread. Nothing reads the receiver, so this relies on sends not waiting
  // for a reader.
  const auto exported = render_export(job, cancel, sender);
  ASSERT_TRUE(exported) << exported.message();

  // From here the export's steps are repeated by hand. The resolution and precision come from the
  // export parameters, and they must match what render_export uses or the pixels differ for
  // reasons unrelated to the tables.
  look::InputParams input = job.params.input;
  input.resolution_mode = job.params.export_params.resolution;
  auto options = raw_processing::load_options(input, false);
  options.interpolation = look::Interpolation::Full;
  auto loaded = raw_processing::load_picture(
      job.source, options, raw_processing::DevelopParams{job.params.denoise, job.params.capture_sharpen},
      std::nullopt);
  ASSERT_TRUE(loaded) << loaded.message();
  render_core::RenderJob render = render_core::job_over(
      job.params, job.settings, input_frame_of(*loaded->image, render_region(job.params, *loaded->image)));
  render.one_shot = true;
  render.precision = job.params.export_params.precision;
  // A new pipeline holds no tables from the export above, so the render has to make its own.
  const auto pipeline = film_simulation::create_pipeline(job.cache_entries);
  const auto filters = film_simulation::dichroic_filters(false);
  ASSERT_TRUE(filters) << filters.message();
  const auto direct = render_core::render_with_pipeline(
      *pipeline, render, job.film_profile, job.paper_profile,
      std::make_shared<const film_simulation::DichroicFilterSet>(*filters), {});
  ASSERT_TRUE(direct) << direct.message();
  EXPECT_EQ(exported->width, direct->width);
  // Exact equality with no tolerance. With equal widths, equal pixel buffers also settle the
  // height.
  EXPECT_EQ(exported->pixels, direct->pixels);
}

// A batch export renders each picture from the defaults with the look its record
// stores: the crop that look holds is the rectangle written, and a look whose crop
// value names a ratio alone writes the whole picture.
TEST(ExportJob, TheStoredLooksCropIsWhatIsWritten) {
  profile_generator::TempDir dir;
  struct Case {
    const char* look;
    int width, height;
  };
  // The rectangle is in fractions of the picture: half of 24 x 16 is 12 x 8. "Square" alone would
  // be 16 x 16 if it cropped, so 24 x 16 shows that it does not.
  const Case cases[] = {
      {R"({"crop": {"crop_rect": [0.25, 0.5, 0.5, 0.5]}})", 12, 8},
      {R"({"crop": {"aspect_preset": "Square"}})", 24, 16},
  };
  for (const Case& c : cases) {
    ExportJob job = job_for(dir.path() / "shot.png");
    auto stored = look::read_look(c.look);
    ASSERT_TRUE(stored) << stored.message();
    look::LookSnapshot snapshot = look::look_settings_snapshot(*stored);
    // The next line replaces all of the job's parameters, so its performance settings have to be
    // carried over before that.
    snapshot.modules.performance = job.params.performance;
    job.params = snapshot.modules;
    job.settings = render_core::snapshot_of(snapshot.stages);
    ExportHandle handle = spawn_export(std::move(job));
    const auto events = drain(handle.events);
    ASSERT_EQ(shape(events), "Loading Rendering Writing Written") << c.look;
    int w = 0, h = 0, channels = 0;
    // The path is taken from the event because both cases export the same source name into one
    // folder. stbi_info reads the size without decoding the pixels.
    ASSERT_TRUE(stbi_info(std::get<event::Written>(events.back()).path.c_str(), &w, &h, &channels)) << c.look;
    EXPECT_EQ(w, c.width) << c.look;
    EXPECT_EQ(h, c.height) << c.look;
  }
}

TEST(ExportJob, FailuresEndTheJobWithOneFailedEvent) {
  profile_generator::TempDir dir;
  // spoil changes the job or the cancel flag before the run starts. An empty message means that
  // the text is not checked, only the kind of the last event.
  struct Case {
    std::string name;
    std::function<void(ExportJob&, std::atomic<bool>&)> spoil;
    std::string shape, message;
  };
  // The first three cases still report Loading before they fail. The blocked folder shows up only
  // at writing, after a full render, and its blocker stays in the shared folder for any case added
  // after it.
  const Case cases[] = {
      {"cancelled while loading", [](ExportJob&, std::atomic<bool>& c) { c = true; }, "Loading Failed",
       "cancelled"},
      {"no paper", [](ExportJob& j, std::atomic<bool>&) { j.paper_profile = nullptr; }, "Loading Failed",
       "no film/paper profile loaded"},
      {"unreadable source",
       [](ExportJob& j, std::atomic<bool>&) { j.source = j.source.parent_path() / "none.png"; },
       "Loading Failed", ""},
      {"folder blocked by a file",
       [&](ExportJob&, std::atomic<bool>&) { std::ofstream(dir.path() / "tvr_exported") << "x"; },
       "Loading Rendering Writing Failed", "could not write the file"},
  };
  for (const auto& c : cases) {
    ExportJob job = job_for(dir.path() / "shot.png");
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    c.spoil(job, *cancel);
    auto [sender, receiver] = Channel<ExportEvent>::make();
    ::testing::internal::CaptureStderr();
    // The sender moves into the thread's function and is destroyed with it, which closes the
    // channel. Without the move, the drain below would wait forever on the sender held here.
    std::thread([&, sender = std::move(sender)] { run_export_job(job, cancel, sender); }).join();
    ::testing::internal::GetCapturedStderr();
    const auto events = drain(receiver);
    EXPECT_EQ(shape(events), c.shape) << c.name;
    ASSERT_FALSE(events.empty()) << c.name;
    const auto* failed = std::get_if<event::Failed>(&events.back());
    ASSERT_NE(failed, nullptr) << c.name;
    if (!c.message.empty()) {
      EXPECT_EQ(failed->message, c.message) << c.name;
    }
  }
}

}  // namespace
}  // namespace tintaver::export_job
