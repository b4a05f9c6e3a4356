#include "util/frame_memory.hpp"

#include <gtest/gtest.h>

namespace tintaver {
namespace {

// Gives back n fresh blocks of `bytes`.
void let_go_of(std::size_t n, std::size_t bytes) {
  std::vector<void*> blocks;
  for (std::size_t k = 0; k < n; ++k) blocks.push_back(take_frame_block(bytes));
  for (void* b : blocks) give_back_frame_block(b, bytes);
}

TEST(FrameMemory, IdleBlocksStayWithinTheLimitSet) {
  const std::size_t block = 4 * kFrameBlockBytes;
  limit_idle_frame_bytes(0);
  EXPECT_EQ(idle_frame_bytes(), 0u);  // a limit set lets go of what is over it at once
  let_go_of(2, block);
  EXPECT_EQ(idle_frame_bytes(), 0u);  // and keeps nothing over it afterwards

  limit_idle_frame_bytes(block);
  let_go_of(3, block);
  EXPECT_LE(idle_frame_bytes(), block);
  // A block of the size kept is handed out again, and the pool is the smaller for it.
  void* again = take_frame_block(block);
  EXPECT_EQ(idle_frame_bytes(), 0u);
  give_back_frame_block(again, block);

  limit_idle_frame_bytes(kIdleFrameBytes);
  let_go_of(3, block);
  EXPECT_LE(idle_frame_bytes(), kIdleFrameBytes);
  limit_idle_frame_bytes(0);
  limit_idle_frame_bytes(kIdleFrameBytes);
}

}  // namespace
}  // namespace tintaver
