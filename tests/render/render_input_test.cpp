/*
 * Checks that turning a decoded picture into a render's input keeps its samples, whether they sit
 * on the device or the host. The first test cuts the same regions from a device picture and a host
 * picture and compares the frames once the device one is copied back. The second gives up a shared
 * pointer and tells a takeover from a copy by the address of the samples. Both use a picture whose
 * samples all differ, so a wrong offset shows as a mismatch.
 */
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
    // New caches for each region, so no answer can come from the region before.
    RenderInputCache device_cache, host_cache;
    const auto device = input_frame_from_decoded(resident, region, device_cache);
    const auto host = input_frame_from_decoded(on_host, region, host_cache);
    ASSERT_EQ(device.frame->kind(), film_simulation::StageFrame::Kind::Device);
    // The whole region must hand on the uploaded image itself; the cut, 5 wide against 9, must
    // hold a different one.
    EXPECT_EQ(region.width == w, device.frame->device() == *uploaded);
    auto back = film_simulation::frame_to_host(*device.frame);
    ASSERT_TRUE(back);
    const auto got = back->get().samples(), want = host.frame->host().samples();
    // With both end iterators given, frames of unequal length fail too.
    EXPECT_TRUE(std::equal(got.begin(), got.end(), want.begin(), want.end()));
    EXPECT_EQ(device.x, region.x);
    EXPECT_EQ(device.full_width, w);
  }
}

// The last render's input: a picture of the whole region that no one else holds gives
// its samples over (the frame reads the very memory the picture held); a region of it,
// or a picture another holder still shares, is copied and the other holder's picture
// stays whole. Every answer carries the picture's values, size, identity and metering.
TEST(RenderInput, ThePictureLetGoGivesItsSamplesOverOnlyWhenNoOneElseHoldsIt) {
  const std::uint32_t w = 9, h = 7;
  std::vector<float> samples(w * h * 3);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<float>(i) / 100.0f;
  struct Case {
    const char* name;
    Extent region;
    bool shared;
    bool taken;
  };
  for (const Case c : {Case{"whole, sole holder", {0, 0, w, h}, false, true},
                       Case{"whole, shared", {0, 0, w, h}, true, false},
                       Case{"a region, sole holder", {2, 1, 5, 4}, false, false}}) {
    raw_processing::SharedPicture picture =
        std::make_shared<const raw_processing::PictureImage>(w, h, to_frame_samples(samples));
    const raw_processing::SharedPicture other = c.shared ? picture : nullptr;
    // Address and identity are read now because the call leaves picture null; held is only
    // compared, never read through.
    const float* held = picture->host().data();
    const std::uint64_t identity = picture->identity();
    const RenderInput input = input_frame_taking(picture, c.region);
    EXPECT_EQ(picture, nullptr) << c.name;
    const film_simulation::ImageFrame& frame = input.frame->host();
    EXPECT_EQ(frame.data() == held, c.taken) << c.name;
    ASSERT_EQ(frame.width(), c.region.width) << c.name;
    ASSERT_EQ(frame.height(), c.region.height) << c.name;
    // For the cut at 2, 1 the first sample expected is (1 * 9 + 2) * 3 = 33, which holds 0.33.
    for (std::size_t r = 0; r < c.region.height; ++r)
      for (std::size_t x = 0; x < c.region.width * 3; ++x)
        EXPECT_EQ(frame.row(r)[x], samples[((c.region.y + r) * w + c.region.x) * 3 + x]) << c.name;
    EXPECT_EQ(input.picture, identity) << c.name;
    EXPECT_EQ(input.full_width, w) << c.name;
    EXPECT_EQ(input.x, c.region.x) << c.name;
    ASSERT_NE(input.metering, nullptr) << c.name;
    // Metering spans the full 9 columns even when the frame is a cut.
    EXPECT_EQ(input.metering->width(), w) << c.name;
    if (other) {
      // The size must match first, as the comparison below takes no end for the second range.
      ASSERT_EQ(other->host().size(), samples.size());
      EXPECT_TRUE(std::equal(samples.begin(), samples.end(), other->host().begin())) << c.name;
    }
  }
}

}  // namespace
}  // namespace tintaver
