// The GPU layer on the device (Mesa's lavapipe in CI): the shared context, frames up
// and back, the quantise and stride kernels against their CPU twins, passes and
// their timing and report, display textures and their mip chain, and the CPU route
// of frames the device cannot bind.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "film_simulation/frame.hpp"
#include "film_simulation/pipeline.hpp"
#include "gpu/image.hpp"
#include "gpu/passes.hpp"
#include "gpu/registry.hpp"
#include "gpu/texture.hpp"
#include "support/gpu_context.hpp"
#include "util/half.hpp"
#include "util/log.hpp"

namespace tintaver::gpu {
namespace {

using film_simulation::ImageFrame;
using film_simulation::StageFrame;

// Samples climb in steps of 1/997 from -0.1 (i = 0) to about 0.902 (i = 999) and then start over.
// The first hundred of each thousand are negative, so tests that quantise a ramp also meet values
// below zero. Nothing reaches 1; the values at and above it are tested separately with a list of
// edge cases.
ImageFrame ramp(std::size_t h, std::size_t w) {
  ImageFrame f(h, w, 3);
  for (std::size_t i = 0; i < f.size(); ++i) f.data()[i] = static_cast<float>(i % 1000) / 997.0f - 0.1f;
  return f;
}

// A refused upload is recorded as a non-fatal failure with its message and comes back as null,
// because ADD_FAILURE cannot end the calling test. Callers therefore assert on the pointer before
// they dereference it.
std::shared_ptr<DeviceFrame> upload(GpuContext& ctx, const ImageFrame& f, bool half) {
  auto frame = upload_frame(ctx, f.samples(), f.height(), f.width(), f.channels(), half);
  if (!frame) ADD_FAILURE() << frame.message();
  return frame ? *frame : nullptr;
}

TEST(GpuContext, OneDeviceForTwoThreadsAskingAtOnce) {
  std::shared_ptr<GpuContext> a, b;
  std::thread t1([&] { a = test_gpu_context(); });
  std::thread t2([&] { b = test_gpu_context(); });
  // Both joins come before a and b are read: the threads write them through references, and only
  // the join makes those writes visible here without a race.
  t1.join();
  t2.join();
  ASSERT_TRUE(a) << "no Vulkan device: install mesa-vulkan-drivers (lavapipe)";
  EXPECT_EQ(a, b);
  EXPECT_TRUE(shared_gpu_context_settled());  // asking again returns at once
  EXPECT_GE(a->limits().max_texture_side, 8192u);
  EXPECT_GT(a->limits().max_workgroups_per_dimension, 0u);
  // TINTAVER_GPU_SYNC=0 turns the table on; without the variable it is off.
  EXPECT_EQ(a->sync_timing(), !unsynced_gpu_tests());
}

TEST(GpuContext, RegistryHoldsBothPrecisionsWithHalfPrecision) {
  TINTAVER_GPU_OR_FAIL(ctx);
  const auto registry = ctx->registry();
  ASSERT_FALSE(registry.empty());
  // The flag in each pair marks the 16-bit variant, so the first entry is the 32-bit quantise
  // kernel.
  EXPECT_EQ(registry.front(), (std::pair<std::string, bool>("quantise", false)));
  const auto has_f16 = [](const std::vector<std::pair<std::string, bool>>& entries) {
    return std::any_of(entries.begin(), entries.end(), [](const auto& e) { return e.second; });
  };
  EXPECT_EQ(has_f16(registry), ctx->half_precision());
  // With half precision switched off no 16-bit text is compiled, and a 16-bit request
  // is served by the 32-bit pipeline.
  auto without = headless_gpu_context({false, true});
  // The first flag asks for half precision and the second for device addresses. Only the first is
  // off here, on a context separate from the shared one, so the other tests keep their 16-bit
  // kernels.
  ASSERT_TRUE(without);
  EXPECT_FALSE(without->half_precision());
  EXPECT_FALSE(has_f16(without->registry()));
  // The addresses are compared, not the contents: both requests must return the very same pipeline
  // object.
  EXPECT_EQ(&without->kernel("quantise", true), &without->kernel("quantise", false));
}

TEST(GpuFrames, UploadAndReadBackInBothPrecisions) {
  TINTAVER_GPU_OR_FAIL(ctx);
  const ImageFrame f = ramp(7, 5);
  for (bool half : {false, true}) {
    // A device without 16-bit support still runs the f32 round, so the test is not skipped as a
    // whole.
    if (half && !ctx->half_precision()) continue;
    auto frame = upload(*ctx, f, half);
    ASSERT_TRUE(frame);
    auto back = read_back_frame(*frame);
    ASSERT_TRUE(back) << back.message();
    ASSERT_EQ(back->size(), f.size());
    // The comparison is exact in both precisions. An f32 frame must return its bits unchanged, and
    // an f16 frame may differ only by the one rounding that round_to_half performs on the host.
    for (std::size_t i = 0; i < f.size(); ++i)
      EXPECT_EQ((*back)[i], half ? round_to_half(f.data()[i]) : f.data()[i]) << i;
  }
}

TEST(GpuFrames, HalfOnePixelFrameIsEightBytesAndReadsBackThreeValues) {
  TINTAVER_GPU_OR_FAIL(ctx);
  ASSERT_TRUE(ctx->half_precision());
  const ImageFrame f(1, 1, 3, {0.25f, 0.5f, 1.0f / 3.0f});
  auto frame = upload(*ctx, f, true);
  ASSERT_TRUE(frame);
  // Three halves take 6 bytes, and the pixel is filled up to four halves, which makes 8. Bytes 6
  // and 7 are that fourth half, which must be zero and must not show up in the three values read
  // back below.
  EXPECT_EQ(frame->buffer->size, 8u);
  auto raw = read_back_bytes(*ctx, frame->buffer, 8);
  ASSERT_TRUE(raw);
  EXPECT_EQ((*raw)[6], 0);
  EXPECT_EQ((*raw)[7], 0);
  auto back = read_back_frame(*frame);
  ASSERT_TRUE(back);
  // 0.25 and 0.5 are exact in half precision but 1/3 is not, so only the third expected value goes
  // through round_to_half.
  EXPECT_EQ(*back, (std::vector<float>{0.25f, 0.5f, round_to_half(1.0f / 3.0f)}));
}

TEST(GpuFrames, WrongChannelCountIsRefused) {
  TINTAVER_GPU_OR_FAIL(ctx);
  const ImageFrame f(2, 2, 4);
  // The sample count agrees with the 2 x 2 x 4 shape passed in, so the channel count is the only
  // thing left to refuse.
  auto frame = upload_frame(*ctx, f.samples(), 2, 2, 4, false);
  ASSERT_FALSE(frame);
  EXPECT_EQ(frame.message(), "expected 3 channels, got 4");
}

TEST(GpuFrames, StrideSampleMatchesTheHostSample) {
  TINTAVER_GPU_OR_FAIL(ctx);
  const ImageFrame f = ramp(5, 5);
  // The braces copy f, which stays intact for the upload below; both sides of the comparison start
  // from the same samples.
  const StageFrame host(ImageFrame{f});
  auto device = upload(*ctx, f, false);
  ASSERT_TRUE(device);
  for (std::size_t stride : {1, 2}) {
    auto on_host = film_simulation::sample_frame_to_host(host, stride);
    auto on_device = film_simulation::sample_frame_to_host(StageFrame(device), stride);
    ASSERT_TRUE(on_host && on_device);
    // Stride 2 over five rows or columns keeps indices 0, 2 and 4, so the size rounds up to 3
    // rather than down to 2.
    EXPECT_EQ(on_device->height(), stride == 1 ? 5u : 3u);
    EXPECT_EQ(on_device->width(), stride == 1 ? 5u : 3u);
    EXPECT_EQ(*on_device, *on_host);
  }
}

TEST(GpuQuantise, BytesAndTextureEqualTheCpuBytesForEdgeValuesInBothPrecisions) {
  TINTAVER_GPU_OR_FAIL(ctx);
  const float inf = std::numeric_limits<float>::infinity();
  // The list covers the cases where a conversion to bytes can go astray: just below one, exactly
  // one, above one, negative, negative zero, NaN and both infinities. The loop below shifts it by
  // one place per channel, so each value appears once in red, once in green and once in blue.
  const std::vector<float> values = {0.999f, 1.0f, -0.0f, std::nanf(""), inf, -inf, -0.5f, 0.5f, 2.0f};
  ImageFrame f(1, values.size(), 3);
  for (std::size_t i = 0; i < values.size(); ++i)
    for (std::size_t c = 0; c < 3; ++c) f.at(0, i, c) = values[(i + c) % values.size()];
  auto cpu = film_simulation::quantise_to_bytes(StageFrame(ImageFrame{f}));
  ASSERT_TRUE(cpu);
  // 0.999 * 255 is 254.745; rounding to nearest would give 255. Pixels hold four bytes each, so
  // index 4 * 3 + 0 in the next check is the red of pixel 3, whose value is values[3], the NaN.
  EXPECT_EQ(cpu->pixels[0], 254);        // 0.999 truncates
  EXPECT_EQ(cpu->pixels[4 * 3 + 0], 0);  // NaN
  for (bool half : {false, true}) {
    auto device = upload(*ctx, f, half);
    ASSERT_TRUE(device);
    auto gpu = film_simulation::quantise_to_bytes(StageFrame(device));
    ASSERT_TRUE(gpu) << gpu.message();
    // The f16 frame is compared with the CPU bytes of samples that went through the same rounding,
    // not with those of the original floats, since rounding can carry a value across a byte
    // boundary. This replaces the f32 reference, which the earlier round of the loop has already
    // used.
    if (half) {
      // The f16 frame holds 0.999 as 0.999023..., still 254.
      ImageFrame rounded = f;
      round_through_f16(rounded.samples());
      cpu = film_simulation::quantise_to_bytes(StageFrame(std::move(rounded)));
    }
    EXPECT_EQ(gpu->pixels, cpu->pixels) << (half ? "f16" : "f32");
    // "quantise to texture" writes the same bytes into the display texture.
    auto target = finish_texture(*ctx, *device);
    ASSERT_TRUE(target) << target.message();
    // Only level 0 is compared, because the smaller levels hold averages and have no counterpart
    // in the CPU bytes.
    const auto level = read_texture_level(**target, 0);
    EXPECT_EQ(PictureBytes(level.begin(), level.end()), cpu->pixels) << (half ? "f16" : "f32");
  }
}

TEST(GpuQuantise, LargeFrameSpreadsOverDispatchRowsAndMatchesTheCpu) {
  TINTAVER_GPU_OR_FAIL(ctx);
  // 6000 x 4000: 288 MB of f32, above lavapipe's 128 MiB binding limit, reached by address.
  const StageFrame host(ramp(4000, 6000));
  ASSERT_TRUE(ctx->device_addresses());
  auto device = upload(*ctx, host.host(), false);
  ASSERT_TRUE(device);
  auto cpu = film_simulation::quantise_to_bytes(host);
  auto gpu = film_simulation::quantise_to_bytes(StageFrame(device));
  ASSERT_TRUE(cpu && gpu);
  // The vectors are compared inside EXPECT_TRUE so that a mismatch does not print them: each holds
  // 6000 * 4000 * 4 = 96,000,000 bytes.
  EXPECT_TRUE(gpu->pixels == cpu->pixels);
  // Looks up the pass count in the quantise row of the timing table and gives 0 if there is no
  // such row. The check asks for at least one pass, not exactly one, because the table is not
  // cleared here and may hold passes of earlier tests on the shared context.
  const std::uint64_t sync_quantise = [&] {
    for (const auto& [label, passes, us] : ctx->sync_timing_entries())
      if (label == "quantise") return passes;
    return std::uint64_t{0};
  }();
  EXPECT_GE(sync_quantise, 1u);
}

TEST(GpuQuantise, WithoutDeviceAddressesBigFramesTakeTheCpuRouteAndSmallOnesBind) {
  TINTAVER_GPU_OR_FAIL(shared);
  // Half precision stays on and device addresses are off, so a buffer can be reached only through
  // a binding and the binding limit applies. The shared context, which has addresses, takes the
  // same size two checks further down.
  auto ctx = headless_gpu_context({true, false});
  ASSERT_TRUE(ctx);
  EXPECT_FALSE(ctx->device_addresses());
  EXPECT_FALSE(buffer_fits(*ctx, *frame_buffer_bytes(4000, 6000, false)));
  EXPECT_TRUE(buffer_fits(*shared, *frame_buffer_bytes(4000, 6000, false)));
  const ImageFrame big(4000, 6000, 3);
  EXPECT_FALSE(upload_frame(*ctx, big.samples(), 4000, 6000, 3, false));

  // A render of it runs on the CPU after one info line naming the size and the limit,
  // and gives the CPU's bytes without a submission.
  const auto input = film_simulation::share_host(ramp(4000, 6000));
  // The reference run gets an empty context with no GPU in it, which makes it a plain CPU render
  // of the same input.
  auto reference = film_simulation::create_pipeline(1)->finish_bytes({}, input);
  film_simulation::RunContext run;
  run.control.gpu = ctx;
  // The filter must let info lines through before the render starts, or the expected message would
  // never be written to the captured output.
  log::set_filter(*log::Filter::parse("info", false));
  ::testing::internal::CaptureStdout();
  auto rendered = film_simulation::create_pipeline(1)->finish_bytes(run, input);
  // The capture is ended and the filter put back before the first ASSERT below. A failed ASSERT
  // returns from the test at once, which would otherwise leave the output captured and the filter
  // changed for the tests that follow.
  const std::string out = ::testing::internal::GetCapturedStdout();
  log::set_filter(*log::Filter::parse(log::default_filter_text("info"), true));
  ASSERT_TRUE(reference && rendered) << rendered.message();
  EXPECT_TRUE(rendered->pixels == reference->pixels);
  EXPECT_EQ(ctx->counters().submissions.load(), 0u);
  EXPECT_NE(out.find(fmt::format(
                "a buffer of 288000000 bytes exceeds the device's {} byte binding limit; this step "
                "runs on the CPU",
                ctx->limits().max_binding_bytes)),
            std::string::npos)
      << out;
  // On the same context a small frame still goes to the device: 3 x 70 pixels are far below the
  // limit, so the missing addresses alone do not force the CPU route.
  const ImageFrame f = ramp(3, 70);
  auto device = upload(*ctx, f, true);
  ASSERT_TRUE(device);
  auto gpu = film_simulation::quantise_to_bytes(StageFrame(device));
  ImageFrame rounded = f;
  round_through_f16(rounded.samples());
  auto cpu = film_simulation::quantise_to_bytes(StageFrame(std::move(rounded)));
  ASSERT_TRUE(gpu && cpu);
  EXPECT_EQ(gpu->pixels, cpu->pixels);
}

TEST(GpuTimingReport, EndsWithTheCounterLineAndTheSerialisedKernelTable) {
  TINTAVER_GPU_OR_FAIL(ctx);
  // The table and the counters outlive a single test on the shared context. Both are cleared
  // before the upload, since the exact counts below have to cover this one upload, pass and
  // read-back.
  ctx->clear_sync_timings();
  ctx->counters().reset_run();
  auto frame = upload(*ctx, ramp(3, 5), false);
  ASSERT_TRUE(frame);
  ASSERT_TRUE(film_simulation::quantise_to_bytes(StageFrame(frame)));
  const std::string text =
      film_simulation::timing_report({{"Quantise", std::chrono::milliseconds(2)}}, ctx.get());
  const std::string counters = "\n  " + ctx->counters().line() + "\nGPU kernels (serialised, ";
  EXPECT_NE(text.find(counters), std::string::npos) << text;
  EXPECT_NE(ctx->counters().line().find("GPU: 1 submissions | 1 up / 1 down"), std::string::npos)
      << ctx->counters().line();
  // The one pass ran, and the table holds it alone: one pass, all of the time.
  ASSERT_NE(text.find(fmt::format("\n  {:<24} ", "quantise")), std::string::npos) << text;
  // The last twelve characters are the end of the table's final row. A second kernel in the table
  // would take a share of the time and this row could not read 100%.
  EXPECT_EQ(text.substr(text.size() - 12), "  1 x   100%") << text;
}

// A buffer's last use is the submission of the last pass that bound it, and a
// release waits for the work up to its value: nothing is destroyed under a pass.
TEST(GpuPool, ReleasesWaitForTheWorkThatLastUsedABuffer) {
  TINTAVER_GPU_OR_FAIL(ctx);
  auto frame = upload(*ctx, ramp(2, 2), false);
  ASSERT_TRUE(frame);
  // Sixteen bytes hold the result of the 2 x 2 frame: four pixels of four bytes.
  auto out = pooled_buffer(*ctx, 16, kFrameUsage);
  Bindings b;
  b.buffers = {frame->buffer, out};
  b.set_params(std::array<std::uint32_t, 4>{4, 64, 0, 0});
  auto released = std::make_shared<bool>(false);
  // The release is tied to the next submission, which does not exist yet, so it has to stay
  // pending until the pass below has been submitted and finished. The lambda holds its own
  // reference to the flag, which stays valid even if the test ends early.
  ctx->release_after(ctx->submitted() + 1, [released] { *released = true; });
  EXPECT_FALSE(*released);
  run_compute_pass(*ctx, ctx->kernel("quantise"), b, 1, 1, "quantise");
  // Input and output alike carry the value of the submission that used them, so a buffer that is
  // only read is kept alive just as long as one that is written.
  EXPECT_EQ(out->last_use.load(), ctx->submitted());
  EXPECT_EQ(frame->buffer->last_use.load(), ctx->submitted());
  ctx->drain();
  EXPECT_TRUE(*released);
}

TEST(GpuPool, ReleasedBuffersServeTheNextTakeOfTheSameSize) {
  TINTAVER_GPU_OR_FAIL(ctx);
  const std::uint64_t size = 4096 + 12;  // a size no other test uses
  // An earlier run of this test in the process left its buffer idle in the pool: it
  // is taken out first, so that the first take below finds none.
  std::vector<decltype(pooled_buffer(*ctx, size, kFrameUsage))> earlier;
  // Taking a buffer is the way to empty the pool, and the vector keeps the buffers until the test
  // ends. Dropping them sooner would put them back and turn the expected miss into a hit.
  while (ctx->buffer_pool().idle(size, kFrameUsage) > 0)
    earlier.push_back(pooled_buffer(*ctx, size, kFrameUsage));
  // The reset follows the loop above because its takes count as hits too.
  ctx->counters().reset_run();
  { auto a = pooled_buffer(*ctx, size, kFrameUsage); }
  // The inner scope has just dropped its buffer, which returned it to the pool instead of
  // destroying it. The next take finds it there, which makes one miss and one hit in all.
  EXPECT_EQ(ctx->buffer_pool().idle(size, kFrameUsage), 1u);
  auto b = pooled_buffer(*ctx, size, kFrameUsage);
  EXPECT_EQ(ctx->counters().pool_misses.load(), 1u);
  EXPECT_EQ(ctx->counters().pool_hits.load(), 1u);
  EXPECT_EQ(ctx->buffer_pool().idle(size, kFrameUsage), 0u);
}

TEST(GpuTimestamps, OverflowAfter128PassesAndANonBlockingRead) {
  TINTAVER_GPU_OR_FAIL(ctx);
  ASSERT_TRUE(ctx->has_timestamps());
  const ImageFrame f = ramp(2, 2);
  auto frame = upload(*ctx, f, false);
  ASSERT_TRUE(frame);
  auto out = pooled_buffer(*ctx, 16, kFrameUsage);
  ctx->begin_frame_timestamps();
  auto record = ctx->thread_timestamps();
  ASSERT_TRUE(record);
  Bindings b;
  b.buffers = {frame->buffer, out};
  b.set_params(std::array<std::uint32_t, 4>{4, 64, 0, 0});
  // Each pass uses two timestamps, one at its start and one at its end, so 128 passes fill the 256
  // slots. The pass with i = 128 is the 129th: it still runs, but it only sets the overflow flag
  // and is missing from the summary.
  for (int i = 0; i < 129; ++i) {
    run_compute_pass(*ctx, ctx->kernel("quantise"), b, 1, 1, i % 2 == 0 ? "even" : "odd");
    EXPECT_EQ(record->overflow, i == 128) << i;
  }
  EXPECT_EQ(record->used, 256u);
  // Reading during the run must return nothing and must not create the staging buffer either,
  // which the next line checks.
  EXPECT_FALSE(read_frame_timestamps(*record));  // not armed: the run has not ended
  EXPECT_FALSE(record->staging);
  auto ended = ctx->end_frame_timestamps();
  ASSERT_EQ(ended, record);
  EXPECT_FALSE(ctx->thread_timestamps());
  // The order from here on matters. Once the run has ended and its work is drained, the first read
  // starts the copy to the host and returns empty rather than waiting; after a second drain the
  // next read delivers the summary.
  ctx->drain();
  EXPECT_FALSE(read_frame_timestamps(*record));  // the read-back has only started
  ctx->drain();
  auto summary = read_frame_timestamps(*record);
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->passes, 128u);
  EXPECT_GE(summary->span_ms, 0.0);
  EXPECT_EQ(record->passes.size(), 128u);
  // The alternating labels give two rows, even and odd, however many passes ran.
  ASSERT_EQ(record->aggregate.size(), 2u);
  EXPECT_EQ(record->aggregate[0].passes + record->aggregate[1].passes, 128u);
  // A summary is handed out once; a further read of the same record returns nothing.
  EXPECT_FALSE(read_frame_timestamps(*record));
}

TEST(GpuTimestamps, ARunWithoutPassesSummarisesToNothingWithoutABuffer) {
  TINTAVER_GPU_OR_FAIL(ctx);
  ctx->begin_frame_timestamps();
  auto record = ctx->end_frame_timestamps();
  ASSERT_TRUE(record);
  ctx->drain();
  // With no passes there is nothing to copy, so the very first read gives a summary of zeros,
  // without the extra read and drain that a run with passes needs.
  auto summary = read_frame_timestamps(*record);
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->passes, 0u);
  EXPECT_EQ(summary->busy_ms, 0.0);
  EXPECT_FALSE(record->staging);
}

