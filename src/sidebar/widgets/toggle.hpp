// The sidebar's on/off switch in its three forms: the row switch, the smaller list
// switch and the named switch, a pill carrying its own word with a knob that stays.
#pragma once

#include <cstdint>
#include <string_view>

#include "sidebar/widgets/interact.hpp"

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

}  // namespace tintaver::sidebar::widgets
