#include "film_simulation/stages/exposure/exposure_stage.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "film_simulation/autoexposure.hpp"

namespace tintaver::film_simulation {
namespace {

ImageFrame uniform(std::size_t rows, std::size_t cols, float v) {
  ImageFrame f(rows, cols, 3);
  std::fill(f.samples().begin(), f.samples().end(), v);
  return f;
}

TEST(AutoExposure, UniformPicturesMeterToTheirStops) {
  struct Case {
    float level;
    float ev;
  };
  for (bool centre : {true, false})
    for (const Case c : {Case{0.184f, 0.0f}, Case{0.092f, 1.0f}, Case{0.368f, -1.0f}})
      EXPECT_NEAR(auto_exposure_ev(uniform(30, 40, c.level), centre), c.ev, 1e-5) << c.level << " " << centre;
}

// The meter weighs a pixel 0.2126 R + 0.7152 G + 0.0722 B: a picture of one primary
// whose weighted level is mid grey meters to 0 EV, as the grey picture does.
TEST(AutoExposure, PrimariesWeighAsRec709Luminance) {
  constexpr float kWeights[3] = {0.2126f, 0.7152f, 0.0722f};
  for (std::size_t primary = 0; primary < 3; ++primary) {
    ImageFrame f = uniform(30, 40, 0.0f);
    for (std::size_t p = 0; p < f.pixels(); ++p) f.data()[p * 3 + primary] = 0.184f / kWeights[primary];
    for (bool centre : {true, false})
      EXPECT_NEAR(auto_exposure_ev(f, centre), 0.0f, 1e-5) << "primary " << primary << " " << centre;
  }
}

TEST(AutoExposure, BlackPictureGivesZeroWithTheWarning) {
  for (bool centre : {true, false}) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(auto_exposure_ev(uniform(8, 8, 0.0f), centre), 0.0f);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Warning: Autoexposure is Inf. Setting autoexposure compensation to 0 EV.\n");
  }
}

TEST(AutoExposure, NanPixelsAreLeftOutOfTheMeter) {
  for (bool centre : {true, false}) {
    ImageFrame f = uniform(40, 40, 0.092f);
    for (std::size_t c = 0; c < 40; c += 3) f.at(0, c, 1) = NAN;  // every third pixel of the top row
    f.at(20, 20, 0) = NAN;
    EXPECT_NEAR(auto_exposure_ev(f, centre), 1.0f, 1e-5) << centre;
    testing::internal::CaptureStderr();
    EXPECT_EQ(auto_exposure_ev(uniform(4, 4, NAN), centre), 0.0f);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("0 EV"), std::string::npos);
  }
}

TEST(AutoExposure, MedianSamplesAtMostTenThousandPixels) {
  // A 1000 x 1000 ramp: samples every 100th pixel, 10000 of them, so the level is the
  // mean of the two middle samples, pixels 499900 and 500000.
  ImageFrame f(1000, 1000, 3);
  for (std::size_t p = 0; p < f.pixels(); ++p)
    for (int c = 0; c < 3; ++c) f.data()[p * 3 + c] = static_cast<float>(p) * 1e-6f;
  EXPECT_NEAR(metered_level(f, false), (0.4999f + 0.5f) * 0.5f, 1e-5);
  // A 20 x 20 picture is sampled at every pixel: an odd ramp's median is its middle.
  ImageFrame small(20, 20, 3);
  for (std::size_t p = 0; p < small.pixels(); ++p)
    for (int c = 0; c < 3; ++c) small.data()[p * 3 + c] = p == 0 ? 100.0f : static_cast<float>(p) / 400.0f;
  EXPECT_NEAR(metered_level(small, false), (200 + 201) / 2.0f / 400.0f, 1e-6);
}

TEST(AutoExposure, CentreWeightsFadeTowardTheCorners) {
  // A bright centre and a dark rim: the centre dominates the centre-weighted level.
  ImageFrame f = uniform(101, 101, 0.01f);
  for (std::size_t r = 40; r < 61; ++r)
    for (std::size_t c = 40; c < 61; ++c)
      for (int k = 0; k < 3; ++k) f.at(r, c, k) = 1.0f;
  EXPECT_GT(metered_level(f, true), 3 * metered_level(f, false));
}

struct ExposureRun : ::testing::Test {
  Result<ImageFrame> run(const ExposureSettings& s, const ImageFrame& in) {
    ExposureStage stage(1);
    stage.set_settings(s);
    EXPECT_TRUE(stage.prepare(ctx));
    auto out = stage.process(ctx, StageFrame(in), 0, Carry{});
    if (!out) return out.error();
    return (*out)->host();
  }
  RunContext ctx;
};