TEST(GpuTimestamps, BackwardTicksCountNothingAndRepeatedLabelsAggregate) {
  TINTAVER_GPU_OR_FAIL(ctx);
  FrameTimestamps record(*ctx, ctx->device());
  record.labels = {"a", "b", "a"};
  // Start and end ticks alternate, one pair per label, at 1000 ns a tick. The pairs last 200, -100
  // and 100 ticks; the backward one counts as 0, so the busy time is 300 ticks or 0.3 ms. The span
  // runs from 100 to 700, which is 600 ticks or 0.6 ms. No pass runs on the device, so the numbers
  // are exact.
  const std::uint64_t ticks[] = {100, 300, 500, 400, 600, 700};
  const auto s = summarise_ticks(record, ticks, 1000.0f);
  EXPECT_EQ(s.passes, 3u);
  EXPECT_DOUBLE_EQ(s.busy_ms, 0.3);
  EXPECT_DOUBLE_EQ(s.span_ms, 0.6);
  ASSERT_EQ(record.passes.size(), 3u);
  EXPECT_FLOAT_EQ(record.passes[1].second, 0.0f);
  ASSERT_EQ(record.aggregate.size(), 2u);
  EXPECT_EQ(record.aggregate[0].label, "a");
  EXPECT_EQ(record.aggregate[0].passes, 2u);
}

