#include "export/lut_bake.hpp"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <mutex>
#include <set>
#include <string>

#include "film_data/profile_store.hpp"
#include "film_simulation/stages/enlarger/enlarger_stage.hpp"
#include "look/develop_state.hpp"
#include "support/temp_dir.hpp"

namespace {

// Never destroyed: a thread that is still running while the process exits can name
// itself after the static objects are gone.
std::mutex& thread_names_lock() {
  static auto* lock = new std::mutex;
  return *lock;
}
std::set<std::string>& thread_names() {
  static auto* names = new std::set<std::string>;
  return *names;
}

}  // namespace

// The names the program's threads give themselves are recorded on their way to the
// system, so that a test can tell which thread a job ran on after it ended.
extern "C" int pthread_setname_np(pthread_t thread, const char* name) noexcept {
  {
    std::lock_guard<std::mutex> hold(thread_names_lock());
    thread_names().insert(name);
  }
  using Real = int (*)(pthread_t, const char*);
  static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "pthread_setname_np"));
  return real != nullptr ? real(thread, name) : 0;
}

namespace tintaver::lut_bake {
namespace {

Result<LutBakeJob> default_job(look::LutSize size) {
  look::DevelopState look = look::default_settings_snapshot();
  look.modules.lut_export.size = size;
  return lut_bake_job(look.modules, look.stages);
}

// The coarse table read between its nodes against the finer table's nodes there: the
// lattice's interpolation error. (The table against a render of a picture is checked
// through the command line.)
TEST(LutBake, CoarseTableReadsMatchTheFinerTableWithinTheLatticeError) {
  auto coarse_job = default_job(look::LutSize::Coarse);
  ASSERT_TRUE(coarse_job) << coarse_job.message();
  auto fine_job = default_job(look::LutSize::Standard);
  ASSERT_TRUE(fine_job) << fine_job.message();
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  auto coarse = bake_look_lut(*coarse_job, {}, cancel);
  auto fine = bake_look_lut(*fine_job, {}, cancel);
  ASSERT_TRUE(coarse && fine) << (coarse ? fine.message() : coarse.message());
  ASSERT_EQ(coarse->size(), 17u * 17 * 17);
  ASSERT_EQ(fine->size(), 33u * 33 * 33);
  const auto node = [](const std::vector<lut_export::Rgb>& t, std::uint32_t n, std::uint32_t r,
                       std::uint32_t g, std::uint32_t b) { return t[r + n * g + n * n * b]; };
  std::vector<float> errors;
  for (std::uint32_t b = 0; b < 33; ++b)
    for (std::uint32_t g = 0; g < 33; ++g)
      for (std::uint32_t r = 0; r < 33; ++r) {
        // Fine node (r, g, b) sits at coarse coordinates (r/2, g/2, b/2).
        const std::uint32_t r0 = r / 2, g0 = g / 2, b0 = b / 2;
        const std::uint32_t r1 = std::min(r0 + r % 2, 16u), g1 = std::min(g0 + g % 2, 16u),
                            b1 = std::min(b0 + b % 2, 16u);
        for (int c = 0; c < 3; ++c) {
          float acc = 0;
          for (std::uint32_t rr : {r0, r1})
            for (std::uint32_t gg : {g0, g1})
              for (std::uint32_t bb : {b0, b1}) acc += node(*coarse, 17, rr, gg, bb)[c];
          const float read = acc / 8.0f;
          errors.push_back(std::fabs(read - node(*fine, 33, r, g, b)[c]));
        }
      }
  // Every node of the coarse lattice is one of the fine lattice's.
  EXPECT_EQ(node(*coarse, 17, 8, 8, 8), node(*fine, 33, 16, 16, 16));
  // Most of the cube is smooth; the largest errors sit where the print curve (whose toe
  // and shoulder each bend within about a third of a decade) and the output gamut's
  // clipping bend sharply between two coarse nodes.
  std::sort(errors.begin(), errors.end());
  const float median = errors[errors.size() / 2], p99 = errors[errors.size() * 99 / 100];
  std::printf("interpolation error: median %.4f, 99th percentile %.4f, largest %.4f\n", median, p99,
              errors.back());
  EXPECT_LT(median, 0.01f);
  EXPECT_LT(p99, 0.15f);
}

TEST(LutBake, ScannedNegativesAreRefusedBeforeAnyRender) {
  look::DevelopState look = look::default_settings_snapshot();
  for (auto& s : look.stages)
    if (auto* e = s->as_mut<film_simulation::EnlargerSettings>())
      e->route = film_simulation::NegativeOutput::ScanInverted;
  auto job = lut_bake_job(look.modules, look.stages);
  ASSERT_TRUE(job) << job.message();
  auto nodes = bake_look_lut(*job, {}, std::make_shared<std::atomic<bool>>(false));
  ASSERT_FALSE(nodes);
  EXPECT_EQ(nodes.message(),
            "A scanned negative cannot be a LUT — the inversion is discontinuous. Switch Paper on for the "
            "print, or "
            "load a slide stock.");
}

TEST(LutBake, ActiveStepsNameWhatATableCannotHold) {
  look::DevelopState look = look::default_settings_snapshot();
  const auto steps = active_steps(look.modules.white_balance, look.stages);
  std::vector<std::string_view> names;
  for (auto s : steps) names.push_back(step_name(s));
  // The default look meters automatically and diffuses the couplers' inhibitor.
  EXPECT_NE(std::find(names.begin(), names.end(), "Exposure"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "DIR diffusion"), names.end());
  EXPECT_EQ(std::find(names.begin(), names.end(), "Grain"), names.end());
}

// Every event of one bake, read until its thread lets go of the channel.
std::vector<LutBakeEvent> all_events(LutBakeHandle& handle) {
  std::vector<LutBakeEvent> events;
  while (auto event = handle.events.receive()) events.push_back(std::move(*event));
  return events;
}

// A bake on its thread: named "lut-bake", it reports its progress rising, then that
// it writes, then the file it wrote into the destination folder, which it makes.
TEST(LutBake, TheBakeThreadReportsItsProgressThenTheFileItWrote) {
  profile_generator::TempDir dir;
  auto job = default_job(look::LutSize::Coarse);
  ASSERT_TRUE(job) << job.message();
  const std::filesystem::path folder = dir.path() / "shots" / "Tintaver";
  const std::filesystem::path expected = folder / lut_export::lut_file_name(job_title(*job, 17));
  {
    std::lock_guard<std::mutex> hold(thread_names_lock());
    thread_names().erase("lut-bake");
  }
  LutBakeHandle handle = spawn_lut_bake(*job, folder);
  const std::vector<LutBakeEvent> events = all_events(handle);
  {
    std::lock_guard<std::mutex> hold(thread_names_lock());
    EXPECT_TRUE(thread_names().contains("lut-bake"));
  }
  ASSERT_GE(events.size(), 3u);
  float last = 0.0f;
  for (std::size_t i = 0; i + 2 < events.size(); ++i) {
    const auto* progress = std::get_if<event::Progress>(&events[i]);
    ASSERT_TRUE(progress) << "event " << i;
    EXPECT_GT(progress->fraction, i == 0 ? 0.0f : last - 1e-6f) << "event " << i;
    EXPECT_LE(progress->fraction, 1.0f);
    last = progress->fraction;
  }
  EXPECT_TRUE(std::holds_alternative<event::Writing>(events[events.size() - 2]));
  const auto* wrote = std::get_if<event::Wrote>(&events.back());
  ASSERT_TRUE(wrote);
  EXPECT_EQ(wrote->path, expected);
  std::ifstream file(expected);
  std::string title, size;
  std::getline(file, title);
  std::getline(file, size);
  EXPECT_EQ(title, "TITLE \"" + job_title(*job, 17) + "\"");
  EXPECT_EQ(size, "LUT_3D_SIZE 17");
}

// A refused look ends its thread with the refusal alone; a table that cannot be
// written ends it with the writer's failure after it said it writes.
TEST(LutBake, TheBakeThreadEndsWithTheFailureOfWhatWentWrong) {
  profile_generator::TempDir dir;
  look::DevelopState look = look::default_settings_snapshot();
  look.modules.lut_export.size = look::LutSize::Coarse;
  look::find_stage_settings<film_simulation::EnlargerSettings>(look.stages).route =
      film_simulation::NegativeOutput::ScanRaw;
  auto refused = lut_bake_job(look.modules, look.stages);
  ASSERT_TRUE(refused) << refused.message();
  LutBakeHandle handle = spawn_lut_bake(*refused, dir.path() / "a");
  std::vector<LutBakeEvent> events = all_events(handle);
  ASSERT_EQ(events.size(), 1u);
  ASSERT_TRUE(std::holds_alternative<event::Failed>(events[0]));
  EXPECT_EQ(std::get<event::Failed>(events[0]).message.rfind("A scanned negative cannot be a LUT", 0), 0u);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "a"));

  auto job = default_job(look::LutSize::Coarse);
  ASSERT_TRUE(job) << job.message();
  const std::filesystem::path blocker = dir.write("blocker", "a file where the folder would go");
  handle = spawn_lut_bake(*job, blocker / "Tintaver");
  events = all_events(handle);
  ASSERT_GE(events.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<event::Writing>(events[events.size() - 2]));
  const auto* failed = std::get_if<event::Failed>(&events.back());
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->message.rfind("cannot create " + (blocker / "Tintaver").string() + ": ", 0), 0u)
      << failed->message;
}

}  // namespace
}  // namespace tintaver::lut_bake
