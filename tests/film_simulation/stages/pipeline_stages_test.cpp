// The pipelines of one process share the host tables of the spectral, enlarger and
// scanner stages: a table is baked once for its key, whether the pipelines render one
// after the other (the draft, then the clean render, then a thumbnail) or at once.
#include <gtest/gtest.h>

#include <barrier>
#include <string>
#include <thread>

#include "film_simulation/pipeline.hpp"
#include "film_simulation/stages/exposure/exposure_settings.hpp"
#include "film_simulation/stages/spectral/spectral_settings.hpp"
#include "render/render_core.hpp"
#include "support/render_job.hpp"
#include "util/log.hpp"

namespace tintaver::film_simulation {
namespace {

using tintaver::testing::look_job;
using tintaver::testing::stage_of;

// The bakes a run announced (standard output and error together), by table.
struct Bakes {
  std::size_t spectral = 0, enlarger = 0, scanner = 0;
};

std::size_t count(const std::string& said, const std::string& line) {
  std::size_t n = 0;
  for (std::size_t at = said.find(line); at != std::string::npos; at = said.find(line, at + 1)) ++n;
  return n;
}

Bakes bakes_in(const std::string& said) {
  return {count(said, "baking Stage 2's"), count(said, "[Stage 8 LUT] Generating"),
          count(said, "baking Stage 10's")};
}

// What `run` printed on standard output and error together.
template <typename Run>
std::string said_during(Run&& run) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  run();
  return ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();
}

class SharedTables : public ::testing::Test {
 protected:
  void SetUp() override {
    log::set_filter(*log::Filter::parse("info", false));
    // Tables an earlier test of this process baked are dropped: every bake is this test's.
    create_pipeline(1)->clear_caches();
  }
  void TearDown() override { log::set_filter(*log::Filter::parse(log::default_filter_text("info"), true)); }

  static render_core::RenderJob job(const std::function<void(look::DevelopState&)>& edit = {}) {
    return look_job(tintaver::testing::grey_wedge({0.05f, 0.18f, 0.7f}, 4, 4), edit);
  }

  static void render(Pipeline& pipeline, const std::function<void(look::DevelopState&)>& edit = {}) {
    render_core::RenderJob j = job(edit);
    auto out = render_core::render_float_with_pipeline(pipeline, j, j.film_profile, j.paper_profile,
                                                       tintaver::testing::embedded_filters(), {});
    EXPECT_TRUE(out) << out.message();
  }
};

// The draft's pipeline bakes the look's three tables; the clean render's and a
// thumbnail's pipelines, made after it, read the same tables.
TEST_F(SharedTables, PipelinesOneAfterTheOtherBakeEachTableOnce) {
  auto draft = create_pipeline(4), clean = create_pipeline(4), thumbnail = create_pipeline(1);
  const std::string said = said_during([&] {
    for (Pipeline* p : {draft.get(), clean.get(), thumbnail.get()}) render(*p);
  });
  const Bakes b = bakes_in(said);
  EXPECT_EQ(b.spectral, 1u) << said;
  EXPECT_EQ(b.enlarger, 1u) << said;
  EXPECT_EQ(b.scanner, 1u) << said;
}

// Two pipelines that render the same look at once bake each table once: the one that
// misses second waits for the first one's table.
TEST_F(SharedTables, PipelinesAtOnceBakeEachTableOnce) {
  auto draft = create_pipeline(4), clean = create_pipeline(4);
  const std::string said = said_during([&] {
    std::barrier start(2);
    std::jthread first([&] {
      start.arrive_and_wait();
      render(*draft);
    });
    start.arrive_and_wait();
    render(*clean);
  });
  const Bakes b = bakes_in(said);
  EXPECT_EQ(b.spectral, 1u) << said;
  EXPECT_EQ(b.enlarger, 1u) << said;
  EXPECT_EQ(b.scanner, 1u) << said;
}

// With room for one table a cache, a thumbnail's table of another look takes the view's
// place; the view's next render reads the table it baked itself, baking and announcing
// nothing, and puts it back for the others.
TEST_F(SharedTables, ATableAnotherPipelineDisplacedIsNotBakedAgain) {
  auto view = create_pipeline(1), thumbnail = create_pipeline(1);
  render(*view);
  render(*thumbnail,
         [](look::DevelopState& l) { stage_of<SpectralSettings>(l).lut.resolution = LutResolution::Small; });
  const std::string said = said_during([&] {
    render(*view, [](look::DevelopState& l) { stage_of<ExposureSettings>(l).input_ev = 1.0f; });
    render(*thumbnail);
  });
  EXPECT_EQ(bakes_in(said).spectral, 0u) << said;
}

}  // namespace
}  // namespace tintaver::film_simulation
