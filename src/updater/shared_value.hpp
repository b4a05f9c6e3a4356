// A value shared between a worker thread that writes it and the frame that reads a
// copy of it each frame, behind a mutex held only for the copy.
#pragma once

#include <mutex>
#include <utility>

namespace tintaver::updater {

template <typename T>
class SharedValue {
 public:
  T get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  void set(T value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }
  // Runs `change` on the value with the lock held, so that a test of the value and
  // what follows from it are one step for the other thread; returns what it returns.
  template <typename F>
  auto modify(F&& change) {
    std::lock_guard lock(mutex_);
    return change(value_);
  }

 private:
  mutable std::mutex mutex_;
  T value_{};
};

}  // namespace tintaver::updater
