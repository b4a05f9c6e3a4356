/*
 * Checks the random numbers and particle counts behind the grain, from single generator values up
 * to whole planes drawn by sample_grain_counts. The generators keep their state in one
 * std::uint32_t that each call advances, so a test seeds it with seed_at and seeds it again to
 * replay a sequence. Statistical tests use fixed seeds and bounds of several standard errors, so
 * they give the same result on every run. The plane tests compare outputs exactly wherever the
 * same draw must repeat.
 */
#include "film_simulation/stages/grain/grain_counts.hpp"

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <cmath>

namespace tintaver::film_simulation {
namespace {

TEST(GrainRandom, PublishedValues) {
  EXPECT_EQ(mix32(1), 0x688990c0u);
  EXPECT_EQ(seed_at(0, 0, 0), 0x944fb554u);
  EXPECT_EQ(seed_at(1, 2, 3), 0x98f7427eu);
  std::uint32_t s = seed_at(0, 0, 0);
  EXPECT_EQ(next_u32(s), 0xdb104d37u);
  EXPECT_EQ(next_u32(s), 0xb4ccd6dcu);
  // Seeding again replays the sequence: next_u64 joins the two 32-bit values above, the first one
  // in the high half.
  s = seed_at(0, 0, 0);
  EXPECT_EQ(next_u64(s), 0xdb104d37b4ccd6dcull);
  s = seed_at(0, 0, 0);
  EXPECT_DOUBLE_EQ(uniform53(s), 0.85571749315276979);
  // Even from state 0 both ends stay excluded; a float that rounded up to 1 would fail here.
  s = 0;
  for (int i = 0; i < 1000; ++i) {
    const float u = next_uniform(s);
    ASSERT_GT(u, 0.0f);
    ASSERT_LT(u, 1.0f);
  }
}

TEST(GrainRandom, NormalsHaveUnitMoments) {
  double zs = 0, zz = 0, bs = 0, bb = 0;
  const int n = 40000;
  std::uint32_t state = seed_at(9, 0, 0);
  for (int i = 0; i < n; ++i) {
    const double z = ziggurat_normal(state);
    zs += z;
    zz += z * z;
    // normal_at is addressed by stream and position instead of a running state; the remainder and
    // quotient by 200 walk a 200 by 200 grid, so no position repeats.
    const double b = normal_at(3, static_cast<std::uint32_t>(i % 200), static_cast<std::uint32_t>(i / 200));
    bs += b;
    bb += b * b;
  }
  // With 40000 draws the standard error of the mean is 1/200 = 0.005, so 0.02 allows four of them.
  EXPECT_NEAR(zs / n, 0.0, 0.02);
  EXPECT_NEAR(zz / n, 1.0, 0.03);
  EXPECT_NEAR(bs / n, 0.0, 0.02);
  EXPECT_NEAR(bb / n, 1.0, 0.03);
}

TEST(GrainCounts, MethodThresholds) {
  struct Case {
    double mean;
    GrainStatistics stats;
    CountMethod method;
  };
  // Rows sit on both sides of each switch: 10 itself already leaves multiplication, Fast still
  // rejects at 30 and Exact at 500, and Gaussian stays with rejection even at 1e9.
  const Case cases[] = {
      {9.99, GrainStatistics::Exact, CountMethod::Multiplication},
      {10.0, GrainStatistics::Exact, CountMethod::TransformedRejection},
      {30.0, GrainStatistics::Fast, CountMethod::TransformedRejection},
      {30.000001, GrainStatistics::Fast, CountMethod::NormalApproximation},
      {500.0, GrainStatistics::Exact, CountMethod::TransformedRejection},
      {501.0, GrainStatistics::Exact, CountMethod::NormalApproximation},
      {1e9, GrainStatistics::Gaussian, CountMethod::TransformedRejection},
  };
  for (const Case& c : cases) EXPECT_EQ(count_method(c.mean, c.stats), c.method) << c.mean;
}

TEST(GrainCounts, CountsArePoissonForEveryMethod) {
  for (double mean : {0.5, 4.0, 25.0, 200.0, 2000.0}) {
    for (GrainStatistics stats : {GrainStatistics::Exact, GrainStatistics::Fast}) {
      double s = 0, ss = 0;
      const int n = 20000;
      for (int i = 0; i < n; ++i) {
        // Each draw gets the seed of its own position, as pixels do, so correlated neighbouring
        // seeds would show up in the moments too.
        std::uint32_t state = seed_at(5, static_cast<std::uint32_t>(i), 7);
        const double k = draw_count(mean, stats, state);
        ASSERT_GE(k, 0.0);
        ASSERT_EQ(k, std::floor(k));
        s += k;
        ss += k * k;
      }
      const double m = s / n, var = ss / n - m * m;
      // Four standard errors: for a mean of 25 that is 4 * sqrt(25 / 20000), about 0.14. A Poisson
      // variance equals its mean, hence the ratio of 1 below.
      EXPECT_NEAR(m, mean, 4 * std::sqrt(mean / n)) << mean;
      EXPECT_NEAR(var / mean, 1.0, 0.06) << mean;
    }
  }
}

struct Planes {
  Plane density, out;
  Planes(std::size_t rows, std::size_t cols, float d) : density(rows, cols), out(rows, cols) {
    std::fill(density.data.begin(), density.data.end(), d);
  }
};

TEST(GrainCounts, SampledDensityKeepsItsMeanAndNeverGoesNegative) {
  SubLayerDraw r{0.05f, 2.0f, 40.0f, 0.5f, 3, 0.0f, GrainStatistics::Exact};
  Planes p(64, 64, 0.75f);
  sample_grain_counts(r, p.density.view(), p.out.view());
  double mean = 0;
  for (float v : p.out.data) {
    ASSERT_GE(v, 0.0f);
    mean += v;
  }
  EXPECT_NEAR(mean / p.out.data.size(), 0.8, 0.01);

  // The same pixel and stream always draw alike; another stream draws otherwise.
  Planes again(64, 64, 0.75f);
  sample_grain_counts(r, again.density.view(), again.out.view());
  EXPECT_EQ(again.out.data, p.out.data);
  r.stream = 4;
  sample_grain_counts(r, again.density.view(), again.out.view());
  EXPECT_NE(again.out.data, p.out.data);
}

TEST(GrainCounts, ResultDoesNotDependOnThreads) {
  const SubLayerDraw r{0.0f, 1.5f, 12.0f, 0.3f, 1, 0.0f, GrainStatistics::Fast};
  Planes many(96, 80, 0.4f), one(96, 80, 0.4f);
  // Densities cycle from 0 to 1.2, so neighbouring pixels have different means and a random state
  // shared between pixels would be noticed.
  for (std::size_t i = 0; i < many.density.data.size(); ++i)
    many.density.data[i] = one.density.data[i] = static_cast<float>(i % 13) * 0.1f;
  sample_grain_counts(r, many.density.view(), many.out.view());
  {
    // The limit lasts as long as this object, so the block confines it to the second draw.
    tbb::global_control single(tbb::global_control::max_allowed_parallelism, 1);
    sample_grain_counts(r, one.density.view(), one.out.view());
  }
  EXPECT_EQ(many.out.data, one.out.data);
}

TEST(GrainCounts, DegenerateDensitiesFinish) {
  SubLayerDraw r{0.0f, 1.0f, 10.0f, 1.0f, 0, 0.0f, GrainStatistics::Gaussian};
  Planes p(3, 3, 0.5f);
  p.density.data[0] = NAN;
  p.density.data[1] = 5.0f;   // at the ceiling: about half a million times the particles
  p.density.data[2] = -1.0f;  // clamped to a tiny mean
  p.density.data[3] = INFINITY;
  sample_grain_counts(r, p.density.view(), p.out.view());
  // NaN passes through, while infinity ends at the same ceiling as the density of 5.
  EXPECT_TRUE(std::isnan(p.out.data[0]));
  EXPECT_NEAR(p.out.data[1], 1.0f, 0.01f);
  EXPECT_GE(p.out.data[2], 0.0f);
  EXPECT_NEAR(p.out.data[3], 1.0f, 0.01f);
  r.particles = 0;  // no particles at all: nothing develops
  sample_grain_counts(r, p.density.view(), p.out.view());
  // Pixel 4 has the ordinary density 0.5, so the zero comes from the missing particles and not
  // from its input.
  EXPECT_EQ(p.out.data[4], 0.0f);
}

}  // namespace
}  // namespace tintaver::film_simulation
