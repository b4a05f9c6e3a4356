// The progress toast: a pill at the top centre of the viewer while a picture opens,
// develops or renders, with the icon of the running step and a bar whose estimate
// comes from how long each step took before. TINTAVER_TAP traces every step.
#pragma once

#include <imgui.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tintaver::app {

inline constexpr std::size_t kToastSteps = 14;

// The icon of step code 1..14, "?" outside.
std::string_view toast_icon(std::uint64_t code);

struct ProgressToast {
  using Clock = std::chrono::steady_clock;
  std::array<float, kToastSteps> durations{};  // expected seconds of codes 1..14; 0 unmeasured
  std::optional<Clock::time_point> last_frame;
  std::uint64_t current_code = 0, first_code = 0;
  Clock::time_point run_start{};
  std::optional<Clock::time_point> step_start;  // absent while idle
  std::string_view icon = "image";
  float visibility = 0.0f, shown_progress = 0.0f;
};

// Step `code` has begun at `now`.
void toast_step(ProgressToast& toast, std::uint64_t code, ProgressToast::Clock::time_point now);
inline void toast_step(ProgressToast& toast, std::uint64_t code) {
  toast_step(toast, code, ProgressToast::Clock::now());
}
// The current step ended after `seconds`: its expected duration learns it.
void toast_learn(ProgressToast& toast, float seconds);
// The estimated fraction of the run done, at most 0.99, or 1 when idle.
float toast_progress(const ProgressToast& toast, ProgressToast::Clock::time_point now);
// Advances the animation and draws the toast over the top of `anchor`; true while it
// wants another frame.
bool toast_paint(ProgressToast& toast, ImVec2 anchor_min, ImVec2 anchor_max, bool light);

}  // namespace tintaver::app
