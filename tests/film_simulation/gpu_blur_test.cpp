// The device blurs against the CPU blur engine: single Gaussians, mixtures on the
// rung ladder, channels with mixtures of their own, and the taps they are made of.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>

#include "film_simulation/blur_engine.hpp"
#include "film_simulation/device_path.hpp"
#include "film_simulation/optical_blur.hpp"
#include "gpu/blur.hpp"
#include "gpu/image.hpp"
#include "gpu/passes.hpp"
#include "support/gpu_agreement.hpp"

namespace tintaver::film_simulation {
namespace {

constexpr std::size_t kHeight = 41, kWidth = 67;

// Smooth light with a soft highlight and a ripple, which the borders reflect.
float scene(std::size_t x, std::size_t y, std::size_t c) {
  const float dx = static_cast<float>(x) - 30.0f, dy = static_cast<float>(y) - 20.0f;
  return 0.2f + 0.01f * static_cast<float>(x + 2 * y + 5 * c) +
         3.0f * std::exp(-(dx * dx + dy * dy) / 60.0f) +
         0.2f * std::sin(0.5f * static_cast<float>(x)) * std::cos(0.4f * static_cast<float>(y));
}

// The CPU blur of every channel with its mixture, as the stages run it (fast mode:
// the rung ladder).
ImageFrame cpu_blur(const ImageFrame& in, const std::array<std::vector<MixtureTerm>, 3>& terms) {
  BufferPool pool(in.height(), in.width());
  std::mutex lock;
  BlurScratch scratch(pool, lock, true);
  ImageFrame out(in.height(), in.width(), 3);
  for (std::size_t c = 0; c < 3; ++c) {
    copy_rows(scratch.c(), channel_view(in, c));
    Plane acc(in.height(), in.width());
    blur_channel_mixture(scratch, terms[c], acc.view());
    copy_rows(channel_view(out, c), acc.view());
  }
  return out;
}

float largest_of_range(const ImageFrame& cpu, const std::vector<float>& gpu) {
  float lo = 1e30f, hi = -1e30f, largest = 0;
  for (std::size_t i = 0; i < gpu.size(); ++i) {
    lo = std::min(lo, cpu.samples()[i]);
    hi = std::max(hi, cpu.samples()[i]);
    largest = std::max(largest, std::fabs(cpu.samples()[i] - gpu[i]));
  }
  return largest / std::max(hi - lo, 1e-6f);
}

// One Gaussian on the device is the CPU's FIR of the same taps (four sigmas wide).
TEST(GpuBlur, LensBlurIsTheFirOfItsTaps) {
  TINTAVER_GPU_OR_FAIL(gpu);
  const ImageFrame input = testing::agreement_fixture(kHeight, kWidth, scene);
  auto frame = gpu::upload_frame(*gpu, input.samples(), kHeight, kWidth, 3, false);
  ASSERT_TRUE(frame);
  for (const float sigma : {0.1f, 1.5f, 4.0f, 11.0f}) {
    SCOPED_TRACE(sigma);
    const std::vector<float> taps = gaussian_taps(sigma, 4.0f);
    ImageFrame fir(kHeight, kWidth, 3);
    for (std::size_t c = 0; c < 3; ++c) {
      Plane t(kHeight, kWidth);
      fir_rows(channel_view(input, c), t.view(), taps);
      fir_columns(t.view(), channel_view(fir, c), taps);
    }
    auto out = gpu::lens_blur_gpu(*gpu, **frame, sigma);
    ASSERT_TRUE(out && *out);
    EXPECT_LE(largest_of_range(fir, *gpu::read_back_frame(**out)), 1e-6f);
  }
  EXPECT_EQ(gpu::lens_blur_gpu(*gpu, **frame, 0.0f).message(), "a lens blur at sigma 0");
  EXPECT_EQ(gpu::lens_blur_gpu(*gpu, **frame, -0.5f).message(), "a lens blur at sigma -0.5");
  EXPECT_EQ(gpu::blur_mixture_gpu(*gpu, **frame, {gpu::BlurRung{}}).message(),
            "a blur mixture with no live terms");
}

TEST(GpuBlur, TapsArePaddedToFour) {
  EXPECT_EQ(gpu::blur_taps(1, 0.1f).size(), 4u);
  EXPECT_EQ(gpu::blur_taps(1, 0.1f)[3], 0.0f);
  EXPECT_EQ(gpu::blur_taps(0, 0.0f), (std::vector<float>{1.0f, 0.0f, 0.0f, 0.0f}));
  const std::array<float, 3> sigmas{2.0f, 3.0f, 4.0f}, weights{0.5f, 1.0f, 2.0f};
  const std::vector<float> rgb = gpu::blur_taps_rgb(12, sigmas, &weights);
  EXPECT_EQ(rgb.size(), 28u * 3);
  for (std::size_t c = 0; c < 3; ++c) {
    float sum = 0;
    for (std::size_t t = 0; t < 28; ++t) sum += rgb[t * 3 + c];
    EXPECT_NEAR(sum, weights[c], 1e-5f);
  }
}

// Against the CPU blur engine, whose rungs blur with the same FIR Gaussians and
// reflect the borders as the device does: the two part by the order of their float
// sums alone (the bounds are the measured distances rounded up).
TEST(GpuBlur, MixturesFollowTheCpuLadder) {
  TINTAVER_GPU_OR_FAIL(gpu);
  const ImageFrame input = testing::agreement_fixture(kHeight, kWidth, scene);
  auto frame = gpu::upload_frame(*gpu, input.samples(), kHeight, kWidth, 3, false);
  ASSERT_TRUE(frame);
  const std::vector<MixtureTerm> narrow{{0.6f, 1.5f}, {0.4f, 4.0f}};
  const std::vector<MixtureTerm> wide{{0.5f, 2.0f}, {0.3f, 12.0f}, {0.2f, 40.0f}};
  const std::vector<MixtureTerm> only_wide{{1.0f, 20.0f}};
  struct Case {
    const char* name;
    std::array<std::vector<MixtureTerm>, 3> terms;
    float bound;
  };
  for (const Case& k :
       {Case{"full resolution", {narrow, narrow, narrow}, 1e-6f}, Case{"ladder", {wide, wide, wide}, 1e-6f},
        Case{"one wide term", {only_wide, only_wide, only_wide}, 1e-6f},
        Case{"channels of their own", {narrow, wide, only_wide}, 1e-6f}}) {
    SCOPED_TRACE(k.name);
    auto out = blur_channels_on_device(*gpu, **frame, k.terms);
    ASSERT_TRUE(out) << out.message();
    ASSERT_TRUE(*out);
    const auto got = gpu::read_back_frame(**out);
    ASSERT_TRUE(got);
    const float measured = largest_of_range(cpu_blur(input, k.terms), *got);
    std::printf("  %-24s largest / range %.3g\n", k.name, measured);
    EXPECT_LE(measured, k.bound);
  }
}

// With the synchronous timing table, every labelled pass of a blur, recorded into one
// command buffer with the others, is waited for and booked under its own label: the
// table counts exactly the passes the device timestamps saw (before, none of the
// batch's passes entered it, and their time fell on the next single pass).
TEST(GpuBlur, TheSynchronousTableTimesEveryPassOfABlur) {
  TINTAVER_GPU_OR_FAIL(gpu);
  ASSERT_TRUE(gpu->sync_timing());
  ASSERT_TRUE(gpu->has_timestamps());
  const ImageFrame input = testing::agreement_fixture(kHeight, kWidth, scene);
  auto frame = gpu::upload_frame(*gpu, input.samples(), kHeight, kWidth, 3, false);
  ASSERT_TRUE(frame);
  const std::vector<MixtureTerm> wide{{0.5f, 2.0f}, {0.3f, 12.0f}, {0.2f, 40.0f}};
  gpu->clear_sync_timings();
  gpu->begin_frame_timestamps();
  auto out = blur_channels_on_device(*gpu, **frame, {wide, wide, wide});
  const auto stamps = gpu->end_frame_timestamps();
  ASSERT_TRUE(out && *out) << out.message();
  ASSERT_TRUE(stamps);
  std::map<std::string, std::uint64_t> seen, booked;
  for (const std::string& label : stamps->labels) ++seen[label];
  for (const auto& [label, passes, us] : gpu->sync_timing_entries()) booked[label] = passes;
  EXPECT_GE(seen["blur fir h"], 3u);
  EXPECT_GE(seen["upsample"] + seen["blur fir v"], 3u);
  EXPECT_EQ(booked, seen);
}

}  // namespace
}  // namespace tintaver::film_simulation
