// The frame-time meter: a small panel over the viewer plotting, for the last 120
// renders of the view, the host's time per render and the device's span of it, on one
// time scale, with the newest values as numbers.
#pragma once

#include <imgui.h>

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gpu/passes.hpp"

namespace tintaver::app {

inline constexpr std::size_t kMeterSamples = 120;

// The device's timing of one render: its labelled passes, their summed time and the
// span from the first pass's start to the last one's end.
struct DeviceSpan {
  std::uint64_t passes = 0;
  float busy_ms = 0.0f, span_ms = 0.0f;
};

// One render: its host time and its device timing, pending while the device's
// timestamps are not in yet, resolved once they are; neither without device timing.
struct MeterSample {
  float frame_ms = 0.0f;
  std::shared_ptr<gpu::FrameTimestamps> pending;
  std::optional<DeviceSpan> device;
};

struct FrameMeter {
  std::deque<MeterSample> samples;  // oldest first
};

// The log target of the resolved renders' pass lists.
inline constexpr std::string_view kTimingOverlayTarget = "tintaver::timing_overlay";

void meter_push(FrameMeter& meter, std::chrono::nanoseconds frame,
                std::shared_ptr<gpu::FrameTimestamps> device = nullptr);

// Resolves the pending samples whose timestamps are in, without waiting for the
// device, logging each one's passes at debug level; true while any is still pending.
bool resolve_meter_timings(FrameMeter& meter);

// The debug text of a resolved render: its span, busy time and pass count, then one
// line per label with its time and how often it ran.
std::string device_timing_text(const DeviceSpan& span, const gpu::FrameTimestamps& frame);

// The chart's top in milliseconds: the 90th percentile of the times, at least 20,
// rounded up to 1, 2 or 5 times a power of ten.
float meter_scale(const FrameMeter& meter);

// Each value replaced by the mean of it and up to seven before it.
std::vector<float> trailing_mean(std::span<const float> values);

// Draws the panel 14 points inside `anchor`'s corner; nothing while the meter is empty.
void show_frame_meter(const FrameMeter& meter, ImVec2 anchor, bool light);

}  // namespace tintaver::app
