/*
 * Computes progress values from job events, batch counts and frame times. The functions keep no
 * state of their own; done_flash_alpha alone changes its argument, clearing the finish time once
 * the flash has faded.
 */
#include "app/job_progress.hpp"

#include <algorithm>
#include <cmath>

namespace tintaver::app {
namespace {

// std::clamp passes NaN through, so NaN becomes 0 first.
float unit(float f) {
  return std::clamp(std::isnan(f) ? 0.0f : f, 0.0f, 1.0f);
}

}  // namespace

float lut_fraction(const lut_bake::LutBakeEvent& event) {
  if (const auto* p = std::get_if<lut_bake::event::Progress>(&event)) return 0.95f * unit(p->fraction);
  if (std::holds_alternative<lut_bake::event::Writing>(event)) return 0.95f;
  return 1.0f;
}

float batch_target(float fraction, std::size_t done, std::size_t size) {
  return (fraction + float(done)) / float(std::max<std::size_t>(size, 1));
}

float smooth_progress(float shown, float target, float dt) {
  const float step = std::min(std::max(dt, 0.0f), 0.1f);
  // Covers a share of the gap that grows with the step: at the 0.1 s cap 1 - exp(-0.6), about 45%.
  const float next = shown + (target - shown) * (1.0f - std::exp(-6.0f * step));
  return target >= shown ? std::clamp(next, shown, target) : shown;
}

float done_flash_alpha(JobProgress& progress, JobProgress::Clock::time_point now) {
  if (!progress.done_at) return 0.0f;
  const float alpha =
      1.0f - std::chrono::duration<float>(now - *progress.done_at).count() / kDoneFlashSeconds;
  if (alpha <= 0.0f) {
    progress.done_at.reset();
    return 0.0f;
  }
  return alpha;
}

}  // namespace tintaver::app
