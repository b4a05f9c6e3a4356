/*
 * Checks the lookup of density from log exposure, from a single query up to whole frames. The
 * plain search over a curve is the reference: the prepared curve must match it, the four-lane
 * lookup must match the prepared curve, and a developed frame must match sample by sample what
 * single lookups give. Most of these comparisons are on bits rather than within a tolerance, so a
 * faster path may not round differently. The rest pins the edges: NaN in queries and in samples,
 * infinities, empty and one-point curves, and inputs that must abort.
 */
#include "film_simulation/density.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace tintaver::film_simulation {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

Sampled sampled(const std::vector<float>& xs, const std::vector<float>& ys) {
  return Sampled::build(StridedFloats::of(xs), StridedFloats::of(ys));
}

TEST(InterpCurve, EndsSamplesAndNaN) {
  const std::vector<float> xs = {0.0f, 1.0f, 2.0f, 4.0f}, ys = {1.0f, 3.0f, -1.0f, 0.0f};
  struct Case {
    float x, y;
  };
  // Queries outside the samples take the end values, and those between run on a straight line:
  // 1.75 lies three quarters of the way from 3 to -1, giving 3 - 0.75 × 4 = 0.
  for (const Case& c :
       {Case{-kInf, 1.0f}, Case{-1.0f, 1.0f}, Case{0.0f, 1.0f}, Case{0.5f, 2.0f}, Case{1.0f, 3.0f},
        Case{1.75f, 0.0f}, Case{3.0f, -0.5f}, Case{4.0f, 0.0f}, Case{kInf, 0.0f}}) {
    EXPECT_FLOAT_EQ(interp_curve(xs, ys, c.x), c.y) << c.x;
  }
  EXPECT_EQ(interp_curve({}, {}, 1.0f), 0.0f);
  // A one-point curve answers its only value even for NaN. On a longer curve NaN gives 0 and a
  // warning, as checked next.
  EXPECT_EQ(interp_curve(std::vector<float>{2.0f}, std::vector<float>{5.0f}, NAN), 5.0f);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(interp_curve(xs, ys, NAN), 0.0f);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "WARNING: NaN value in interpolation query, returning 0.0\n");
}

TEST(Sampled, ArmsAgreeWithTheSearch) {
  std::vector<float> xs, ys;
  for (int i = 0; i < 256; ++i) {
    xs.push_back(-3.0f + 0.1f * static_cast<float>(i));
    ys.push_back(std::sin(0.05f * static_cast<float>(i)) + 1.0f);
  }
  const Sampled even = sampled(xs, ys);
  EXPECT_EQ(even.arm(), Sampled::Arm::Uniform);
  auto slightly = xs;
  // Shifting every later sample by the same amount lengthens just the step from 100 to 101 and
  // leaves the others as they were, up to rounding. This one stays within the tolerance for even
  // spacing, while the 0.02 % below does not.
  for (std::size_t i = 101; i < slightly.size(); ++i)
    slightly[i] += 0.1f * 0.00005f;  // one step 0.005 % longer
  EXPECT_EQ(sampled(slightly, ys).arm(), Sampled::Arm::Uniform);
  auto broken = xs;
  for (std::size_t i = 101; i < broken.size(); ++i) broken[i] += 0.1f * 0.0002f;  // 0.02 % longer
  const Sampled uneven = sampled(broken, ys);
  EXPECT_EQ(uneven.arm(), Sampled::Arm::Uneven);
  // The axis runs from -3 to 22.5, so the sweep also covers queries beyond both ends.
  for (float q = -3.5f; q < 23.0f; q += 0.0137f) {
    EXPECT_FLOAT_EQ(even.at(q), interp_curve(xs, ys, q)) << q;
    EXPECT_FLOAT_EQ(uneven.at(q), interp_curve(broken, ys, q)) << q;
  }
  // A repeated or a falling position is no even rising grid, so both curves must take the arm that
  // does not rely on a constant step.
  EXPECT_EQ(sampled({0.0f, 0.0f, 1.0f}, {1.0f, 2.0f, 3.0f}).arm(), Sampled::Arm::Uneven);
  EXPECT_EQ(sampled({1.0f, 0.5f, 0.0f}, {1.0f, 2.0f, 3.0f}).arm(), Sampled::Arm::Uneven);
}