// Builds tightly packed RGBA rows, top row first, by asking colour(x, y) for each pixel; the
// callable must return something that converts to four bytes.
std::vector<std::uint8_t> rgba_of(std::size_t w, std::size_t h, auto&& colour) {
  std::vector<std::uint8_t> px(w * h * 4);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      const std::array<std::uint8_t, 4> c = colour(x, y);
      std::copy(c.begin(), c.end(), px.begin() + static_cast<std::ptrdiff_t>((y * w + x) * 4));
    }
  return px;
}

// The sRGB transfer curve on the host, the reference for the mip tests: bytes are decoded to
// linear light, averaged there and encoded again by srgb_encode. The two functions do not clamp,
// so srgb_encode expects a value from 0 to 1.
float srgb_decode(std::uint8_t v) {
  const float c = static_cast<float>(v) / 255.0f;
  return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}
int srgb_encode(float c) {
  const float e = c > 0.0031308f ? 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f : 12.92f * c;
  return static_cast<int>(std::lround(e * 255.0f));
}

TEST(GpuTexture, CheckerboardReducesToItsLinearMean) {
  TINTAVER_GPU_OR_FAIL(ctx);
  const auto px = rgba_of(4, 4, [](std::size_t x, std::size_t y) {
    return (x + y) % 2 == 0 ? std::array<std::uint8_t, 4>{255, 0, 40, 255}
                            : std::array<std::uint8_t, 4>{0, 128, 200, 255};
  });
  auto target = upload_rgba_texture(*ctx, 4, 4, px);
  ASSERT_TRUE(target) << target.message();
  // A side of 4 halves to 2 and then 1, which makes three levels.
  EXPECT_EQ((*target)->mip_levels, 3u);
  EXPECT_EQ(read_texture_level(**target, 0), px);
  const auto level1 = read_texture_level(**target, 1);
  ASSERT_EQ(level1.size(), 16u);
  // Each 2 x 2 block holds two pixels of either colour, so all four pixels of level 1 get the same
  // plain average. It is taken in linear light: 255 and 0 give 0.5, which encodes to about 188,
  // while averaging the bytes would give about 128. The tolerance of 1 allows for rounding on the
  // device.
  const int expected[3] = {srgb_encode((srgb_decode(255) + srgb_decode(0)) / 2),
                           srgb_encode((srgb_decode(0) + srgb_decode(128)) / 2),
                           srgb_encode((srgb_decode(40) + srgb_decode(200)) / 2)};
  for (std::size_t p = 0; p < 4; ++p) {
    for (std::size_t c = 0; c < 3; ++c) EXPECT_NEAR(level1[p * 4 + c], expected[c], 1) << p << " " << c;
    EXPECT_EQ(level1[p * 4 + 3], 255);
  }
}

