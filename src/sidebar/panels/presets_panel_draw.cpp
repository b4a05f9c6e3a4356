/*
 * Paints the badge of layered presets and runs one preset's floating menu in immediate mode: the
 * card is placed, drawn and hit-tested anew on each call. The menu exists only while `menu_target`
 * holds a key, and `menu_anchor` in the same state decides where the card goes. A chosen row is
 * handed to `preset_menu_choose`, whose result is returned as the action. The target is dropped
 * here when its preset is no longer in the list or when a press lands outside the card.
 */
#include "sidebar/panels/presets_panel_draw.hpp"

#include <algorithm>

#include "sidebar/kit/cards.hpp"
#include "sidebar/kit/theme.hpp"
#include "sidebar/kit/widgets/interact.hpp"
#include "sidebar/kit/widgets/paint.hpp"

namespace tintaver::sidebar::presets_panel {
namespace {

using cards::grey;
using cards::pick;
using theme::font;
using theme::Fonts;
using theme::metric;
using theme::Metrics;

constexpr std::string_view kDash = "\xE2\x80\x93";

}  // namespace

// The text call aligns to the left, so the dash starts half its measured width left of the centre:
// a dash 8 wide on a centre at 100 starts at 96.
void badge(ImDrawList* list, ImVec2 centre) {
  paint::fill_circle(list, centre, metric(&Metrics::presets_mark) / 2.0f, pick(grey(0x3d), grey(0xdc)));
  const float size = font(&Fonts::presets_mark_glyph);
  const float w = paint::text_width(cards::kMedium, size, kDash);
  paint::text_left_middle(list, ImVec2(centre.x - w / 2.0f, centre.y), cards::kMedium, size, kDash,
                          pick(grey(0xf0), grey(0x1a)));
}

std::optional<ImRect> preset_menu_rect(const ImRect& area, const PresetsPanelState& state) {
  if (!state.menu_target) return std::nullopt;
  const ImVec2 size(metric(&Metrics::presets_width), preset_menu_height(cards::pixel()));
  const ImVec2 at =
      cards::fit_card(ImVec2(state.menu_anchor.Min.x, state.menu_anchor.GetCenter().y), size, area);
  return ImRect(at, ImVec2(at.x + size.x, at.y + size.y));
}

std::optional<PresetAction> show_preset_menu(const ImRect& area, PresetsPanelState& state,
                                             std::span<const PresetEntry> presets) {
  const auto card = preset_menu_rect(area, state);
  if (!card) return std::nullopt;
  // The target outlives the frame that set it, so its preset may have left the list since. Looking
  // it up before the card is begun lets this path return without a matching `end_floating_card`.
  const auto at = find_preset(presets, *state.menu_target);
  if (!at) {
    state.menu_target.reset();
    return std::nullopt;
  }
  const Preset& preset = presets[*at].preset;
  ImDrawList* list = cards::begin_floating_card("preset-menu", *card, metric(&Metrics::presets_radius));
  const float pad_x = metric(&Metrics::presets_pad_x), pad_y = metric(&Metrics::presets_pad_y);
  const ImRect content(card->Min.x + pad_x, card->Min.y + pad_y, card->Max.x - pad_x, card->Max.y - pad_y);

  // The head: colour disc, name, and the badge of a layered preset.
  const auto [head_h, disc] = menu_head_h();
  const float row_pad = metric(&Metrics::presets_row_pad), gap = metric(&Metrics::presets_menu_row_gap);
  const float mid = content.Min.y + metric(&Metrics::presets_head_top) + disc / 2.0f;
  paint::fill_circle(list, ImVec2(content.Min.x + row_pad + disc / 2.0f, mid), disc / 2.0f,
                     preset_colour(preset.colour));
  const bool layered = preset.mode == PresetMode::Layered;
  // The badge's room is taken off before the name is cut, so a long name loses letters and the
  // badge stays inside the row padding.
  const float badge_room =
      layered ? metric(&Metrics::presets_name_badge_gap) + metric(&Metrics::presets_mark) : 0.0f;
  const float name_x = content.Min.x + row_pad + disc + gap;
  const float size = font(&Fonts::presets_head_label);
  const std::string name =
      cards::elide_to_width(preset.name, size, content.Max.x - row_pad - badge_room - name_x, cards::kMedium);
  paint::text_left_middle(list, ImVec2(name_x, mid), cards::kMedium, size, name,
                          pick(grey(0xf0), grey(0x1a)));
  if (layered) {
    // Measured on the cut name, so the badge follows the text that is really shown.
    const float end = name_x + paint::text_width(cards::kMedium, size, name);
    badge(list, ImVec2(end + metric(&Metrics::presets_name_badge_gap) + metric(&Metrics::presets_mark) / 2.0f,
                       mid));
  }

  // The eight rows, a rule above the danger row.
  const auto rows = preset_menu_rows(preset);
  const cards::MenuRowSizes sizes{metric(&Metrics::presets_row_r),
                                  preset_menu_row_r_foot(),
                                  row_pad,
                                  metric(&Metrics::presets_glyph),
                                  gap,
                                  font(&Fonts::presets_label),
                                  font(&Fonts::presets_hint)};
  const float row_h = metric(&Metrics::presets_row);
  float y = content.Min.y + head_h;
  std::optional<PresetMenuChoice> chosen;
  const ImGuiID base = ui::id_of("preset-menu");
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const PresetMenuRow& row = rows[i];
    // The rule brings its own margin and `menu_rule` returns the y to go on from, so it replaces
    // the usual gap above the row.
    if (row.danger) {
      y = cards::menu_rule(list, *card, y, metric(&Metrics::presets_rule_margin),
                           metric(&Metrics::presets_rule_inset));
    } else if (i > 0) {
      y += metric(&Metrics::presets_gap);
    }
    const ImRect rect(content.Min.x, y, content.Max.x, y + row_h);
    const cards::MenuRow look{row.icon, row.label, row.detail, row.danger, row.marked, false};
    if (cards::menu_row(list, ui::id_of(base, row.label), rect, look, sizes, i + 1 == rows.size()))
      chosen = row.choice;
    y += row_h;
  }
  cards::end_floating_card();
  // The choice is acted on only after the card is ended, since `preset_menu_choose` gets the state
  // mutable.
  if (chosen) return preset_menu_choose(state, presets, *chosen);
  if (cards::pressed_outside({*card})) state.menu_target.reset();
  return std::nullopt;
}

}  // namespace tintaver::sidebar::presets_panel