// Bit for bit, not within a few ulps: the density stages' renders rest on these lookups.
TEST(Sampled, LookupsGiveTheSearchsBitsExactly) {
  std::vector<float> xs, ys, uneven;
  for (int i = 0; i < 101; ++i) {
    xs.push_back(-2.5f + 0.05f * static_cast<float>(i));
    ys.push_back(std::exp(0.03f * static_cast<float>(i)) - 0.7f * std::sin(0.2f * static_cast<float>(i)));
    // The i % 3 term makes the steps about 0.051, 0.051 and 0.048, far enough from equal to force
    // the uneven arm.
    uneven.push_back(-2.5f + 0.05f * static_cast<float>(i) + 0.001f * static_cast<float>(i % 3));
  }
  for (const std::vector<float>* curve_xs : {&xs, &uneven}) {
    const Sampled s = sampled(*curve_xs, ys);
    EXPECT_EQ(s.arm(), curve_xs == &xs ? Sampled::Arm::Uniform : Sampled::Arm::Uneven);
    std::vector<float> queries(curve_xs->begin(), curve_xs->end());  // every sample, exactly
    for (float q = -3.0f; q < 3.0f; q += 0.00731f) queries.push_back(q);
    // The floats just below and just above each sample are where an interval computed from the
    // step could land one off from the one the search finds.
    for (float x : *curve_xs)
      queries.insert(queries.end(), {std::nextafter(x, -kInf), std::nextafter(x, kInf)});
    for (float q : queries) {
      const float want = interp_curve(*curve_xs, ys, q), got = s.at(q);
      // Comparing bytes also tells -0 from 0, which == would treat as equal.
      ASSERT_EQ(std::memcmp(&want, &got, sizeof want), 0) << q << ": " << got << " for " << want;
    }
    // NaN is kept out of the compared queries because the two differ there: the search returns 0
    // with a warning, and this lookup returns NaN.
    EXPECT_TRUE(std::isnan(s.at(NAN)));
    EXPECT_EQ(s.at(-kInf), ys.front());
    EXPECT_EQ(s.at(kInf), ys.back());
  }
}

#if defined(__SSE2__)
// Four lanes at once give each lane the single lookup's bits, and an evenly sampled
// curve answers every in-between query on the fast path.
TEST(Sampled, FourLanesGiveTheSingleLookupsBits) {
  std::vector<float> xs, ys;
  for (int i = 0; i < 101; ++i) {
    xs.push_back(-2.5f + 0.05f * static_cast<float>(i));
    ys.push_back(std::exp(0.03f * static_cast<float>(i)) - 0.7f * std::sin(0.2f * static_cast<float>(i)));
  }
  const Sampled s = sampled(xs, ys);
  std::vector<float> queries(xs.begin(), xs.end());
  for (float q = -3.0f; q < 3.0f; q += 0.00731f) queries.push_back(q);
  for (float x : xs) queries.insert(queries.end(), {std::nextafter(x, -kInf), std::nextafter(x, kInf)});
  // These extras put NaN, infinities, signed zeros and huge values next to ordinary queries, so a
  // group can mix lanes that need different handling.
  queries.insert(queries.end(), {NAN, -kInf, kInf, -0.0f, 0.0f, 1e30f, -1e30f});
  std::size_t answered = 0;
  // The window moves by one query at a time, so nearly every query passes through all four lanes
  // and meets different neighbours.
  for (std::size_t i = 0; i + 4 <= queries.size(); ++i) {
    alignas(16) float got[4];
    __m128 out;
    // A false return means the group was not answered and `out` must not be read; a caller then
    // has to use the single lookup.
    if (!s.at4(_mm_loadu_ps(&queries[i]), out)) continue;
    ++answered;
    _mm_store_ps(got, out);
    for (std::size_t j = 0; j < 4; ++j) {
      const float want = s.at(queries[i + j]);
      // NaN never equals itself, so the bits are compared instead of the floats.
      ASSERT_EQ(std::bit_cast<std::uint32_t>(got[j]), std::bit_cast<std::uint32_t>(want))
          << queries[i + j] << ": " << got[j] << " for " << want;
    }
  }
  // Without this count the loop would also pass if the fast path declined every group.
  EXPECT_GT(answered, queries.size() / 2);
  // With samples 0.05 apart and q starting on one, the four offsets stay strictly between two
  // samples. Such groups must be answered, not declined.
  for (float q = -2.4f; q < 2.4f; q += 0.05f) {
    __m128 out;
    EXPECT_TRUE(s.at4(_mm_setr_ps(q + 0.01f, q + 0.02f, q + 0.03f, q + 0.04f), out)) << q;
  }
  std::vector<float> uneven = xs;
  // Moving one sample by 0.01, a fifth of a step, makes the curve uneven, and then even a plain
  // query in all lanes is declined.
  uneven[50] += 0.01f;
  __m128 out;
  EXPECT_FALSE(sampled(uneven, ys).at4(_mm_set1_ps(0.0f), out));
}
#endif