TEST(GpuTexture, OddLevelUsesTheThreeTapWeights) {
  TINTAVER_GPU_OR_FAIL(ctx);
  // Five pixels reduce to two, so each result covers 2.5 source pixels and needs three taps. The
  // uneven greys make a wrong base or weight visible.
  const std::uint8_t grey[5] = {0, 60, 120, 180, 255};
  const auto px = rgba_of(5, 1, [&](std::size_t x, std::size_t) {
    return std::array<std::uint8_t, 4>{grey[x], grey[x], grey[x], 255};
  });
  auto target = upload_rgba_texture(*ctx, 5, 1, px);
  ASSERT_TRUE(target);
  const auto level1 = read_texture_level(**target, 1);
  ASSERT_EQ(level1.size(), 8u);
  for (std::uint32_t x = 0; x < 2; ++x) {
    // The expected value uses the host's mip_axis_weights: a first source index and three weights.
    // base + 2 must stay within the five greys, or the loop below would read past the array.
    const auto w = mip_axis_weights(x, 5, 2);
    float linear = 0;
    for (int t = 0; t < 3; ++t) linear += w.w[t] * srgb_decode(grey[w.base + t]);
    EXPECT_NEAR(level1[x * 4], srgb_encode(linear), 1) << x;
  }
}