TEST_F(ExposureRun, GainsCombineWhiteBalanceExposureAndAutoExposure) {
  ImageFrame in(1, 2, 3, {0.1f, 0.2f, 0.3f, -0.5f, NAN, 1.0f});
  ExposureSettings s;
  s.enable_auto = false;
  s.input_ev = 1;
  ctx.auto_exposure_ev = 3;  // ignored while automatic exposure is off
  ImageFrame out = *run(s, in);
  EXPECT_EQ(out.at(0, 0, 1), 0.4f);
  EXPECT_EQ(out.at(0, 1, 0), -1.0f);
  EXPECT_TRUE(std::isnan(out.at(0, 1, 1)));

  ctx.wb_multipliers[0] = 2;
  ctx.wb_multipliers[2] = 0.5f;
  s.film_offset_ev = -1;
  const auto g = exposure_gains(s, ctx);
  EXPECT_EQ(g[0], 2.0f);
  EXPECT_EQ(g[1], 1.0f);
  EXPECT_EQ(g[2], 0.5f);
  s.enable_auto = true;
  EXPECT_EQ(exposure_gains(s, ctx)[1], 8.0f);

  // Unit gains still give a new frame equal to the input.
  s = ExposureSettings{};
  s.enable_auto = false;
  ctx.wb_multipliers[0] = ctx.wb_multipliers[2] = 1;
  ExposureStage stage(1);
  stage.set_settings(s);
  EXPECT_FALSE(stage.is_noop());
  const StageFrame frame(in);
  EXPECT_TRUE(stage.prepare(ctx));
  auto shared = stage.process(ctx, frame, 0, Carry{});
  ASSERT_TRUE(shared);
  EXPECT_NE((*shared)->host().data(), frame.host().data());
  EXPECT_EQ((*shared)->host().at(0, 0, 2), 0.3f);
}

// A raw's clip white as a daylight decode leaves it (red held highest), under a warm
// as-shot white that cuts red and lifts blue: the light the sensor clipped in every
// channel, and in its largest one only, prints neutral; a ramp up to the clip white
// turns neutral by degrees; pixels below the knee keep their plain gains.
TEST_F(ExposureRun, ClippedLightStaysNeutralUnderAWarmWhite) {
  const std::array<float, 3> white{1.88f, 1.05f, 1.11f};
  ctx.clip_white = white;
  ctx.wb_multipliers[0] = 0.55f;
  ctx.wb_multipliers[2] = 1.9f;
  ExposureSettings s;
  s.enable_auto = false;
  s.input_ev = 0.5f;
  const auto g = exposure_gains(s, ctx);
  constexpr std::size_t kRamp = 41;
  // Fully clipped, beyond the clip white (a rebuilt highlight), red clipped alone,
  // then two unclipped colours and the ramp of a bluish sky into the clip white.
  std::vector<float> px = {1.88f, 1.05f, 1.11f, 2.05f, 2.05f, 2.05f, 1.88f, 0.6f,
                           0.4f,  0.3f,  0.5f,  0.2f,  1.3f,  0.7f,  0.75f};
  for (std::size_t k = 0; k < kRamp; ++k) {
    const float t = static_cast<float>(k) / (kRamp - 1);
    for (int c = 0; c < 3; ++c) px.push_back(white[c] * (0.5f + 0.5f * t) * (c == 2 ? 1.0f : 0.8f));
  }
  const std::size_t n = px.size() / 3;
  const ImageFrame in(1, n, 3, px);
  const ImageFrame out = *run(s, in);
  const auto spread = [&](std::size_t i) {
    const float a = out.at(0, i, 0), b = out.at(0, i, 1), c = out.at(0, i, 2);
    return (std::max({a, b, c}) - std::min({a, b, c})) / std::max((a + b + c) / 3.0f, 1e-6f);
  };
  for (std::size_t i : {0u, 1u, 2u}) EXPECT_LT(spread(i), 1e-6f) << "clipped pixel " << i;
  // The neutral keeps the mean of the scaled channels.
  EXPECT_NEAR(out.at(0, 0, 1), (1.88f * g[0] + 1.05f * g[1] + 1.11f * g[2]) / 3.0f, 1e-5f);
  for (std::size_t i : {3u, 4u})
    for (int c = 0; c < 3; ++c) EXPECT_EQ(out.at(0, i, c), in.at(0, i, c) * g[c]) << "unclipped pixel " << i;
  // Up the ramp the tint fades without a step: never rising, never by more than a
  // tenth of the plain spread from one pixel to the next, gone at the clip white.
  const float plain = spread(5);
  for (std::size_t i = 6; i < n; ++i) {
    EXPECT_LE(spread(i), spread(i - 1) + 1e-6f) << i;
    EXPECT_LE(spread(i - 1) - spread(i), 0.1f * plain) << i;
  }
  EXPECT_LT(spread(n - 1), 1e-6f);

  // Without a clip white the same pixels take the plain gains.
  ctx.clip_white.reset();
  const ImageFrame bare = *run(s, in);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(bare.at(0, 0, c), in.at(0, 0, c) * g[c]);
}

}  // namespace
}  // namespace tintaver::film_simulation

