#include "render/render_input.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "gpu/image.hpp"
#include "support/gpu_context.hpp"

namespace tintaver {
namespace {

TEST(GpuRenderInput, AResidentPictureStartsTheRenderOnTheDevice) {
  TINTAVER_GPU_OR_FAIL(ctx);
  const std::uint32_t w = 9, h = 7;
  std::vector<float> samples(w * h * 3);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<float>(i) / 100.0f;
  auto uploaded = gpu::upload_frame(*ctx, samples, h, w, 3, false);
  ASSERT_TRUE(uploaded);
  const raw_processing::PictureImage resident(*uploaded);
  const raw_processing::PictureImage on_host(w, h, to_frame_samples(samples));
  for (const Extent region : {Extent{0, 0, w, h}, Extent{2, 1, 5, 4}}) {
    RenderInputCache device_cache, host_cache;
    const auto device = input_frame_from_decoded(resident, region, device_cache);
    const auto host = input_frame_from_decoded(on_host, region, host_cache);
    ASSERT_EQ(device.frame->kind(), film_simulation::StageFrame::Kind::Device);
    EXPECT_EQ(region.width == w, device.frame->device() == *uploaded);
    auto back = film_simulation::frame_to_host(*device.frame);
    ASSERT_TRUE(back);
    const auto got = back->get().samples(), want = host.frame->host().samples();
    EXPECT_TRUE(std::equal(got.begin(), got.end(), want.begin(), want.end()));
    EXPECT_EQ(device.x, region.x);
    EXPECT_EQ(device.full_width, w);
  }
}

}  // namespace
}  // namespace tintaver
