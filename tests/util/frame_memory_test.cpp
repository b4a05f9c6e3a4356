#include "util/frame_memory.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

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

// Without an idle block of the size asked for, one up to four times larger gives its
// head and keeps its tail idle: the samples written there are still there (the same
// pages), and the tail is handed out in turn. A block more than four times smaller is
// mapped apart, leaving the large one whole. The pieces given back join what is left of
// the block, which is handed out whole again with its samples. (Under the address
// sanitizer every block comes from the heap and none is kept.)
#if !defined(__SANITIZE_ADDRESS__)
TEST(FrameMemory, ALargerIdleBlockIsCutForASmallerOne) {
  limit_idle_frame_bytes(0);
  limit_idle_frame_bytes(kIdleFrameBytes);
  const std::size_t big = 14 * kFrameBlockBytes, small = 4 * kFrameBlockBytes;
  auto* block = static_cast<std::uint8_t*>(take_frame_block(big));
  for (std::size_t i = 0; i < big; i += 4096) block[i] = static_cast<std::uint8_t>(i / 4096 + 1);
  give_back_frame_block(block, big);
  ASSERT_EQ(idle_frame_bytes(), big);

  auto* head = static_cast<std::uint8_t*>(take_frame_block(small));
  EXPECT_EQ(head, block);
  EXPECT_EQ(idle_frame_bytes(), big - small);
  auto* next = static_cast<std::uint8_t*>(take_frame_block(small));
  EXPECT_EQ(next, block + small);
  EXPECT_EQ(next[4096], static_cast<std::uint8_t>(small / 4096 + 2));
  EXPECT_EQ(idle_frame_bytes(), big - 2 * small);

  void* apart = take_frame_block(kFrameBlockBytes);
  EXPECT_EQ(idle_frame_bytes(), big - 2 * small);
  give_back_frame_block(next, small);
  give_back_frame_block(head, small);
  EXPECT_EQ(idle_frame_bytes(), big);
  auto* whole = static_cast<std::uint8_t*>(take_frame_block(big));
  EXPECT_EQ(whole, block);
  EXPECT_EQ(idle_frame_bytes(), 0u);
  EXPECT_EQ(whole[big - 4096], static_cast<std::uint8_t>(big / 4096));
  give_back_frame_block(whole, big);
  give_back_frame_block(apart, kFrameBlockBytes);
  limit_idle_frame_bytes(0);
  limit_idle_frame_bytes(kIdleFrameBytes);
}

// Releasing the idle frames empties the pool, and a block cut from the head of an idle
// one stays whole and usable when the rest is released: it comes back idle on its own
// and is handed out again.
TEST(FrameMemory, ReleasedIdleFramesLeaveALentHeadWhole) {
  limit_idle_frame_bytes(0);
  limit_idle_frame_bytes(kIdleFrameBytes);
  const std::size_t big = 12 * kFrameBlockBytes, small = 3 * kFrameBlockBytes;
  auto* block = static_cast<std::uint8_t*>(take_frame_block(big));
  for (std::size_t i = 0; i < big; i += 4096) block[i] = 1;
  give_back_frame_block(block, big);
  auto* head = static_cast<std::uint8_t*>(take_frame_block(small));
  ASSERT_EQ(head, block);
  void* other = take_frame_block(2 * kFrameBlockBytes);
  give_back_frame_block(other, 2 * kFrameBlockBytes);
  ASSERT_EQ(idle_frame_bytes(), big - small + 2 * kFrameBlockBytes);

  release_idle_frames();
  EXPECT_EQ(idle_frame_bytes(), 0u);
  for (std::size_t i = 0; i < small; i += 4096) head[i] = static_cast<std::uint8_t>(i / 4096 + 7);
  bool kept = true;
  for (std::size_t i = 0; i < small; i += 4096)
    kept = kept && head[i] == static_cast<std::uint8_t>(i / 4096 + 7);
  EXPECT_TRUE(kept);
  give_back_frame_block(head, small);
  EXPECT_EQ(idle_frame_bytes(), small);
  EXPECT_EQ(take_frame_block(small), head);
  give_back_frame_block(head, small);
  release_idle_frames();
  EXPECT_EQ(idle_frame_bytes(), 0u);
  limit_idle_frame_bytes(kIdleFrameBytes);
}

