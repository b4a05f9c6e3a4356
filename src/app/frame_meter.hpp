// The frame-time meter: a small panel over the viewer plotting, for the last 120
// renders of the view, the host's time per render and the device's span of it, on one
// time scale, with the newest values as numbers.
#pragma once

#include <imgui.h>

#include <chrono>
#include <deque>
#include <optional>
#include <span>
#include <vector>

namespace tintaver::app {

inline constexpr std::size_t kMeterSamples = 120;

// The device's timing of one render: its labelled passes, their summed time and the
// span from the first pass's start to the last one's end.
struct DeviceSpan {
  std::uint64_t passes = 0;
  float busy_ms = 0.0f, span_ms = 0.0f;
};

struct MeterSample {
  float frame_ms = 0.0f;
  std::optional<DeviceSpan> device;  // none without device timing
};

struct FrameMeter {
  std::deque<MeterSample> samples;  // oldest first
};

void meter_push(FrameMeter& meter, std::chrono::nanoseconds frame, std::optional<DeviceSpan> device = std::nullopt);

// The chart's top in milliseconds: the 90th percentile of the times, at least 20,
// rounded up to 1, 2 or 5 times a power of ten.
float meter_scale(const FrameMeter& meter);

// Each value replaced by the mean of it and up to seven before it.
std::vector<float> trailing_mean(std::span<const float> values);

// Draws the panel 14 points inside `anchor`'s corner; nothing while the meter is empty.
void show_frame_meter(const FrameMeter& meter, ImVec2 anchor, bool light);

}  // namespace tintaver::app
