// The job progress the title bar's export pill shows: an export's fraction smoothed
// towards its target (across a batch, the share of the whole batch), a LUT bake's
// fraction as it comes, and the flash after an export that succeeded.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>

#include "export/lut_bake.hpp"

namespace tintaver::app {

inline constexpr float kDoneFlashSeconds = 0.8f;

// The fraction of a bake event: 0-0.95 while it bakes, 0.95 writing, 1 when it ended.
float lut_fraction(const lut_bake::LutBakeEvent& event);

// The share of the batch done: the current export's fraction plus those done, over the
// batch size (at least 1).
float batch_target(float fraction, std::size_t done, std::size_t size);

// The shown value a frame of `dt` seconds later: eased towards the target (a step of
// at most 0.1 s), never falling and never passing the target.
float smooth_progress(float shown, float target, float dt);

struct JobProgress {
  using Clock = std::chrono::steady_clock;
  std::optional<float> shown;                // absent while no job runs
  std::optional<Clock::time_point> done_at;  // the end of the last export that succeeded
  float flash = 0.0f;                        // the done flash's alpha this frame
};

// The flash's alpha at `now`: 1 at the end of the export, 0 after 0.8 s, when the time
// is cleared.
float done_flash_alpha(JobProgress& progress, JobProgress::Clock::time_point now);

}  // namespace tintaver::app
