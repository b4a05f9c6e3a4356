// How a slider's track maps values to positions, where its marks stand, and how a
// control's value is written as text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "sidebar/ctl.hpp"

namespace tintaver::sidebar::widgets {

// The position 0..1 of `v` on a track of `scale` from `min` to `max`, clamped.
float track_fraction(float v, TrackScale scale, float min, float max);
// The value at position `t`: the inverse of `track_fraction` for t in 0..1.
float track_value(float t, TrackScale scale, float min, float max);

// How a value is written: a unit after the number, a count of decimals, a display
// scale, as a whole percent, and with "+" before positive values.
struct ValueFormat {
  std::string_view unit{};
  std::size_t decimals = 0;
  float display_scale = 1.0f;
  bool percent = false;
  bool is_signed = false;
};

// "45%" for a percent, else the scaled value with its decimals and unit ("+0.50 EV").
std::string format_value(const ValueFormat& format, float x);

// The values marks are drawn at: by the step when few enough, else about
// `mark_count` intervals of a nice step (decades on a log track, each half of a
// mired track on its own). Empty for an empty or non-finite range.
std::vector<float> slider_marks(float min, float max, std::optional<float> step, std::uint32_t mark_count,
                                TrackScale scale);

// The grain over a grain-textured fill from `x_start` to `x_value` across `row`:
// square cells `cell` points wide whose hashed strength grows from nothing at the
// fill's start to full at the value; white in the dark theme, black in the light.
void paint_grain(ImDrawList* list, const ImRect& row, float x_start, float x_value, float cell, bool light);

}  // namespace tintaver::sidebar::widgets