// A buffer of several hundred KiB takes a whole mapped block, kept idle when let go and
// handed to the next buffer of that size; a smaller one comes from the heap and is not
// kept.
// A balloon's feature bits, as sysfs lists them, tell whether it reports free memory
// to its host (bit 5, the sixth character).
TEST(FrameMemory, FreePageReportingIsReadFromTheBalloonsSixthFeatureBit) {
  const std::pair<const char*, bool> cases[] = {
      {"0110010100000000000000000000000010000000000000000000000000000000", true},  // statistics, reporting
      {"0110000100000000000000000000000010000000000000000000000000000000", false},
      {"000001", true},
      {"00000", false},
      {"", false},
      {"1111101111", false},
  };
  for (const auto& [bits, reports] : cases) EXPECT_EQ(reports_free_pages(bits), reports) << bits;
}

TEST(FrameMemory, ABufferOfSeveralHundredKibIsKeptAsAWholeBlock) {
  limit_idle_frame_bytes(0);
  limit_idle_frame_bytes(kIdleFrameBytes);
  void* first = take_frame_block(kFrameBlockBytes / 4);
  give_back_frame_block(first, kFrameBlockBytes / 4);
  EXPECT_EQ(idle_frame_bytes(), kFrameBlockBytes);
  void* second = take_frame_block(kFrameBlockBytes / 3);
  EXPECT_EQ(second, first);
  EXPECT_EQ(idle_frame_bytes(), 0u);
  give_back_frame_block(second, kFrameBlockBytes / 3);
  void* small = take_frame_block(kFrameBlockBytes / 4 - 1);
  give_back_frame_block(small, kFrameBlockBytes / 4 - 1);
  EXPECT_EQ(idle_frame_bytes(), kFrameBlockBytes);
  limit_idle_frame_bytes(0);
  limit_idle_frame_bytes(kIdleFrameBytes);
}

// Past the last frame, a block far smaller than the idle one is cut from it too, its
// samples the block's own, and comes back to make it whole; the switch put back, such a
// block is mapped apart again.
TEST(FrameMemory, AnyIdleBlockIsCutOnceNoFrameIsToCome) {
  limit_idle_frame_bytes(0);
  limit_idle_frame_bytes(kIdleFrameBytes);
  const std::size_t big = 14 * kFrameBlockBytes, small = kFrameBlockBytes;
  auto* block = static_cast<std::uint8_t*>(take_frame_block(big));
  for (std::size_t i = 0; i < big; i += 4096) block[i] = static_cast<std::uint8_t>(i / 4096 + 1);
  give_back_frame_block(block, big);

  cut_any_idle_block(true);
  auto* head = static_cast<std::uint8_t*>(take_frame_block(small));
  EXPECT_EQ(head, block);
  EXPECT_EQ(head[4096], 2);
  EXPECT_EQ(idle_frame_bytes(), big - small);
  give_back_frame_block(head, small);
  EXPECT_EQ(idle_frame_bytes(), big);

  cut_any_idle_block(false);
  void* apart = take_frame_block(small);
  EXPECT_NE(apart, block);
  EXPECT_EQ(idle_frame_bytes(), big);
  give_back_frame_block(apart, small);
  auto* whole = static_cast<std::uint8_t*>(take_frame_block(big));
  EXPECT_EQ(whole, block);
  give_back_frame_block(whole, big);
  limit_idle_frame_bytes(0);
  limit_idle_frame_bytes(kIdleFrameBytes);
}
#endif

}  // namespace
}  // namespace tintaver
