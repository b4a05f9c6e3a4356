// The sidebar's on/off switch in its three forms: the row switch, the smaller list
// switch and the named switch, a pill carrying its own word with a knob that stays.
#pragma once

#include <cstdint>
#include <string_view>

#include "sidebar/kit/widgets/interact.hpp"
#include "sidebar/kit/widgets/slider.hpp"

namespace tintaver::sidebar::widgets {

enum class SwitchForm : std::uint8_t { Plain = 0, List = 1, Named = 2 };

struct SwitchSpec {
  SwitchForm form = SwitchForm::Plain;
  std::string_view word{};  // drawn by the named form only
  bool* value = nullptr;
  bool interactive = true;
};

// Track height and knob diameter of a form.
struct SwitchGeometry {
  float track_h = 0.0f;
  float knob = 0.0f;
};
SwitchGeometry switch_forms(SwitchForm form);
// The size of a plain switch.
ImVec2 switch_size();
// The size of a form; the named form's width holds its word.
ImVec2 measure(SwitchForm form, std::string_view word);
// The knob centre's distance from the left edge of a plain or list switch `width`
// wide at animation position `t` (0 off, 1 on).
float knob_x(SwitchForm form, float width, float t);

// Draws and operates a switch in `rect`; a click flips `*spec.value` and sets the
// response's changed flag.
ui::Response toggle(const SwitchSpec& spec, const ImRect& rect);

// A full-width row with a plain switch and its label; true when the user flipped it.
bool switch_line(std::string_view label, bool& value);
// The switch and label drawn into a placed row from content x `x`.
bool switch_line_content(const ImRect& row, std::string_view label, bool& value, float x);

// A slider row drawn from `args` with a switch riding at its left. The row is drawn at
// `row_opacity`; when the switch's opacity differs it is painted again on top at its
// own, so a switched-off module's switch stays readable over its faded row.
SliderOutcome row_switch(SliderArgs args, bool on, float switch_opacity, float row_opacity);
// The same row with the switch always on, over a private copy of the value `args`
// points to that is also its default, showing `chip_word` in the chip and
// `value_text` as the value.
SliderOutcome row_switch_on(SliderArgs args, std::string_view chip_word, std::string_view value_text,
                            float switch_opacity, float row_opacity);

}  // namespace tintaver::sidebar::widgets
