// The Interface card: the fade-in, the neutral accent, zoom and the viewing conditions.
#include "sidebar/controls/modules/card_rows.hpp"

namespace tintaver::sidebar {

bool interface_body(ModuleSources& src, BodyCtx& ctx) {
  static constexpr std::string_view kFades[] = {"Instant", "Smooth", "Slow"};
  using V = look::ViewingParams;
  V& v = src.state.modules.viewing;
  bool changed = enum_choice_row(ctx, "Full image fade-in", kFades, field_value<&V::fade>(v));
  changed |= switch_row(ctx, "Neutral accent", field_value<&V::neutral_accent>(v));
  row_note(ctx, "Replaces every yellow with plain light grey. Nothing changes shape or weight.");
  changed |= advanced_section(ctx, [&] {
    bool c = switch_row(ctx, "Nearest-neighbour zoom", field_value<&V::zoom_nearest>(v));
    c |= switch_row(ctx, "ISO 12646 viewing", field_value<&V::enable_iso_viewing_conditions>(v));
    c |= slider_row(ctx, field_slider<&V::iso_border_percent>(v, {.step = 0.1f}));
    c |= slider_row(ctx, field_slider<&V::main_area_margin>(v, {.step = 1.0f}));
    return c;
  });
  return changed;
}

namespace {

constexpr ControlId kInterfaceStarred[] = {control(look::InterfaceControl::fade)};

}  // namespace

// The card's seeds, Basic controls and header items.
constexpr ModuleEssentials interface_essentials{.starred = kInterfaceStarred};

}  // namespace tintaver::sidebar