// Every bit pattern of a float (a stride through them) gets the single log's bits.
TEST(Log10Exposures, GiveTheSingleLogsBits) {
  // The counter has 64 bits because a 32-bit one would wrap and never reach 2^32. The stride gives
  // about 65,550 patterns, and since it is odd, the low bits vary along with the sign and
  // exponent. The specials and the fine sweep from 1e-6 to 1e4 cover values the stride may step
  // over.
  std::vector<float> in;
  for (std::uint64_t bits = 0; bits < (std::uint64_t{1} << 32); bits += 65521)
    in.push_back(std::bit_cast<float>(static_cast<std::uint32_t>(bits)));
  in.insert(in.end(),
            {0.0f, -0.0f, 1.0f, 10.0f, 0.1f, kInf, -kInf, NAN, std::numeric_limits<float>::denorm_min(),
             std::numeric_limits<float>::min(), std::numeric_limits<float>::max()});
  for (float v = 1e-6f; v < 1e4f; v *= 1.0007f) in.push_back(v);
  std::vector<float> out(in.size());
  log10_exposures(in.data(), out.data(), in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    const float want = log10_exposure(in[i]);
    ASSERT_EQ(std::bit_cast<std::uint32_t>(out[i]), std::bit_cast<std::uint32_t>(want)) << in[i];
  }
}

// A frame of linear exposures (wider than a chunk, not a multiple of four pixels)
// develops sample by sample as the single lookup of its log does.
TEST(ApplyDensityCurves, LinearFrameGivesEachSamplesLookup) {
  std::vector<float> log_e;
  film_data::Array2 curves{81, 3, std::vector<float>(243)};
  for (std::size_t i = 0; i < 81; ++i) {
    log_e.push_back(-4.0f + 0.1f * static_cast<float>(i));
    for (std::size_t c = 0; c < 3; ++c)
      curves(i, c) = 0.2f * static_cast<float>(c) + 3.0f / (1.0f + std::exp(-1.3f * (log_e.back() + 0.5f)));
  }
  const std::size_t width = 301;
  ImageFrame in(2, width, 3, ImageFrame::Unfilled{});
  // Exposures run over about 37 powers of two from 2^-16, far past both ends of the curve. The
  // period 997 is no multiple of 3, so each channel meets different values as the pattern repeats.
  for (std::size_t i = 0; i < in.size(); ++i)
    in.data()[i] = std::exp2(-16.0f + 0.0371f * static_cast<float>(i % 997));
  // A step of 7 moves on by one channel each time, so the odd values fall on all three curves and
  // at changing places within a group of four pixels.
  std::size_t at = 5;
  for (float v : {0.0f, -0.0f, -1.0f, NAN, kInf, 1e-40f, 1e30f, 1.0f, 1e-4f, 1e-5f}) {
    in.data()[at] = v;
    at += 7;
  }
  // This NaN sits in the next-to-last pixel of the frame, close to where the 602 pixels stop
  // filling whole groups of four.
  in.at(1, 299, 2) = NAN;
  const ImageFrame out = apply_density_curves(in, curves, log_e, ExposureScale::Linear);
  const std::array<Sampled, 3> s = sampled_curves(curves, log_e);
  for (std::size_t i = 0; i < in.size(); ++i) {
    // The expected value follows the whole chain for one sample: log, lookup on the curve of its
    // channel (i % 3), then the floor that turns negative and NaN densities into 0.
    const float want = floor_density(s[i % 3].at(log10_exposure(in.data()[i])));
    ASSERT_EQ(std::bit_cast<std::uint32_t>(out.data()[i]), std::bit_cast<std::uint32_t>(want)) << i;
  }
}

