// The slider row: a full-width row whose whole body is the track, the label at the
// left, the value at the right, an optional heart and drag-mode chip beside the
// value, and an optional switch riding at the left edge. Dragging anywhere sets the
// value; Shift drags finely, Control (the Command key) snaps to the marks, a double
// click resets to the default. Beside it: the drag rule the pin chip shares, and the
// three cells of a per-channel triple row.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "sidebar/kit/widgets/interact.hpp"
#include "sidebar/kit/widgets/track.hpp"
#include "sidebar/kit/widgets/value.hpp"

namespace tintaver::sidebar::widgets {

// The switch riding at a slider's left, if any.
enum class SliderSwitch : std::uint8_t { Off = 0, On = 1, None = 2 };
// The heart beside a slider's value, if any.
enum class Heart : std::uint8_t { None = 0, Outline = 1, Filled = 2 };

struct SliderArgs {
  std::optional<float> default_value{};
  std::optional<float> fill_origin{};
  std::optional<float> step{};
  TrackScale scale{};
  ValueFormat format{};
  float* value = nullptr;
  std::string_view label{};
  std::string_view label_prefix{};
  std::optional<std::string_view> note{};  // an inert row showing this instead of the value
  std::optional<std::string_view> chip_text{};
  std::optional<std::string_view> value_text{};
  TrackColouring colouring{};
  float min = 0.0f, max = 1.0f;
  std::uint32_t mark_count = 0;
  bool is_signed = false;
  SliderSwitch switch_state = SliderSwitch::None;
  Heart heart = Heart::None;
};

struct SliderOutcome {
  ui::Response response;
  std::optional<ImRect> heart{};
  bool switch_clicked = false;  // the caller flips its switch; the widget never does
};

enum class DragMode : std::uint8_t { Idle = 0, Normal = 1, Fine = 2, Snap = 3 };

struct DragConfig {
  std::optional<float> step{};
  std::optional<float> default_value{};
  TrackScale scale{};
  std::span<const float> marks{};
  float min = 0.0f, max = 1.0f;
  bool relative = false;  // move by the pointer's travel at a rate, never to its position
};

struct DragResult {
  bool changed = false;
  DragMode mode = DragMode::Idle;
};

// Moves `value` by the row's drag over `track`: absolutely to the pointer, or from an
// anchor at a rate (0.15 with Shift); a double click resets it to the default.
DragResult slider_drag(const ui::Response& response, const ImRect& track, float& value,
                       const DragConfig& config);

// The anchor (pointer x, value) of a rate drag kept under `id`; placed afresh when
// none exists or the rate changed.
std::pair<float, float> drag_anchor(ImGuiID id, float rate, float pointer_x, float value);

// Whether the press the row is under began inside the switch rectangle; remembered
// from the press until the row is neither pressed nor dragged.
bool press_began_on_switch(std::optional<ImRect> switch_rect, const ui::Response& response);

// The drag-mode chip's width for `text`.
float chip_width(std::string_view text);

// A tick on the track: position 0..1 and kind (0 the default, 1 origin or plain mark,
// 2 a stepped slider's mark).
struct Tick {
  float pos = 0.0f;
  std::uint8_t kind = 1;
};
// The ticks a slider shows before the text and handle rules: the bipolar origin, the
// marks, and the default when the value is off it (replacing marks within 0.006).
std::vector<Tick> slider_ticks(const SliderArgs& args, std::span<const float> marks);

SliderOutcome slider_widget(const SliderArgs& args);

// Three value cells at a row's right, each dragged by 0.01 per point; true when one
// moved this frame.
bool triple_strip(std::string_view label, float (&values)[3]);

}  // namespace tintaver::sidebar::widgets
