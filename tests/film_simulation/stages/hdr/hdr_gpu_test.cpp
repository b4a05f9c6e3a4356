// The HDR stage's device path with a handed-in model: a rectangle rendered with the
// whole picture's model gives the whole picture's pixels there, whether the model was
// computed on the device or on the host; and what the device path publishes.
#include "film_simulation/stages/hdr/hdr_gpu.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>

#include "film_simulation/stages/hdr/hdr_fusion.hpp"
#include "film_simulation/stages/hdr/hdr_stage.hpp"
#include "support/gpu_agreement.hpp"

namespace tintaver::film_simulation {
namespace {

constexpr std::size_t kHeight = 23, kWidth = 37;
constexpr std::uint32_t kX0 = 11, kY0 = 5, kRegionWidth = 17, kRegionHeight = 13;

// A bright window in a dim room, with a gradient through both.
float scene_value(std::size_t x, std::size_t y, std::size_t c) {
  const float base = (x > kWidth / 2 && y < kHeight / 2) ? 6.0f : 0.03f;
  return base * (0.6f + 0.04f * static_cast<float>((x * 7 + y * 3) % 11)) * (c == 2 ? 0.7f : 1.0f);
}

ImageFrame region_of(const ImageFrame& f) {
  ImageFrame out(kRegionHeight, kRegionWidth, 3);
  for (std::size_t y = 0; y < kRegionHeight; ++y)
    for (std::size_t x = 0; x < kRegionWidth; ++x)
      for (std::size_t c = 0; c < 3; ++c) out.at(y, x, c) = f.at(y + kY0, x + kX0, c);
  return out;
}

ImageFrame rendered(HdrStage& stage, const RunContext& ctx, const ImageFrame& input) {
  stage.clear_cache();
  auto out = stage.process(ctx, StageFrame(input), 1, {});
  EXPECT_TRUE(out) << out.message();
  if (!out) return ImageFrame(0, 0, 3);
  if (ctx.control.gpu) {
    EXPECT_FALSE((*out)->on_host());
  }
  return frame_to_host(**out)->get();
}

// The largest difference between the region and the whole frame's part of it.
float largest_from_part(const ImageFrame& region, const ImageFrame& whole) {
  float largest = 0;
  for (std::size_t y = 0; y < kRegionHeight; ++y)
    for (std::size_t x = 0; x < kRegionWidth; ++x)
      for (std::size_t c = 0; c < 3; ++c)
        largest = std::max(largest, std::fabs(region.at(y, x, c) - whole.at(y + kY0, x + kX0, c)));
  return largest;
}

std::shared_ptr<const FusionReference> reference(std::shared_ptr<const FusionModel> model) {
  return std::make_shared<const FusionReference>(
      FusionReference{std::move(model), Placement{kWidth, kHeight, kX0, kY0}});
}

TEST(GpuHdr, RegionWithTheWholePictureModelIsTheWholeFramesPart) {
  TINTAVER_GPU_OR_FAIL(gpu);
  HdrStage stage(2);
  stage.settings().enabled = true;
  stage.settings().saturation = 0.8f;
  const ImageFrame full = testing::agreement_fixture(kHeight, kWidth, scene_value);
  const ImageFrame part = region_of(full);

  RunContext on_device;
  on_device.control.gpu = gpu;
  on_device.slots.fusion_sink = std::make_shared<FusionSink>();
  const ImageFrame whole = rendered(stage, on_device, full);
  const auto device_model = on_device.slots.fusion_sink->latest();
  ASSERT_TRUE(device_model && device_model->model->device);
  const GridSize grid = fusion_grid_size(kWidth, kHeight);
  EXPECT_EQ(device_model->model->device->width, (grid.cols + 3) / 4);
  EXPECT_EQ(device_model->model->device->height, (grid.rows + 3) / 4);
  // The region alone fuses to a different model: without the reference it would differ.
  RunContext alone;
  alone.control.gpu = gpu;
  EXPECT_GT(largest_from_part(rendered(stage, alone, part), whole), 0.01f);

  // The device's model, applied to the region on the device: the same arithmetic at
  // the same grid positions, so the same pixels.
  RunContext with_device_model;
  with_device_model.control.gpu = gpu;
  with_device_model.fusion_reference = reference(device_model->model);
  EXPECT_EQ(largest_from_part(rendered(stage, with_device_model, part), whole), 0.0f);

  // A model the host computed is brought to the device: the region is the part of the
  // whole frame the device renders with that model, and within the application's
  // rounding of the host's own render.
  RunContext on_host;
  on_host.slots.fusion_sink = std::make_shared<FusionSink>();
  const ImageFrame host_whole = rendered(stage, on_host, full);
  const auto host_model = on_host.slots.fusion_sink->latest()->model;
  ASSERT_FALSE(host_model->device);
  RunContext with_host_model;
  with_host_model.control.gpu = gpu;
  with_host_model.fusion_reference =
      std::make_shared<const FusionReference>(FusionReference{host_model, Placement{kWidth, kHeight, 0, 0}});
  const ImageFrame device_whole = rendered(stage, with_host_model, full);
  with_host_model.fusion_reference = reference(host_model);
  const ImageFrame device_part = rendered(stage, with_host_model, part);
  EXPECT_EQ(largest_from_part(device_part, device_whole), 0.0f);
  const float applied = largest_from_part(device_part, host_whole);
  std::printf("  region with the host's model on the device: largest %.3g from the host's render\n", applied);
  EXPECT_LE(applied, 2e-6f);

  // The device's model on the host path (a frame the device does not take) is read back.
  RunContext host_with_device_model;
  host_with_device_model.fusion_reference = reference(device_model->model);
  const float read_back = largest_from_part(rendered(stage, host_with_device_model, part), whole);
  std::printf("  region with the device's model on the host: largest %.3g from the device's render\n",
              read_back);
  EXPECT_LE(read_back, 2e-6f);
}

// The device weighs luminance as the host does, 0.2126 R + 0.7152 G + 0.0722 B: a
// picture of one primary with the grey scene's luminance takes the grey's gain.
TEST(GpuHdr, PrimariesOfTheGreysLuminanceTakeItsGain) {
  TINTAVER_GPU_OR_FAIL(gpu);
  constexpr float kWeights[3] = {0.2126f, 0.7152f, 0.0722f};
  HdrStage stage(2);
  stage.settings().enabled = true;
  RunContext ctx;
  ctx.control.gpu = gpu;
  const ImageFrame grey = testing::agreement_fixture(
      kHeight, kWidth, [](std::size_t x, std::size_t y, std::size_t) { return scene_value(x, y, 0); });
  const ImageFrame grey_out = rendered(stage, ctx, grey);
  for (std::size_t primary = 0; primary < 3; ++primary) {
    const ImageFrame in =
        testing::agreement_fixture(kHeight, kWidth, [&](std::size_t x, std::size_t y, std::size_t c) {
          return c == primary ? scene_value(x, y, 0) / kWeights[primary] : 0.0f;
        });
    const ImageFrame out = rendered(stage, ctx, in);
    float worst = 0;
    for (std::size_t y = 0; y < kHeight; ++y)
      for (std::size_t x = 0; x < kWidth; ++x) {
        const float gain = out.at(y, x, primary) / in.at(y, x, primary);
        worst = std::max(worst, std::fabs(gain / (grey_out.at(y, x, 0) / grey.at(y, x, 0)) - 1.0f));
      }
    EXPECT_LT(worst, 1e-3f) << "primary " << primary;
  }
}

TEST(GpuHdr, PublishesEveryDeviceFusionAndRefusesAReferenceWithoutPlace) {
  TINTAVER_GPU_OR_FAIL(gpu);
  HdrStage stage(2);
  stage.settings().enabled = true;
  RunContext ctx;
  ctx.control.gpu = gpu;
  ctx.slots.fusion_sink = std::make_shared<FusionSink>();
  const StageFrame frame(testing::agreement_fixture(kHeight, kWidth, scene_value));
  ASSERT_TRUE(stage.process(ctx, frame, 3, {}));
  const auto first = ctx.slots.fusion_sink->latest();
  ASSERT_TRUE(stage.process(ctx, frame, 3, {}));
  EXPECT_GT(ctx.slots.fusion_sink->latest()->sequence, first->sequence);

  RunContext nowhere;
  nowhere.control.gpu = gpu;
  nowhere.fusion_reference =
      std::make_shared<const FusionReference>(FusionReference{first->model, Placement{0, kHeight, 0, 0}});
  stage.clear_cache();
  EXPECT_EQ(stage.process(nowhere, frame, 3, {}).message(),
            "the fusion reference covers a picture of 0x23 pixels, which has no place for a frame");
  nowhere.fusion_reference = std::make_shared<const FusionReference>(
      FusionReference{std::make_shared<const FusionModel>(), Placement{kWidth, kHeight, 0, 0}});
  EXPECT_EQ(stage.process(nowhere, frame, 3, {}).message(),
            "the fusion reference holds no model of whole cells");
}

}  // namespace
}  // namespace tintaver::film_simulation