// Frames of every width up to past two groups of sixteen pixels develop sample by
// sample as the single lookup, whichever lanes read them.
TEST(ApplyDensityCurves, EveryWidthGivesEachSamplesLookup) {
  std::vector<float> log_e;
  film_data::Array2 curves{81, 3, std::vector<float>(243)};
  for (std::size_t i = 0; i < 81; ++i) {
    log_e.push_back(-4.0f + 0.1f * static_cast<float>(i));
    for (std::size_t c = 0; c < 3; ++c)
      curves(i, c) = 0.3f * static_cast<float>(c) + 2.5f / (1.0f + std::exp(-1.1f * (log_e.back() + 0.2f)));
  }
  const std::array<Sampled, 3> s = sampled_curves(curves, log_e);
  // 37 pixels are two groups of sixteen and five left over, so the widths cover every remainder
  // from 0 to 15.
  for (std::size_t width = 1; width <= 37; ++width) {
    ImageFrame in(2, width, 3, ImageFrame::Unfilled{});
    // Multiplying by 37 scatters neighbouring samples along the axis. The queries reach from -4.5
    // to at most 4.67 while the curves span -4 to 4, so both ends are clamped as well.
    for (std::size_t i = 0; i < in.size(); ++i)
      in.data()[i] = -4.5f + 0.0917f * static_cast<float>((i * 37) % 101);
    for (std::size_t i : {std::size_t{4}, in.size() - 1}) in.data()[i % in.size()] = NAN;
    // This is written last: at width 1 it lands on index 5, the final sample, and replaces the NaN
    // placed there.
    in.data()[(5 * width) % in.size()] = log_e[40];  // on a sample
    const ImageFrame out = apply_density_curves(in, curves, log_e);
    for (std::size_t i = 0; i < in.size(); ++i) {
      const float want = floor_density(s[i % 3].at(in.data()[i]));
      ASSERT_EQ(std::bit_cast<std::uint32_t>(out.data()[i]), std::bit_cast<std::uint32_t>(want))
          << width << " " << i;
    }
  }
}

TEST(Sampled, NaNSamplesAreDropped) {
  std::vector<float> xs, ys;
  for (int i = 0; i < 256; ++i) {
    xs.push_back(0.1f * static_cast<float>(i));
    ys.push_back(i >= 100 && i < 110 ? NAN : 0.01f * static_cast<float>(i));
  }
  const Sampled s = sampled(xs, ys);
  // The ten samples with NaN density go together with their positions, leaving 246. The hole they
  // leave makes one step much longer, hence the uneven arm.
  EXPECT_EQ(s.xs().size(), 246u);
  EXPECT_EQ(s.arm(), Sampled::Arm::Uneven);
  // The neighbours are now 9.9 and 11.0, so the result is 0.99 + (0.6 / 1.1) × 0.11 = 1.05.
  EXPECT_FLOAT_EQ(s.at(10.5f), 1.05f);  // across the gap, on the straight line
  EXPECT_EQ(sampled({}, {}).at(1.0f), 0.0f);
  EXPECT_EQ(sampled({1.0f}, {0.7f}).at(NAN), 0.7f);
  // When every sample is dropped, the curve behaves like an empty one and gives 0.
  EXPECT_EQ(sampled({1.0f, 2.0f}, {NAN, NAN}).at(1.5f), 0.0f);
}

