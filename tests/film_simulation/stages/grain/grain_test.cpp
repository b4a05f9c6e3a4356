// The grain synthesis: the draws keep the clean density on average and scale with the
// amount, do not depend on the thread count, survive bad densities, and the luma blend
// and texture step do what they promise.
#include "film_simulation/stages/grain/grain.hpp"

#include <gtest/gtest.h>
#include <tbb/global_control.h>
#include <tbb/task_arena.h>

#include <cmath>
#include <cstdlib>

#include "support/grain_fixture.hpp"

namespace tintaver::film_simulation {
namespace {

using testing::grain_film;
using testing::ramp_frame;
using testing::uniform_frame;

// The stage's parameters at 2 micrometres per pixel with the default settings.
GrainParams default_params() {
  // The film terms come from the stock record and the rest are fixed here, so editing that stock's
  // record shifts the spreads these tests measure.
  const StockGrainRecord r = stock_grain_record("kodak_vision3_500t");
  GrainParams p;
  p.pixel_pitch = 2.0f;
  p.acutance_px = 2.1f;
  p.acutance = 1.5f;
  p.acutance_on = 1;
  p.rms_granularity = r.rms_granularity;
  p.density_min = r.density_min;
  p.uniformity = r.uniformity;
  p.sublayer_area = r.sublayer_area;
  p.particle_size = 16.0f;
  p.blur_px = 2.67f;
  return p;
}

// The bare draw: no dye blur, no film-plane blur, no acutance.
GrainParams bare_params(GrainStatistics statistics) {
  // Only the spatial steps are switched off and the film's terms stay as they are. Each pixel's
  // deviation is then its own draw, which the checks on mean and spread below rely on.
  GrainParams p = default_params();
  p.acutance_on = 0;
  p.particle_size = 0.0f;
  p.blur_px = 0.0f;
  p.statistics = statistics;
  return p;
}

// Each call gets its own pool, sized to the frame, and its own lock, so runs share no buffers. A
// failure is reported with EXPECT because ASSERT cannot be used in a function that returns a
// value; the caller then receives an empty frame.
ImageFrame grain(const ImageFrame& clean, const GrainParams& p,
                 const film_data::Profile& film = *grain_film()) {
  BufferPool pool(clean.height(), clean.width());
  std::mutex lock;
  auto out = apply_grain(clean, film, p, pool, lock);
  EXPECT_TRUE(out) << out.message();
  return out ? *out : ImageFrame{};
}

struct Stats {
  double mean = 0, sd = 0;
};
// Samples are interleaved, so channel c starts at index c and recurs every third sample. The
// spread is the root of the mean square less the squared mean: samples 1 and 3 give sqrt(5 - 4) =
// 1. Sums are kept in double so that thousands of float samples do not erode the small difference.
Stats channel_stats(const ImageFrame& f, std::size_t c) {
  double s = 0, ss = 0;
  for (std::size_t i = c; i < f.size(); i += 3) {
    s += f.data()[i];
    ss += static_cast<double>(f.data()[i]) * f.data()[i];
  }
  const double n = static_cast<double>(f.pixels());
  return {s / n, std::sqrt(ss / n - (s / n) * (s / n))};
}

TEST(GrainCurves, BracketsClampAndInterpolate) {
  const std::vector<float> xs{0.0f, 1.0f, 3.0f};
  const float ys[] = {10.0f, 20.0f, 40.0f};
  const struct {
    float q, value;
  } cases[] = {{-5.0f, 10.0f}, {0.0f, 10.0f}, {0.5f, 15.0f}, {1.0f, 20.0f},
               {2.5f, 35.0f},  {3.0f, 40.0f}, {9.0f, 40.0f}};
  for (const auto& c : cases) EXPECT_FLOAT_EQ(bracket(xs, c.q).read(ys), c.value) << c.q;
}

TEST(GrainSynthesis, DrawsKeepTheCleanDensityOnAverage) {
  for (auto type : {film_data::ProfileType::Negative, film_data::ProfileType::Positive})
    for (auto stats : {GrainStatistics::Gaussian, GrainStatistics::Exact, GrainStatistics::Fast}) {
      const ImageFrame out = grain(uniform_frame(64, 64, 0.8f), bare_params(stats), *grain_film(type));
      for (std::size_t c = 0; c < 3; ++c) {
        // The standard error of the mean is about 0.3 / sqrt(4096) = 0.005, so the 0.02 allowed is
        // roughly four of them.
        const Stats st = channel_stats(out, c);
        // 4096 draws of a spread near 0.3, the Gaussian's rare negative draws clipped to 0.
        EXPECT_NEAR(st.mean, 0.8, 0.02) << static_cast<int>(type) << static_cast<int>(stats) << c;
        // A draw that handed back the clean density untouched would pass the mean check; this
        // lower bound on the spread rules it out.
        EXPECT_GT(st.sd, 0.01) << static_cast<int>(stats) << c;
      }
    }
}

TEST(GrainSynthesis, DoublingTheAmountDoublesTheGrain) {
  const ImageFrame clean = uniform_frame(48, 48, 0.8f);
  GrainParams p = bare_params(GrainStatistics::Gaussian);
  p.amount = 0.25f;  // weak enough that no draw is clipped at 0
  const ImageFrame once = grain(clean, p);
  // Only the amount changes between the runs, so a pixel that lay 0.01 above 0.8 at 0.25 must lie
  // 0.02 above it at 0.5.
  p.amount = 0.5f;
  const ImageFrame twice = grain(clean, p);
  // Same random numbers, four times fewer particles: each pixel's deviation doubles.
  for (std::size_t i = 0; i < once.size(); ++i)
    ASSERT_NEAR(twice.data()[i] - 0.8f, 2.0f * (once.data()[i] - 0.8f), 2e-5f) << i;
  EXPECT_NEAR(channel_stats(twice, 1).sd, 2.0 * channel_stats(once, 1).sd, 1e-4);
}

TEST(GrainSynthesis, ResultDoesNotDependOnTheThreadCount) {
  const ImageFrame clean = ramp_frame(80, 72);
  GrainParams shared = default_params();
  shared.luma = 0.5f;
  GrainParams only = default_params();
  only.texture = GrainTexture::GrainOnly;
  // The sets cover different routes through the stage: the defaults, channels sharing half their
  // noise, the grain-only texture, and exact draws without any blur.
  for (const GrainParams& p : {default_params(), shared, only, bare_params(GrainStatistics::Exact)}) {
    ImageFrame eight;
    tbb::task_arena arena(8);
    arena.execute([&] { eight = grain(clean, p); });
    ImageFrame one;
    {
      // The limit holds only while this object lives. The inner block ends it, so the next
      // parameter set can run on several threads again.
      tbb::global_control single(tbb::global_control::max_allowed_parallelism, 1);
      one = grain(clean, p);
    }
    // The comparison is exact: a random stream tied to a thread, or a sum whose order depends on
    // how the work is split, would show up here.
    EXPECT_EQ(eight, one) << static_cast<int>(p.statistics) << " " << p.luma;
  }
}

TEST(GrainSynthesis, BadDensitiesFinishAndStayLocal) {
  ImageFrame clean = uniform_frame(24, 24, 0.7f);
  // Each channel gets a different kind of bad value, at a different pixel.
  clean.at(5, 5, 0) = NAN;
  clean.at(12, 12, 1) = INFINITY;
  clean.at(18, 3, 2) = -INFINITY;
  for (auto stats : {GrainStatistics::Gaussian, GrainStatistics::Exact, GrainStatistics::Fast}) {
    GrainParams p = default_params();
    p.statistics = stats;
    // Sharing noise between channels, with the default blur and acutance left on, gives a bad
    // value ways to reach other channels and neighbouring pixels. Every sample of the output is
    // therefore checked, not just the three that were spoiled.
    p.luma = 0.3f;
    const ImageFrame out = grain(clean, p);
    for (float v : out.samples()) ASSERT_TRUE(std::isfinite(v)) << static_cast<int>(stats);
  }
}

TEST(GrainSynthesis, TapLinesNameEverySubLayerOfTheCountedDraws) {
  const ImageFrame clean = uniform_frame(8, 8, 0.8f);
  // The variable belongs to the whole process, so it is removed again after the two runs to keep
  // later tests from printing.
  setenv("TINTAVER_TAP", "1", 1);
  ::testing::internal::CaptureStderr();
  grain(clean, bare_params(GrainStatistics::Fast));
  // Only one stderr capture can be open at a time, so this text must be fetched before the second
  // capture starts.
  const std::string counted = ::testing::internal::GetCapturedStderr();
  ::testing::internal::CaptureStderr();
  grain(clean, bare_params(GrainStatistics::Gaussian));
  const std::string gaussian = ::testing::internal::GetCapturedStderr();
  unsetenv("TINTAVER_TAP");

  std::size_t lines = 0;
  for (std::size_t at = counted.find("GRAIN layer: particles/px "); at != std::string::npos;
       at = counted.find("GRAIN layer: particles/px ", at + 1))
    ++lines;
  // Three sub-layers in each of three channels make nine lines.
  EXPECT_EQ(lines, 9u) << counted;
  EXPECT_NE(counted.find("  dye sigma None px\n"), std::string::npos) << counted;
  // The Gaussian run prints no such line, so the count above belongs to the counted draws alone.
  EXPECT_EQ(gaussian.find("GRAIN layer"), std::string::npos);
}

TEST(GrainLuma, FullShareGivesEveryChannelTheSameNormalisedNoise) {
  const ImageFrame clean = uniform_frame(32, 32, 0.8f);
  GrainParams p = bare_params(GrainStatistics::Gaussian);
  p.luma = 1.0f;
  const ImageFrame one = grain(clean, p);
  p.luma = 2.0f;  // acts as 1
  EXPECT_EQ(grain(clean, p), one);
  // On a uniform frame each channel's sigma is one constant, so the ratio of two
  // channels' deviations is the same at every pixel.
  const float ratio = (one.at(0, 0, 0) - 0.8f) / (one.at(0, 0, 1) - 0.8f);
  for (std::size_t y = 0; y < 32; ++y)
    for (std::size_t x = 0; x < 32; ++x) {
      const float d1 = one.at(y, x, 1) - 0.8f;
      // Near zero the quotient magnifies rounding, so pixels whose channel 1 deviation is under
      // 0.01 are skipped.
      if (std::fabs(d1) < 1e-2f) continue;
      ASSERT_NEAR((one.at(y, x, 0) - 0.8f) / d1, ratio, 2e-2f * std::fabs(ratio)) << y << " " << x;
    }
  // The strength of each channel stays what it is without the blend.
  p.luma = 0.0f;
  const ImageFrame independent = grain(clean, p);
  // The two runs draw different noise, so their spreads agree only statistically. With 1024 pixels
  // a measured spread wanders by about 1 / sqrt(2 x 1024), or 2 percent, well inside the 15
  // allowed.
  for (std::size_t c = 0; c < 3; ++c)
    EXPECT_NEAR(channel_stats(one, c).sd, channel_stats(independent, c).sd,
                0.15 * channel_stats(independent, c).sd);
}

TEST(GrainTextureStep, TexturesAgreeWithoutAcutanceAndWholeFieldKeepsItsSums) {
  const ImageFrame clean = ramp_frame(40, 40);
  GrainParams p = default_params();
  p.acutance_on = 0;
  const ImageFrame whole = grain(clean, p);
  p.texture = GrainTexture::GrainOnly;
  const ImageFrame only = grain(clean, p);
  for (std::size_t i = 0; i < whole.size(); ++i) ASSERT_NEAR(only.data()[i], whole.data()[i], 1e-5f) << i;

  // The adjacency mask keeps each channel's sum of clipped densities and zeroes the rest.
  ImageFrame field = ramp_frame(40, 40);
  // One negative density makes the clipping visible: it must count as 0 both in the sums below and
  // in the extract.
  field.at(3, 3, 0) = -0.5f;
  double before[3] = {0, 0, 0};
  for (std::size_t i = 0; i < field.size(); ++i) before[i % 3] += std::fmax(field.data()[i], 0.0f);
  GrainParams sharp = default_params();
  BufferPool pool(40, 40);
  std::mutex lock;
  // With the blur off, nothing but the adjacency mask acts on the field.
  sharp.blur_px = 0.0f;
  auto out = extract_grain(field, std::nullopt, sharp, pool, lock);
  ASSERT_TRUE(out) << out.message();
  // The extract is given relative to the minimum density, so a sample clipped to 0 comes out as
  // minus that minimum.
  EXPECT_FLOAT_EQ(out->at(3, 3, 0), -sharp.density_min[0]);
  for (std::size_t c = 0; c < 3; ++c) {
    double after = 0;
    // The minimum density is added back at every pixel before summing, which brings the total onto
    // the same footing as the clipped input.
    for (std::size_t i = c; i < out->size(); i += 3) after += out->data()[i] + sharp.density_min[c];
    EXPECT_NEAR(after, before[c], 1e-5 * before[c]) << c;
  }
  // Grain-only needs a base to work over. Called directly with none, the step must return an error
  // rather than a frame.
  sharp.texture = GrainTexture::GrainOnly;
  auto no_base = extract_grain(field, std::nullopt, sharp, pool, lock);
  ASSERT_FALSE(no_base);
  EXPECT_EQ(no_base.message(), "apply_grain builds the base this extract is over");
}

}  // namespace
}  // namespace tintaver::film_simulation
