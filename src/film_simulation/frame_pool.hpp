// The buffer pool a stage borrows its scratch arrays from for one frame: the run's
// shared pool, sized to the frame under its lock, or a private one when the run
// brought none.
#pragma once

#include <memory>
#include <mutex>

#include "film_simulation/buffer_pool.hpp"
#include "film_simulation/stage_trait.hpp"

namespace tintaver::film_simulation {

class FramePool {
 public:
  FramePool(const RunContext& ctx, std::size_t height, std::size_t width)
      : pool_(ctx.control.pool), lock_(ctx.control.pool_lock) {
    if (!pool_ || !lock_) {
      pool_ = std::make_shared<BufferPool>(height, width);
      lock_ = std::make_shared<std::mutex>();
      return;
    }
    std::lock_guard guard(*lock_);
    pool_->resize(height, width);
  }
  BufferPool& pool() const { return *pool_; }
  std::mutex& lock() const { return *lock_; }

 private:
  std::shared_ptr<BufferPool> pool_;
  std::shared_ptr<std::mutex> lock_;
};

}  // namespace tintaver::film_simulation
