/*
 * Sizes and paints the ground a control row sits on, then works out where its content goes.
 * control_response claims the space at the cursor, paints it when visible, and narrows the row by
 * one inset per side. Both rectangles are filled in even when nothing is painted, so a caller can
 * still lay out and interact.
 */
#include "sidebar/kit/widgets/row_frame.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "sidebar/kit/theme.hpp"
#include "sidebar/kit/widgets/theme_flags.hpp"

namespace tintaver::sidebar::widgets {
namespace {

using theme::metric;
using theme::Metrics;

// A riding switch gets the same gap at its side as above and below: a height of 32 and a switch 18
// high give 7.
float inset(RowInset kind, float h) {
  switch (kind) {
    case RowInset::RidingSwitch:
      return (h - metric(&Metrics::switch_h)) / 2.0f;
    case RowInset::PickerGroup:
      return metric(&Metrics::group_inset);
    case RowInset::Pad:
      break;
  }
  return metric(&Metrics::row_pad);
}

}  // namespace

float switch_edge(float left) {
  return left + metric(&Metrics::puck_inset) + metric(&Metrics::switch_w);
}

float row_radius(float height) {
  const float r = std::round(std::min(metric(&Metrics::row_r), height * 0.5f));
  return std::isfinite(r) ? std::clamp(r, 0.0f, 255.0f) : 0.0f;
}

RowFrame control_response(const RowFrameSpec& spec) {
  const ImVec2 size(std::max(ImGui::GetContentRegionAvail().x, 0.0f), spec.height);
  RowFrame frame;
  frame.response = ui::allocate(ui::next_auto_id(), size, spec.sense | ui::kOverlap);
  frame.row = frame.response.rect;
  if (frame.response.visible && !ImGui::GetCurrentWindow()->SkipItems) {
    const bool light = light_theme();
    paint::Colour fill = light ? 0xFFF0F0F0u : 0xFF262626u;
    // An explicit fill wins over the hover colour.
    if (spec.fill) {
      fill = *spec.fill;
    } else if (spec.hover_highlight && frame.response.hovered) {
      fill = light ? 0xFFE8E8E8u : 0xFF2E2E2Eu;
    }
    ImDrawList* list = ImGui::GetWindowDrawList();
    const paint::Corners corners = paint::Corners::all(row_radius(spec.height));
    paint::fill_rect(list, frame.row, corners, fill);
    paint::stroke_rect(list, frame.row, corners, light ? 0x08000000u : 0x06060606u, 1.0f,
                       paint::Stroke::Inside);
  }
  const float h = spec.inner_height.value_or(spec.height);
  frame.inner = frame.row;
  frame.inner.Min.x += inset(spec.left, h);
  frame.inner.Max.x -= inset(spec.right, h);
  return frame;
}

std::string spaced_label(std::string_view name, std::size_t n) {
  std::string s(name);
  // Only an ASCII lowercase first byte changes, so a multibyte character stays whole.
  if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = static_cast<char>(s[0] - 'a' + 'A');
  return fmt::format("{} {}", s, n + 1);
}

}  // namespace tintaver::sidebar::widgets
