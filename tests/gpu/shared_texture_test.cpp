// Display textures another API can draw in place: on a device that exports memory
// (the software device does), each texture's memory is its own allocation with a file
// descriptor to hand over, its writes waited for on the host; and the run counters are
// each thread's own, so one thread's report holds none of another's work.
#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "gpu/image.hpp"
#include "gpu/texture.hpp"
#include "support/gpu_context.hpp"

namespace tintaver::gpu {
namespace {

std::shared_ptr<DeviceFrame> grey_frame(GpuContext& ctx, std::size_t h, std::size_t w, float v) {
  const std::vector<float> samples(h * w * 3, v);
  auto frame = upload_frame(ctx, samples, h, w, 3, false);
  if (!frame) ADD_FAILURE() << frame.message();
  return frame ? *frame : nullptr;
}

TEST(GpuSharedTexture, AFinishedTextureHandsOverItsWholeMemory) {
  TINTAVER_GPU_OR_FAIL(ctx);
  ASSERT_TRUE(ctx->exports_memory()) << "the software device offers VK_KHR_external_memory_fd";
  auto frame = grey_frame(*ctx, 37, 70, 0.5f);
  ASSERT_TRUE(frame);
  auto target = finish_texture(*ctx, *frame);
  ASSERT_TRUE(target) << target.message();
  wait_for_texture(**target);
  EXPECT_LE((*target)->written, ctx->completed());
  const std::optional<SharedTextureMemory> shared = share_texture_memory(**target);
  ASSERT_TRUE(shared);
  EXPECT_GE(shared->fd, 0);
  EXPECT_GE(shared->bytes, texture_bytes(70, 37));
  EXPECT_EQ(shared->width, 70u);
  EXPECT_EQ(shared->height, 37u);
  EXPECT_EQ(shared->levels, 7u);
  // Each hand-over is a descriptor of its own, which its taker closes.
  const std::optional<SharedTextureMemory> again = share_texture_memory(**target);
  ASSERT_TRUE(again);
  EXPECT_NE(again->fd, shared->fd);
  ::close(shared->fd);
  ::close(again->fd);
  // The smallest level holds the mean of the grey, as the window draws it far out.
  const std::vector<std::uint8_t> last = read_texture_level(**target, (*target)->mip_levels - 1);
  ASSERT_EQ(last.size(), 4u);
  EXPECT_NEAR(last[0], 127, 1);
}

TEST(GpuSharedTexture, EachThreadCountsItsOwnRun) {
  TINTAVER_GPU_OR_FAIL(ctx);
  ctx->counters().reset_run();
  auto mine = grey_frame(*ctx, 4, 4, 0.25f);
  ASSERT_TRUE(mine);
  std::thread other([&] {
    ctx->counters().reset_run();
    auto frame = grey_frame(*ctx, 4, 4, 0.75f);
    ASSERT_TRUE(frame);
    auto samples = read_back_frame(*frame);
    ASSERT_TRUE(samples && samples->size() == 48u);
    EXPECT_EQ(ctx->counters().uploads.load(), 1u);
    EXPECT_EQ(ctx->counters().downloads.load(), 1u);
  });
  other.join();
  // The other thread's reset and its read-back left this thread's counts alone.
  EXPECT_EQ(ctx->counters().uploads.load(), 1u);
  EXPECT_EQ(ctx->counters().downloads.load(), 0u);
  EXPECT_NE(ctx->counters().line().find("| 1 up / 0 down |"), std::string::npos) << ctx->counters().line();
}

}  // namespace
}  // namespace tintaver::gpu