namespace tintaver::film_simulation {
namespace {

// A picture handed over that nothing else holds is scaled in place: the output is the
// input's own frame, with the values a run over a shared copy gives, bit for bit (a
// clip white and a NaN among them); a picture someone else still holds is left as it
// was and the output is a new frame.
// A row exposed a block at a time, into another buffer or in place, is each pixel as
// exposed_pixel gives it: pixels far from the clip white, rolling off towards it, past
// it, with a NaN or an infinity in a channel, in runs that end inside a block and
// rows that end inside one.
TEST(ExposedPixels, ARowIsEachPixelExposedAlone) {
  const std::array<float, 3> gains{1.7f, 0.9f, 1.3f};
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const std::vector<std::array<float, 3>> kinds{{0.1f, 0.2f, 0.3f}, {0.8f, 0.85f, 0.7f},  {0.95f, 0.2f, 0.1f},
                                                {2.0f, 1.5f, 3.0f}, {nan, 0.9f, 0.2f},    {0.1f, nan, nan},
                                                {inf, 0.5f, 0.5f},  {-0.3f, 0.0f, -0.0f}, {nan, nan, nan}};
  for (const auto& clip : {std::optional<std::array<float, 3>>{},
                           std::optional<std::array<float, 3>>{std::array<float, 3>{1.0f, 0.9f, 1.1f}}})
    for (std::size_t n : {1u, 63u, 64u, 65u, 200u}) {
      std::vector<float> in(3 * n);
      std::uint32_t state = static_cast<std::uint32_t>(n);
      for (std::size_t i = 0; i < n; ++i) {
        state = state * 1664525u + 1013904223u;
        const auto& kind = kinds[(state >> 16) % kinds.size()];
        for (int c = 0; c < 3; ++c)
          in[3 * i + c] = kind[c] * (1.0f + static_cast<float>(state & 255u) / 4096.0f);
      }
      std::vector<float> out(3 * n), in_place = in;
      exposed_pixels(in.data(), n, gains, clip, out.data());
      exposed_pixels(in_place.data(), n, gains, clip, in_place.data());
      for (std::size_t i = 0; i < n; ++i) {
        const auto want = exposed_pixel(in.data() + 3 * i, gains, clip);
        for (int c = 0; c < 3; ++c) {
          ASSERT_EQ(std::bit_cast<std::uint32_t>(out[3 * i + c]), std::bit_cast<std::uint32_t>(want[c]))
              << n << " pixels, pixel " << i << " channel " << c << (clip ? " with" : " without")
              << " a clip white";
          ASSERT_EQ(std::bit_cast<std::uint32_t>(in_place[3 * i + c]), std::bit_cast<std::uint32_t>(want[c]))
              << "in place: " << n << " pixels, pixel " << i << " channel " << c;
        }
      }
    }
}

TEST(ExposureInPlace, AHandedOverPictureIsScaledInPlaceAndASharedOneIsLeftAlone) {
  RunContext ctx;
  ctx.wb_multipliers[0] = 1.7f;
  ctx.wb_multipliers[2] = 0.6f;
  ctx.clip_white = std::array<float, 3>{0.9f, 1.0f, 0.8f};
  ExposureSettings s;
  s.enable_auto = false;
  s.input_ev = 0.4f;
  ImageFrame picture(3, 5, 3);
  for (std::size_t i = 0; i < picture.size(); ++i) picture.data()[i] = 0.07f * static_cast<float>(i % 13);
  picture.at(1, 2, 1) = NAN;
  ExposureStage stage(1);
  stage.set_settings(s);
  ASSERT_TRUE(stage.prepare(ctx));
  auto fresh = stage.process(ctx, StageFrame(copy_frame(picture)), 0, Carry{});
  ASSERT_TRUE(fresh);
  const ImageFrame expected = copy_frame((*fresh)->host());

  stage.clear_output_cache();
  StageOutput shared = share_host(copy_frame(picture));
  const StageOutput held = shared;
  auto beside = stage.process_owned(ctx, std::move(shared), 0, Carry{});
  ASSERT_TRUE(beside);
  EXPECT_NE(beside->get(), held.get());
  ASSERT_EQ(held->host().size(), picture.size());
  EXPECT_EQ(std::memcmp(held->host().data(), picture.data(), picture.size() * sizeof(float)), 0);

  stage.clear_output_cache();
  StageOutput handed = share_host(copy_frame(picture));
  const StageFrame* frame = handed.get();
  auto in_place = stage.process_owned(ctx, std::move(handed), 0, Carry{});
  ASSERT_TRUE(in_place);
  EXPECT_EQ(in_place->get(), frame);
  const ImageFrame& got = (*in_place)->host();
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); ++i)
    EXPECT_EQ(std::bit_cast<std::uint32_t>(got.data()[i]), std::bit_cast<std::uint32_t>(expected.data()[i]))
        << i;
}

}  // namespace
}  // namespace tintaver::film_simulation
