// Wall time since a start, for the timing lines of the log.
#pragma once

#include <chrono>

namespace tintaver {

class Stopwatch {
 public:
  using Clock = std::chrono::steady_clock;

  Stopwatch() : start_(Clock::now()) {}
  void restart() { start_ = Clock::now(); }
  // Milliseconds since the start, with their fraction.
  double ms() const { return std::chrono::duration<double, std::milli>(Clock::now() - start_).count(); }
  // Whole milliseconds since the start, the fraction dropped.
  long long whole_ms() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_).count();
  }

 private:
  Clock::time_point start_;
};

}  // namespace tintaver
