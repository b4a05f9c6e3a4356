// How a slider's track maps values to positions, where its marks stand, and how a
// control's value is written as text.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sidebar/kit/widgets/track.hpp"

namespace tintaver::sidebar::widgets {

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

// The grain picture: one texel block per grain cell over kGrainColumns × kGrainRows
// cells, each cell's hashed strength u as premultiplied white (u, u, u, u).
inline constexpr int kGrainColumns = 512;
inline constexpr int kGrainRows = 64;
inline constexpr int kGrainTexels = 2;  // texels a side per cell, so filtering keeps the cells crisp
std::vector<std::uint8_t> grain_picture();
// The hashed strength 0..1 of grain cell (i, j).
float grain_strength(std::uint32_t i, std::uint32_t j);

// The grain over a grain-textured fill from `x_start` to `x_value` across `row`:
// square cells `cell` points wide whose hashed strength grows from nothing at the
// fill's start to full at the value; white in the dark theme, black in the light.
// The cells come from the grain picture, uploaded once through this thread's texture
// sink, and the growth from the vertex colours, so a row costs one quad whatever its
// number of cells. Nothing is drawn without a sink.
void paint_grain(ImDrawList* list, const ImRect& row, float x_start, float x_value, float cell, bool light);

}  // namespace tintaver::sidebar::widgets
