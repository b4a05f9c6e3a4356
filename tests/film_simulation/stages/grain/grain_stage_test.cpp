// "Stage 7: Grain": the mix over a cached synthesis, a content cache that never hands
// one picture's grain to another, regions that draw the grain of the full render,
// the margin, and refusals of values that cannot be computed with.
#include "film_simulation/stages/grain/grain_stage.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "film_data/profile_store.hpp"
#include "support/grain_fixture.hpp"

namespace tintaver::film_simulation {
namespace {

using testing::grain_film;
using testing::ramp_frame;

// The stage writes this line to stderr when it synthesises grain. The tests use it as a probe:
// present means the grain was drawn, absent means it came from the cache.
constexpr std::string_view kLine = "[Stage 7] Applying grain (Poisson-Binomial model)\n";

// The default argument is evaluated on every call, so tests about reuse keep one context instead
// of calling this again.
RunContext context(std::shared_ptr<const film_data::Profile> film = grain_film()) {
  RunContext ctx;
  ctx.profiles.film = std::move(film);
  ctx.um_per_px = 2.0f;
  return ctx;
}

GrainSettings enabled() {
  GrainSettings s;
  s.enable_grain = true;
  return s;
}

// One run of the stage with its stderr.
struct StageRun {
  ImageFrame frame;
  std::string err;
};
// Calls prepare before process, as the stage expects, and captures stderr around process alone.
// Tests pass a new upstream number when the picture or context changes and repeat it when the
// stage should recognise its input. On failure the frame stays empty and the error text is
// reported.
StageRun run(GrainStage& stage, const RunContext& ctx, const ImageFrame& in, std::uint64_t upstream) {
  EXPECT_TRUE(stage.prepare(ctx));
  ::testing::internal::CaptureStderr();
  auto out = stage.process(ctx, StageFrame(in), upstream, {});
  StageRun r{{}, ::testing::internal::GetCapturedStderr()};
  EXPECT_TRUE(out) << out.message();
  if (out) r.frame = (*out)->host();
  return r;
}

std::size_t count_of(const std::string& text, std::string_view what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(GrainStage, MixReusesTheSynthesisedGrain) {
  GrainStage stage(4);
  const RunContext ctx = context();
  const ImageFrame in = ramp_frame(32, 40);
  stage.set_settings(enabled());
  // The full-strength run fills the cache and serves as the reference for the mixes below.
  const StageRun full = run(stage, ctx, in, 1);
  EXPECT_EQ(full.err, kLine);
  EXPECT_NE(full.frame, in);

  GrainSettings half = enabled();
  half.grain_mix = 0.5f;
  stage.set_settings(half);
  const StageRun mixed = run(stage, ctx, in, 1);
  // Silence proves that changing the mix did not draw again. The loop then checks the blend: an
  // input of 1.0 with a grained value of 1.2 must give 1.1.
  EXPECT_EQ(mixed.err, "");
  for (std::size_t i = 0; i < in.size(); ++i)
    ASSERT_FLOAT_EQ(mixed.frame.data()[i], 0.5f * in.data()[i] + 0.5f * full.frame.data()[i]) << i;

  GrainSettings beyond = enabled();
  beyond.grain_mix = 2.0f;  // no extrapolation
  stage.set_settings(beyond);
  // A mix of 2 must equal the full-strength frame bit for bit, so it behaves as a mix of 1.
  EXPECT_EQ(run(stage, ctx, in, 1).frame, full.frame);

  // The output cache may go; the grain stays. Without caching every run draws again.
  stage.clear_output_cache();
  stage.set_settings(half);
  EXPECT_EQ(run(stage, ctx, in, 1).err, "");
  stage.set_caching(false);
  // Two identical runs must log the line twice; a cache hit in either would leave the count at 1.
  EXPECT_EQ(count_of(run(stage, ctx, in, 1).err + run(stage, ctx, in, 1).err, kLine), 2u);
}

TEST(GrainStage, ContentCacheNeverReturnsAnotherPicturesGrain) {
  GrainStage stage(4);
  const RunContext ctx = context();
  stage.set_settings(enabled());
  const ImageFrame first = ramp_frame(32, 40);
  // Equal to the first at every sixteenth value and almost everywhere else.
  ImageFrame second = first;
  // With interleaved channels this value has index (10 * 40 + 11) * 3 + 1 = 1234, which is 2 past
  // a multiple of 16. A key sampling only every sixteenth value would take both pictures for the
  // same one.
  second.at(10, 11, 1) += 0.25f;
  run(stage, ctx, first, 1);
  const StageRun again = run(stage, ctx, second, 2);
  EXPECT_EQ(again.err, kLine);
  GrainStage fresh(4);
  fresh.set_settings(enabled());
  // A stage with an empty cache gives the reference, so a stale frame is caught even when the log
  // line was written.
  EXPECT_EQ(again.frame, run(fresh, ctx, second, 2).frame);

  // Another scale or another place in the picture is another grain too.
  RunContext finer = ctx;
  finer.um_per_px = 1.5f;
  EXPECT_EQ(run(stage, finer, second, 3).err, kLine);
  RunContext moved = ctx;
  moved.frame.x = 7;
  EXPECT_EQ(run(stage, moved, second, 4).err, kLine);
}

// A region rendered with its margin, cropped to the request, against the same
// rectangle of the full render.
TEST(GrainStage, RegionRenderedAloneMatchesTheFullRender) {
  const ImageFrame picture = ramp_frame(112, 120);
  for (GrainTexture texture : {GrainTexture::WholeField, GrainTexture::GrainOnly}) {
    GrainSettings s = enabled();
    s.grain_texture = texture;
    s.grain_luma = 0.4f;
    const RunContext ctx = context();
    GrainStage whole_stage(1);
    whole_stage.set_settings(s);
    const ImageFrame whole = run(whole_stage, ctx, picture, 1).frame;

    const RoiContext roi{ctx.profiles.film, ctx.um_per_px, 120, false};
    // The margin is rounded up to whole pixels, since rounding down would cut into the reach of
    // the blurs.
    const auto m = static_cast<std::size_t>(std::ceil(s.roi_margin(roi)));
    const std::size_t x0 = 52, y0 = 48, size = 16;
    ASSERT_LE(m, x0);
    // The region extends m pixels past the request on every side. With m = 20 it would start at
    // (32, 28) and measure 16 + 40 = 56 pixels.
    const std::size_t rx = x0 - m, ry = y0 - m, rs = size + 2 * m;
    ImageFrame region(rs, rs, 3);
    for (std::size_t y = 0; y < rs; ++y)
      for (std::size_t x = 0; x < rs; ++x)
        for (std::size_t c = 0; c < 3; ++c) region.at(y, x, c) = picture.at(ry + y, rx + x, c);
    RunContext part = ctx;
    // Grain is drawn by position in the whole picture, so the stage must know where the region
    // starts. Without this offset the region would draw the grain of the picture's top left corner
    // and match nothing.
    part.frame.x = static_cast<std::uint32_t>(rx);
    part.frame.y = static_cast<std::uint32_t>(ry);
    GrainStage region_stage(1);
    region_stage.set_settings(s);
    const ImageFrame rendered = run(region_stage, part, region, 2).frame;

    // The grain itself is about 0.1 in density; what remains is the blur tails past
    // 3 sigma and, for the whole field, the acutance's rescaling by the region's sums.
    const float tolerance = texture == GrainTexture::GrainOnly ? 2e-3f : 1e-2f;
    // Only the requested square is compared, because pixels in the margin lack neighbours that the
    // full render had. Rendered coordinates are shifted by m, those of the whole by x0 and y0.
    float grain = 0.0f, worst = 0.0f;
    for (std::size_t y = 0; y < size; ++y)
      for (std::size_t x = 0; x < size; ++x)
        for (std::size_t c = 0; c < 3; ++c) {
          const float full = whole.at(y0 + y, x0 + x, c);
          grain = std::max(grain, std::fabs(full - picture.at(y0 + y, x0 + x, c)));
          worst = std::max(worst, std::fabs(rendered.at(y + m, x + m, c) - full));
        }
    // Guards against an empty pass: two renders without grain would agree perfectly. The grain
    // must exceed 0.01 for grain only and 0.05 for the whole field.
    EXPECT_GT(grain, 5 * tolerance);
    EXPECT_LT(worst, tolerance) << static_cast<int>(texture);
  }
}

TEST(GrainStage, MarginFollowsTheBlurs) {
  const RoiContext roi{grain_film(), 2.0f, 1000, false};
  GrainSettings s = enabled();
  s.grain_particle_size = 0.0f;  // no dye clouds
  // Blurs that run one after another add their reaches, each three times its width: 8.01 + 6.3 =
  // 14.31 pixels. Turning acutance off below removes the second term.
  EXPECT_NEAR(s.roi_margin(roi), 3 * 2.67f + 3 * 2.1f, 1e-4f);
  s.grain_acutance = 0.0f;
  EXPECT_NEAR(s.roi_margin(roi), 3 * 2.67f, 1e-4f);
  // With the default particle size the dye clouds add a reach of their own to the other two.
  EXPECT_GT(enabled().roi_margin(roi), 3 * 2.67f + 3 * 2.1f);
  // Grain that is switched off needs no margin, and a scale of 0 gives 0 here instead of a
  // division by zero; process reports that scale as an error.
  EXPECT_EQ(GrainSettings{}.roi_margin(roi), 0.0f);
  EXPECT_EQ(enabled().roi_margin(RoiContext{grain_film(), 0.0f, 1000, false}), 0.0f);
}

// Each case starts from valid settings and a valid context and spoils one value, so the message
// can only come from that value. The whole text is compared, including how inf, -inf and nan are
// printed.
TEST(GrainStage, RefusesWhatItCannotComputeWith) {
  const ImageFrame in = ramp_frame(8, 8);
  struct Case {
    std::function<void(GrainSettings&, RunContext&)> edit;
    std::string message;
  };
  const Case cases[] = {
      {[](GrainSettings&, RunContext& c) { c.um_per_px = 0.0f; },
       "Stage 7: Grain needs the film's micrometres per pixel as a finite number above 0, not 0"},
      {[](GrainSettings&, RunContext& c) { c.um_per_px = INFINITY; },
       "Stage 7: Grain needs the film's micrometres per pixel as a finite number above 0, not inf"},
      {[](GrainSettings&, RunContext& c) { c.profiles.film = nullptr; },
       "Stage 7: Grain needs the film profile"},
      {[](GrainSettings& s, RunContext&) { s.grain_amount = INFINITY; },
       "Stage 7: Grain: grain_amount must be a finite number, not inf"},
      {[](GrainSettings& s, RunContext&) { s.grain_blur = NAN; },
       "Stage 7: Grain: grain_blur must be a finite number, not nan"},
      {[](GrainSettings& s, RunContext&) { s.grain_particle_size = -INFINITY; },
       "Stage 7: Grain: grain_particle_size must be a finite number, not -inf"},
  };
  for (const Case& c : cases) {
    GrainSettings s = enabled();
    RunContext ctx = context();
    c.edit(s, ctx);
    GrainStage stage(1);
    stage.set_settings(s);
    // prepare accepts even the spoiled values; the refusal comes from process.
    EXPECT_TRUE(stage.prepare(ctx));
    auto out = stage.process(ctx, StageFrame(in), 1, {});
    ASSERT_FALSE(out) << c.message;
    EXPECT_EQ(out.message(), c.message);
  }
  GrainStage stage(1);
  stage.set_settings(enabled());
  EXPECT_TRUE(stage.prepare(context()));
  // Settings and context are valid here, so the channel count alone causes the refusal.
  auto two = stage.process(context(), StageFrame(ImageFrame(4, 4, 2)), 1, {});
  ASSERT_FALSE(two);
  EXPECT_EQ(two.message(), "Stage 7: Grain takes three dye densities, not 2 channels");
  // A disabled stage asked directly passes its input through.
  GrainStage off(1);
  // No settings are given to this stage, so grain is off by default and the output must equal the
  // input exactly.
  EXPECT_EQ(run(off, context(), in, 1).frame, in);
}

// Runs a profile from the store instead of the fixture film, to show that its curves give finite
// grain around the right density.
TEST(GrainStage, BuiltInFilmGrains) {
  auto film = film_data::load_profile("kodak_vision3_500t");
  ASSERT_TRUE(film) << film.message();
  GrainStage stage(1);
  stage.set_settings(enabled());
  const ImageFrame in = testing::uniform_frame(48, 48, 0.9f);
  const StageRun out = run(stage, context(std::make_shared<film_data::Profile>(*film)), in, 1);
  double sum = 0;
  for (float v : out.frame.samples()) {
    ASSERT_TRUE(std::isfinite(v));
    sum += v;
  }
  // The sum runs over all three channels and in.size() counts samples, 48 * 48 * 3 = 6912, so this
  // is one average over the channels. The wide bound leaves room for a shift in a single channel.
  EXPECT_NEAR(sum / static_cast<double>(in.size()), 0.9, 0.1);
  // The average alone would also accept an untouched frame, so the output must differ from the
  // input.
  EXPECT_NE(out.frame, in);
}

}  // namespace
}  // namespace tintaver::film_simulation
