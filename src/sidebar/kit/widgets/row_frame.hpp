// The frame every control row is drawn on: a full-width rounded rectangle with a
// faint inner outline that lights up under the pointer, its content inset from the
// row's edges by the row padding, the width of a riding switch, or a picker group's
// inset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "sidebar/kit/widgets/interact.hpp"
#include "sidebar/kit/widgets/paint.hpp"

namespace tintaver::sidebar::widgets {

enum class RowInset : std::uint8_t { Pad = 0, RidingSwitch = 1, PickerGroup = 2 };

struct RowFrameSpec {
  std::optional<paint::Colour> fill{};
  std::optional<float> inner_height{};  // used instead of the height for the insets
  float height = 32.0f;
  bool hover_highlight = true;
  RowInset left = RowInset::Pad;
  RowInset right = RowInset::Pad;
  std::uint8_t sense = ui::kHover;
};

struct RowFrame {
  ui::Response response;
  ImRect row;
  ImRect inner;
};

// Where a switch riding at a row's left edge ends.
float switch_edge(float left);

// Allocates the row at the layout cursor, the available width wide, under the next
// automatic id, paints its ground and outline when visible, and gives its insets.
RowFrame control_response(const RowFrameSpec& spec);

// The corner radius of a row `height` high: the row radius, at most half the height,
// a whole number of at most 255.
float row_radius(float height);

// "Band 1" for ("band", 0): the name capitalised and numbered from 1.
std::string spaced_label(std::string_view name, std::size_t n);

}  // namespace tintaver::sidebar::widgets