TEST(ApplyDensityCurves, ClampsAtZeroAndDevelopsNaNToZero) {
  // Rows follow log exposure and columns are channels, so the first curve reads -1, 1, 3. At
  // -infinity it gives -1, which is floored to 0.
  film_data::Array2 curves{3, 3, {-1.0f, 0.0f, 0.5f, 1.0f, 1.0f, NAN, 3.0f, 2.0f, 1.5f}};
  const std::vector<float> log_e = {-1.0f, 0.0f, 1.0f};
  ImageFrame in(1, 3, 3, {-kInf, -0.75f, 0.5f, NAN, 0.5f, 0.25f, kInf, 0.0f, 1.0f});
  ::testing::internal::CaptureStderr();
  const ImageFrame out = apply_density_curves(in, curves, log_e);
  // Developing a NaN sample gives 0 silently, unlike the plain search, which warns.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  // Column 2 loses its NaN sample and runs straight from (-1, 0.5) to (1, 1.5).
  const std::vector<float> expected = {0.0f, 0.25f, 1.25f, 0.0f, 1.5f, 1.125f, 3.0f, 1.0f, 1.5f};
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_FLOAT_EQ(out.data()[i], expected[i]) << i;
}

TEST(ApplyDensityCurvesDeathTest, ChecksInOrder) {
  film_data::Array2 curves{3, 3, std::vector<float>(9)};
  // This call breaks all three rules at once, so its message shows that the image's channels are
  // checked first. The next two calls break one rule each.
  EXPECT_DEATH(apply_density_curves(ImageFrame(1, 1, 4), film_data::Array2{3, 2, std::vector<float>(6)},
                                    std::vector<float>{1.0f}),
               "Input must have 3 RGB channels");
  EXPECT_DEATH(apply_density_curves(ImageFrame(1, 1, 3), film_data::Array2{3, 2, std::vector<float>(6)},
                                    std::vector<float>(3)),
               "Density curves must have 3 CMY channels");
  EXPECT_DEATH(apply_density_curves(ImageFrame(1, 1, 3), curves, std::vector<float>(2)),
               "Log exposure and density curves must have same length");
}

TEST(EvalDensityModel, StaircaseBothWays) {
  film_data::DensityCurvesModel m;
  m.centers = {1, 3, {0.0f, 1.0f, 2.0f}};
  m.amplitudes = {1, 3, {0.5f, 1.0f, 0.25f}};
  m.sigmas = {1, 3, {0.3f, 0.3f, 0.3f}};
  // Far above all centres each layer gives its full amplitude, 0.5 + 1.0 + 0.25 = 1.75. The
  // positive form runs the other way and reaches that sum far below them.
  EXPECT_NEAR(eval_density_model(m, 0, false, 100.0f), 1.75f, 1e-6);
  EXPECT_NEAR(eval_density_model(m, 0, false, -100.0f), 0.0f, 1e-6);
  EXPECT_NEAR(eval_density_model(m, 0, true, 100.0f), 0.0f, 1e-6);
  EXPECT_NEAR(eval_density_model(m, 0, true, -100.0f), 1.75f, 1e-6);
  // At x = 1 the first layer is 1 / 0.3 = 3.33 widths past its centre and almost complete, the
  // second is at half, and the third has barely begun.
  EXPECT_NEAR(eval_density_model(m, 0, false, 1.0f), 0.5f * 0.99957f + 0.5f + 0.25f * 0.00043f, 1e-4);
  EXPECT_TRUE(std::isnan(eval_density_model(m, 0, false, NAN)));
  film_data::DensityCurvesModel empty;
  EXPECT_EQ(eval_density_model(empty, 0, false, 1.0f), 0.0f);
  // An empty model gives negative zero. The comparison above accepts either zero, so the sign
  // needs its own check.
  EXPECT_TRUE(std::signbit(eval_density_model(empty, 0, false, 1.0f)));
}

}  // namespace
}  // namespace tintaver::film_simulation
