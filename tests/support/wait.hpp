// Waiting in a test for what another thread or process does: the condition is polled
// until it holds or five minutes have passed. Five minutes is the bound of a stuck
// test only; no step a test waits for comes near it, even on a machine several times
// slower and loaded twice over.
#pragma once

#include <chrono>
#include <thread>

namespace tintaver::testing {

inline constexpr std::chrono::minutes kPatience{5};

// Whether `done` came to hold (false only after the whole patience has passed).
template <typename F>
bool wait_until(F&& done, std::chrono::milliseconds poll = std::chrono::milliseconds(5)) {
  const auto give_up = std::chrono::steady_clock::now() + kPatience;
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(poll);
  }
  return true;
}

}  // namespace tintaver::testing
