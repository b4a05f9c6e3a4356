// The pin chip: a slider shown as a capsule with its label at the left and its value
// at the right, dragged across at a fixed rate (the whole range over `pin_travel`
// points) and reset by a double click. Module headers show one per pinned slider of
// a collapsed module; the title bar shows them with a fill bar.
#pragma once

#include <optional>
#include <string_view>

#include "sidebar/kit/widgets/interact.hpp"
#include "sidebar/kit/widgets/track.hpp"
#include "sidebar/kit/widgets/value.hpp"

namespace tintaver::sidebar::widgets {

struct PinArgs {
  std::optional<float> default_value{};
  std::optional<float> step{};
  std::optional<float> radius{};  // none: the pin radius token
  TrackScale scale{};
  ValueFormat format{};
  float* value = nullptr;
  std::string_view label{};
  std::optional<ImGuiID> id{};  // none: the layout's next automatic id
  float min = 0.0f, max = 1.0f;
  bool fill = false;
};

namespace pin {

float width(const PinArgs& args);
ui::Response show_at(const PinArgs& args, const ImRect& rect);

}  // namespace pin

}  // namespace tintaver::sidebar::widgets
