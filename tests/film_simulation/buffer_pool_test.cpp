/*
 * Checks that a pool hands returned buffers out again, limits how many it holds idle and refuses
 * buffers of another shape. Each test makes its own pool, so no idle buffers carry over from one
 * test to the next. A pool's choices show in its idle counts and in the log lines it writes to
 * stdout, so the fixture sets a debug filter before each test and an info one after it.
 */
#include "film_simulation/buffer_pool.hpp"

#include <gtest/gtest.h>

#include "util/log.hpp"

namespace tintaver::film_simulation {
namespace {

class BufferPoolTest : public ::testing::Test {
 protected:
  void SetUp() override { log::set_filter(*log::Filter::parse("debug", false)); }
  void TearDown() override { log::set_filter(*log::Filter::parse(log::default_filter_text("info"), true)); }
};

TEST_F(BufferPoolTest, ReusesSpectralBuffersLastInFirstOut) {
  BufferPool pool(64, 64);
  testing::internal::CaptureStdout();
  auto a = pool.take_spectral();
  auto b = pool.take_spectral();
  a.data[0] = 1;
  b.data[0] = 2;
  pool.give_back_spectral(std::move(a));
  pool.give_back_spectral(std::move(b));
  auto again = pool.take_spectral();
  auto next = pool.take_spectral();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(again.data[0], 2);  // reverse order of return, not cleared
  EXPECT_EQ(next.data[0], 1);
  std::size_t count = 0;
  // Stepping one past each match keeps the search from finding the same line again. Two lines for
  // four takes mean that the second pair came from the returned buffers.
  for (std::size_t at = 0; (at = out.find("[BufferPool] Allocating new spectral buffer 64×64×81 (~1 MB)",
                                          at)) != std::string::npos;
       ++at)
    ++count;
  EXPECT_EQ(count, 2u) << out;
}

TEST_F(BufferPoolTest, KeepsAtMostFourSpectralAndEightTempBuffers) {
  BufferPool pool(2, 2);
  std::vector<PooledArray> spectral, temp;
  // All five are held before the first goes back, so no take can be served from an earlier return.
  // The fifth return then finds four idle and is not kept.
  for (int i = 0; i < 5; ++i) spectral.push_back(pool.take_spectral());
  for (int i = 0; i < 9; ++i) temp.push_back(pool.take_temp());
  for (auto& b : spectral) pool.give_back_spectral(std::move(b));
  for (auto& b : temp) pool.give_back_temp(std::move(b));
  EXPECT_EQ(pool.idle_spectral(), 4u);
  EXPECT_EQ(pool.idle_temp(), 8u);
}

TEST_F(BufferPoolTest, DropsBuffersOfAnotherSizeWithAWarning) {
  BufferPool pool(4, 4);
  testing::internal::CaptureStdout();
  // Both sample counts agree with their shapes, so only the comparison with the pool's own size
  // can reject these buffers.
  pool.give_back_spectral({{3, 4, 81}, FrameSamples(3 * 4 * 81)});
  pool.give_back_temp({{4, 5}, FrameSamples(20)});
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(
      out.find("[BufferPool] WARNING: Spectral buffer dimension mismatch (3, 4, 81) != (4, 4, 81), dropping"),
      std::string::npos)
      << out;
  EXPECT_NE(out.find("[BufferPool] WARNING: Temp 2D buffer dimension mismatch (4, 5) != (4, 4), dropping"),
            std::string::npos);
  EXPECT_EQ(pool.idle_spectral(), 0u);
  EXPECT_EQ(pool.idle_temp(), 0u);
}

TEST_F(BufferPoolTest, ResizeKeepsBuffersOnlyForTheSameSize) {
  BufferPool pool(8, 8);
  pool.give_back_temp(pool.take_temp());
  pool.resize(8, 8);
  EXPECT_EQ(pool.idle_temp(), 1u);
  pool.resize(16, 8);
  EXPECT_EQ(pool.idle_temp(), 0u);
  EXPECT_EQ(pool.take_temp().shape, (std::vector<std::size_t>{16, 8}));
}

TEST_F(BufferPoolTest, ReportsWholeMebibytes) {
  BufferPool pool(1024, 1024);
  testing::internal::CaptureStdout();
  auto b = pool.take_spectral();
  // 1024 × 1024 × 81 samples of 4 bytes make exactly 324 × 2^20 bytes.
  EXPECT_NE(testing::internal::GetCapturedStdout().find("(~324 MB)"), std::string::npos);
}

}  // namespace
}  // namespace tintaver::film_simulation