TEST(GpuTexture, LimitPoolAndTheByteFinish) {
  TINTAVER_GPU_OR_FAIL(ctx);
  const std::uint32_t side = ctx->limits().max_texture_side;
  // A side exactly at the limit is still accepted; one pixel more is refused with the message
  // below.
  EXPECT_TRUE(render_target_texture(*ctx, side, 1));
  auto refused = render_target_texture(*ctx, side + 1, 1);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.message(), fmt::format("{}x1 exceeds the {} px texture limit", side + 1, side));

  {
    std::vector<std::shared_ptr<RenderTarget>> held;
    // All four textures are held at once, so none can be a reuse of another. When the scope drops
    // them, the pool keeps three of that size idle and lets the fourth go.
    for (int i = 0; i < 4; ++i) held.push_back(*render_target_texture(*ctx, 3, 7));
  }
  EXPECT_EQ(ctx->texture_pool().idle(3, 7), 3u);

  const ImageFrame f = ramp(9, 11);
  for (bool half : {false, true}) {
    auto device = upload(*ctx, f, half);
    ASSERT_TRUE(device);
    auto target = finish_texture(*ctx, *device);
    ASSERT_TRUE(target);
    auto bytes = film_simulation::quantise_to_bytes(StageFrame(device));
    ASSERT_TRUE(bytes);
    const auto level = read_texture_level(**target, 0);
    EXPECT_EQ(PictureBytes(level.begin(), level.end()), bytes->pixels);
    // Width 11 goes to 5, 2 and 1 and height 9 to 4, 2 and 1, so level 3 is a single pixel of four
    // bytes.
    EXPECT_EQ(read_texture_level(**target, 3).size(), 4u);
  }
}

}  // namespace
}  // namespace tintaver::gpu
