// The rows of a module body that are not controls: a caption over a subsection, a
// paragraph of copy, the "Advanced" pill that opens a module's advanced rows, a row
// of pill buttons, and the commit row (a wide pill with round buttons beside it).
// Each advances the layout cursor itself, with every vertical step snapped to 1/32
// point, and returns what was clicked. Beside them: tracked semibold text.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "sidebar/kit/widgets/interact.hpp"
#include "sidebar/kit/widgets/paint.hpp"

namespace tintaver::sidebar::rows {

// round(v × 32) / 32, half away from zero.
float snap(float v);
// Moves the layout cursor down by snap(v).
void advance(float v);

// A value the caller chooses for a button, handed back when it is clicked.
using RowAction = std::array<std::uint8_t, 16>;

struct PillButton {
  RowAction action{};
  std::optional<std::string_view> icon{};
  std::string_view label{};
};
struct RoundButton {
  RowAction action{};
  std::string_view icon{};
};

// A caption line, with an optional second text at its right (a range caption's range).
void caption_row(std::string_view caption, std::string_view second = {});
// A wrapped paragraph.
void note(std::string_view text);
// The "Advanced" pill; over a dimmed body it is drawn at full strength and stays live.
ui::Response advanced_pill(bool open, bool dimmed);
// The "Advanced" pill centred in `rect` under `id`.
ui::Response pill_at(const ImRect& rect, ImGuiID id, bool open);
// Pills laid left to right 6 points apart; the action of the one clicked.
std::optional<RowAction> pill_row(std::span<const PillButton> pills);
// The commit pill across the row less the round buttons at its right.
std::optional<RowAction> commit(const PillButton& commit, std::span<const RoundButton> buttons);

// Text in "InterTightSemiBold" laid out character by character with `tracking` em
// after each, anchored at its left edge and vertical middle.
void paint_semibold_text(ImDrawList* list, std::string_view text, paint::Colour colour, ImVec2 pos,
                         float size, float tracking);

}  // namespace tintaver::sidebar::rows
