// The band editor's eyedropper on the picture: its circle under the pointer, resized
// with Shift and the wheel; a click asks the next clean render to sample the colour
// there, and the colour that comes back centres the band's qualifier on it, or widens
// the qualifier to take it in when the click held Control.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/app.hpp"
#include "film_simulation/stages/colorize/colorize_settings.hpp"
#include "film_simulation/stages/selective/selective_settings.hpp"

namespace tintaver::app {

float eyedropper_radius_after(float radius, float delta) {
  return std::clamp(radius * std::exp(0.004f * delta), 0.001f, 0.15f);
}

std::array<float, 3> picked_lch(const film_simulation::Lab& lab) {
  const auto [L, a, b] = lab;
  float h = std::atan2(b, a) * 180.0f / std::numbers::pi_v<float>;
  if (h < 0.0f) h += 360.0f;
  return {L, std::sqrt(a * a + b * b), h};
}

void App::eyedropper_pointer(ImVec2 p0, ImVec2 p1) {
  const ImVec2 size(p1.x - p0.x, p1.y - p0.y);
  if (!(size.x > 0) || !(size.y > 0)) return;
  const ImGuiIO& io = ImGui::GetIO();
  dropper_.eyedropper_hover = pointer_over(p0, p1, dropper_.eyedropper_hover);
  if (!dropper_.eyedropper_hover) return;
  if (io.KeyShift && io.MouseWheel != 0.0f)
    dropper_.eyedropper_radius = eyedropper_radius_after(dropper_.eyedropper_radius, io.MouseWheel * 20.0f);
  const ImVec2 c = *dropper_.eyedropper_hover;
  const float r = dropper_.eyedropper_radius * size.y;
  ImDrawList* list = ImGui::GetWindowDrawList();
  list->AddCircle(c, r + 1.0f, IM_COL32(0, 0, 0, 160), 0, 2.0f);
  list->AddCircle(c, r, IM_COL32_WHITE, 0, 1.2f);
  const float arm = std::min(r, 9.0f);
  const ImU32 cross = IM_COL32(200, 200, 200, 200);
  list->AddLine(ImVec2(c.x - arm, c.y), ImVec2(c.x + arm, c.y), cross, 1.0f);
  list->AddLine(ImVec2(c.x, c.y - arm), ImVec2(c.x, c.y + arm), cross, 1.0f);
  if (ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) &&
      ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
    band_editor_.pick_point = std::array<float, 2>{std::clamp((c.x - p0.x) / size.x, 0.0f, 1.0f),
                                                   std::clamp((c.y - p0.y) / size.y, 0.0f, 1.0f)};
    band_editor_.pick_extends = io.KeyCtrl || io.KeySuper;
    band_editor_.pick.reset();
    renders_.render_clean_again();
  }
}

void App::take_pick() {
  if (!band_editor_.target || !band_editor_.pick) return;
  const std::optional<film_simulation::Lab> colour = band_editor_.pick->latest();
  if (!colour) return;
  const bool extend = band_editor_.pick_extends;
  band_editor_.pick.reset();
  band_editor_.pick_point.reset();
  const auto [L, C, h] = picked_lch(*colour);
  const BandTarget target = *band_editor_.target;
  const auto pick_into = [&](auto& bands) {
    if (target.index >= bands.size()) return;
    film_simulation::Qualifier& q = bands[target.index].qualifier;
    if (extend)
      q.extend_to_pick(L, C, h);
    else
      q.centre_on_pick(L, C, h);
  };
  for (auto& stage : develop_.stages) {
    if (target.colorize) {
      if (auto* s = stage->as_mut<film_simulation::ColorizeSettings>()) pick_into(s->bands);
    } else if (auto* s = stage->as_mut<film_simulation::SelectiveSettings>()) {
      pick_into(s->bands);
    }
  }
  // A band that has been picked for stays when the editing is cancelled.
  band_editor_.new_band = false;
  renders_.render_clean_again();
}

}  // namespace tintaver::app
