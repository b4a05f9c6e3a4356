/*
 * Estimates and draws the progress of a run of numbered steps. `toast_step` notes when a step
 * begins, and moving on to a higher code teaches the finished step's duration to the estimate.
 * `toast_progress` weighs the steps by those durations, and `toast_paint` eases the bar towards
 * the result while fading the pill in or out. All state lives in the caller's `ProgressToast`; an
 * absent `step_start` means idle and lets the pill fade away.
 */
#include "app/progress_toast.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "sidebar/kit/icons.hpp"
#include "sidebar/kit/widgets/paint.hpp"

namespace tintaver::app {
namespace {

constexpr std::array<std::string_view, kToastSteps> kIcons{
    "image",    "broom",      "sun",       "palette",   "paint-bucket", "circle-half", "rainbow",
    "aperture", "film-strip", "dots-nine", "lightbulb", "scroll",       "scan",        "wave-triangle"};

float seconds(ProgressToast::Clock::duration d) {
  return std::chrono::duration<float>(d).count();
}

// An unmeasured step gets an even share of the steps from the first code to 14: a run from 12
// gives 1/3 second each. Capping the first code at 14 keeps the divisor at 1 or more.
float expected(const ProgressToast& toast, std::uint64_t code) {
  const float e = code >= 1 && code <= kToastSteps ? toast.durations[code - 1] : 0.0f;
  return e > 0 ? e : 1.0f / float(15 - std::min<std::uint64_t>(toast.first_code, 14));
}

void start_run(ProgressToast& toast, std::uint64_t code, ProgressToast::Clock::time_point now) {
  toast.current_code = toast.first_code = code;
  toast.run_start = now;
  toast.step_start = now;
  toast.shown_progress = 0.0f;
}

sidebar::paint::Colour grey(std::uint8_t v, float f) {
  return sidebar::paint::scaled(sidebar::paint::argb(255, v, v, v), f);
}

}  // namespace

std::string_view toast_icon(std::uint64_t code) {
  return code >= 1 && code <= kToastSteps ? kIcons[code - 1] : "?";
}

void toast_learn(ProgressToast& toast, float d) {
  if (toast.current_code < 1 || toast.current_code > kToastSteps) return;
  float& e = toast.durations[toast.current_code - 1];
  // The first measurement is taken whole and later ones move the value halfway: 2 s followed by 4
  // s gives 3 s.
  e = e == 0 ? d : e + (d - e) * 0.5f;
}

void toast_step(ProgressToast& toast, std::uint64_t code, ProgressToast::Clock::time_point now) {
  if (std::getenv("TINTAVER_TAP")) {
    const double epoch =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    fmt::print(stderr, "TOAST stage {} ({}) at {}s\n", code, toast_icon(code), epoch);
  }
  // A lower code starts a new run, and the step it cuts short is not learnt. The same code again
  // changes nothing, so the step keeps its start time.
  if (!toast.step_start || code < toast.current_code) {
    start_run(toast, code, now);
  } else if (code > toast.current_code) {
    toast_learn(toast, seconds(now - *toast.step_start));
    toast.current_code = code;
    toast.step_start = now;
  }
}

float toast_progress(const ProgressToast& toast, ProgressToast::Clock::time_point now) {
  if (!toast.step_start) return 1.0f;
  const std::uint64_t f = std::max<std::uint64_t>(toast.first_code, 1), c = toast.current_code;
  float total = 0, done = 0;
  for (std::uint64_t i = f; i <= kToastSteps; ++i) {
    total += expected(toast, i);
    if (i < c) done += expected(toast, i);
  }
  // A step that overruns counts only up to its expected time, so the bar waits. With steps 13 and
  // 14 expected at 1 s and 3 s, half a second into 14 gives 1.5 / 4 = 0.375.
  done += std::min(seconds(now - *toast.step_start), expected(toast, c));
  return total > 0 ? std::clamp(done / total, 0.0f, 0.99f) : 0.0f;
}

bool toast_paint(ProgressToast& toast, ImVec2 anchor_min, ImVec2 anchor_max, bool light) {
  using namespace sidebar::paint;
  const auto now = ProgressToast::Clock::now();
  // The cap keeps a long gap between frames from finishing the fade in one jump.
  const float dt = toast.last_frame ? std::min(seconds(now - *toast.last_frame), 0.1f) : 0.0f;
  toast.last_frame = now;
  const bool active = toast.step_start.has_value();
  // A run that starts at step 3 or later must last a quarter second before the pill begins to
  // appear.
  const float delay = toast.first_code < 3 ? 0.0f : 0.25f;
  if (active && seconds(now - toast.run_start) >= delay) {
    toast.visibility = std::min(toast.visibility + dt / 0.3f, 1.0f);
  } else {
    toast.visibility = std::max(toast.visibility - dt / 0.24f, 0.0f);
    if (toast.visibility <= 0 && !active) {
      toast.last_frame.reset();
      return false;
    }
  }
  // Still true during the delay, so that frames keep coming until the pill is due.
  if (toast.visibility <= 0) return true;

  const float old = toast.shown_progress;
  // The exponential makes the easing independent of the frame rate, and the outer maximum stops
  // the bar from moving back when the estimate drops.
  toast.shown_progress =
      std::min(std::max(old + (toast_progress(toast, now) - old) * (1 - std::exp(-8 * dt)), old), 1.0f);
  const float appear = std::min(toast.visibility / 0.35f, 1.0f);
  // The first 35% of visibility fades the round pill in and the rest widens it: at 0.675, `x` and
  // `expand` are 0.5 and the width is 109.5.
  const float x = std::clamp((toast.visibility - 0.35f) / 0.65f, 0.0f, 1.0f);
  const float expand = x * x * (3 - 2 * x);
  const float width = 30 + 159 * expand, cx = (anchor_min.x + anchor_max.x) * 0.5f, cy = anchor_min.y + 29;
  const ImRect pill(ImVec2(cx - width / 2, cy - 15), ImVec2(cx + width / 2, cy + 15));
  // Once idle the last icon stays, so the pill fades out with it.
  if (active && toast.current_code >= 1 && toast.current_code <= kToastSteps)
    toast.icon = toast_icon(toast.current_code);

  ImDrawList* list = ImGui::GetForegroundDrawList();
  const std::uint8_t bg = light ? 255 : 23;
  fill_rect(list, pill, Corners::all(15),
            scaled(argb(220, bg * 220 / 255, bg * 220 / 255, bg * 220 / 255), appear));
  const float icon_x = (pill.Min.x + 12) * expand + ((pill.Min.x + pill.Max.x) / 2 - 7.5f) * (1 - expand);
  sidebar::paint_icon(list, ImRect(ImVec2(icon_x, cy - 7.5f), ImVec2(icon_x + 15, cy + 7.5f)), toast.icon,
                      grey(light ? 74 : 163, appear));
  const float g = appear * expand;
  if (g > 0) {
    const float x0 = pill.Min.x + 37, x1 = std::max(pill.Max.x - 12, x0 + 1);
    fill_rect(list, ImRect(ImVec2(x0, cy - 1), ImVec2(x1, cy + 1)), Corners::all(1),
              grey(light ? 233 : 31, g));
    fill_rect(list, ImRect(ImVec2(x0, cy - 1), ImVec2(x0 + (x1 - x0) * toast.shown_progress, cy + 1)),
              Corners::all(1), grey(light ? 26 : 240, g));
  }
  return true;
}

}  // namespace tintaver::app
