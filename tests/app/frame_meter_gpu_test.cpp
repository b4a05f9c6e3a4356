// The frame meter's device times: a render's timestamps stay pending until the device
// has them, then resolve into the sample's span, busy time and pass count.
#include <gtest/gtest.h>

#include <array>
#include <chrono>

#include "app/frame_meter.hpp"
#include "gpu/image.hpp"
#include "gpu/passes.hpp"
#include "support/gpu_context.hpp"

namespace tintaver::app {
namespace {

TEST(GpuFrameMeter, PendingDeviceTimesResolveIntoTheirSample) {
  TINTAVER_GPU_OR_FAIL(ctx);
  ASSERT_TRUE(ctx->has_timestamps());
  gpu::Bindings b;
  b.buffers = {gpu::pooled_buffer(*ctx, 48, gpu::kFrameUsage),
               gpu::pooled_buffer(*ctx, 16, gpu::kFrameUsage)};
  b.set_params(std::array<std::uint32_t, 4>{4, 64, 0, 0});
  ctx->begin_frame_timestamps();
  for (int i = 0; i < 3; ++i) gpu::run_compute_pass(*ctx, ctx->kernel("quantise"), b, 1, 1, "quantise");
  const auto record = ctx->end_frame_timestamps();
  ASSERT_TRUE(record);

  FrameMeter meter;
  meter_push(meter, std::chrono::milliseconds(5));  // a render without device timing
  meter_push(meter, std::chrono::milliseconds(7), record);
  EXPECT_TRUE(resolve_meter_timings(meter));  // the read-back is only asked for
  for (int i = 0; i < 100 && resolve_meter_timings(meter); ++i) ctx->drain();
  EXPECT_FALSE(meter.samples[0].device);
  const MeterSample& timed = meter.samples[1];
  EXPECT_FALSE(timed.pending);
  ASSERT_TRUE(timed.device);
  EXPECT_EQ(timed.device->passes, 3u);
  EXPECT_GE(timed.device->span_ms, 0.0f);
  EXPECT_FALSE(resolve_meter_timings(meter));

  const std::string text = device_timing_text(*timed.device, *record);
  EXPECT_TRUE(text.starts_with("device ")) << text;
  EXPECT_NE(text.find(" busy, 3 passes\n  quantise "), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with("ms   3 x")) << text;
}

}  // namespace
}  // namespace tintaver::app
