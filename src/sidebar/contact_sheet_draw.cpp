/*
 * Draws the contact sheet's round buttons, the action bar shown while pictures are selected, and
 * the menu opened over a picture. Each control is registered with ui::interact, painted from the
 * response and answers a click in the same call. What a click means is settled elsewhere:
 * action_bar passes it to bar_step and show_menu to menu_choose, and the resulting SheetAction
 * goes back to the caller. The state they share is the SheetViewState in Show: its selection
 * decides whether the bar appears, its menu_target whether the menu does.
 */
#include "sidebar/contact_sheet_draw.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "sidebar/cards.hpp"
#include "sidebar/icons.hpp"
#include "sidebar/theme.hpp"
#include "sidebar/widgets/interact.hpp"
#include "sidebar/widgets/paint.hpp"
#include "sidebar/widgets/pill.hpp"
#include "sidebar/widgets/theme_flags.hpp"

namespace tintaver::sidebar::contact_sheet {
namespace {

using paint::Colour;
using theme::font;
using theme::Fonts;
using theme::metric;
using theme::Metrics;

using cards::black_alpha;
using cards::grey;
using cards::pick;
using cards::white_alpha;

ImRect square(ImVec2 centre, float side) {
  return ImRect(centre.x - side / 2.0f, centre.y - side / 2.0f, centre.x + side / 2.0f, centre.y + side / 2.0f);
}

// Within one tag the key must differ for each control shown in a frame, since nothing else tells
// their ids apart.
ImGuiID id_for(std::string_view tag, std::string_view key) { return ui::id_of(ui::id_of(tag), key); }

// The pixel of the display, in points.
float pixel() {
  // A framebuffer scale of 2 gives 0.5 points. A scale of zero gives 1 instead of a division by
  // zero.
  const float scale = ImGui::GetIO().DisplayFramebufferScale.x;
  return scale > 0.0f ? 1.0f / scale : 1.0f;
}

// One row of the selection menu; true when chosen.
bool menu_row(ImDrawList* list, const ImRect& rect, const SheetMenuItem& item, bool last) {
  const ui::Response r = ui::interact(id_for("sheet-menu", item.label), rect, ui::kClick | ui::kFocus);
  // A disabled row is still registered; this test and the one at the return keep it from lighting
  // up or being chosen.
  const bool hovered = r.hovered && !item.disabled;
  const float radius = metric(&Metrics::sheet_row_r);
  const float foot = last ? menu_row_r_foot() : radius;
  const paint::Corners corners{radius, radius, foot, foot};
  Colour icon_ink, label_ink, hint_ink;
  // Hover is tested first, so a destructive row under the mouse gives up its red for the plain
  // hover inks. A row both disabled and destructive is drawn as disabled.
  if (hovered) {
    ui::set_cursor(ui::Cursor::Hand);
    paint::fill_rect(list, rect, corners, pick(grey(0xf0), grey(0x1a)));
    label_ink = icon_ink = pick(grey(0x17), grey(0xff));
    hint_ink = paint::scaled(label_ink, 153.0f / 255.0f);
  } else if (item.disabled) {
    icon_ink = label_ink = hint_ink = pick(grey(0x8a), grey(0x5c));
  } else if (item.destructive) {
    icon_ink = label_ink = pick(paint::argb(255, 0xe0, 0x60, 0x60), paint::argb(255, 0xc4, 0x3d, 0x3d));
    hint_ink = pick(grey(0x8a), grey(0x5c));
  } else {
    icon_ink = pick(grey(0xa3), grey(0x4a));
    label_ink = pick(grey(0xf0), grey(0x1a));
    hint_ink = pick(grey(0x8a), grey(0x5c));
  }
  const float mid = rect.GetCenter().y, pad = metric(&Metrics::sheet_menu_row_pad), glyph = metric(&Metrics::sheet_glyph);
  paint_icon(list, square(ImVec2(rect.Min.x + pad + glyph / 2.0f, mid), glyph), item.icon, icon_ink);
  paint::text_left_middle(list, ImVec2(rect.Min.x + pad + glyph + metric(&Metrics::sheet_row_gap), mid),
                          cards::kProportional, font(&Fonts::sheet_label), item.label, label_ink);
  if (!item.hint.empty()) {
    // The hint ends at the right pad, so its start is worked back from a width measured with the
    // font and size it is drawn in.
    const float size = font(&Fonts::sheet_hint);
    const float w = paint::text_width(cards::kProportional, size, item.hint);
    paint::text_left_middle(list, ImVec2(rect.Max.x - pad - w, mid), cards::kProportional, size, item.hint, hint_ink);
  }
  return r.clicked && !item.disabled;
}

}  // namespace

// The icon name doubles as the key of the id, so two of these buttons in one frame need different
// icons. The disc's radius is half the rect's width, so callers pass a square.
bool round_button(const ImRect& rect, std::string_view icon, bool active) {
  const ui::Response r = ui::interact(id_for("sheet-btn", icon), rect, ui::kClick | ui::kFocus);
  Colour disc, glyph;
  // Active goes before hover: an active button keeps its look and asks for no hand cursor, but its
  // clicks are still returned.
  if (active) {
    disc = pick(grey(0xe5), grey(0x1a));
    glyph = pick(grey(0x17), grey(0xff));
  } else if (r.hovered) {
    ui::set_cursor(ui::Cursor::Hand);
    disc = pick(grey(0x4d), grey(0xff));
    glyph = pick(grey(0xf0), grey(0x1a));
  } else {
    disc = pick(grey(0x30), grey(0xe4));
    glyph = pick(grey(0xd4), grey(0x1a));
  }
  ImDrawList* list = ImGui::GetWindowDrawList();
  paint::fill_circle(list, rect.GetCenter(), rect.GetWidth() / 2.0f, disc);
  paint_icon(list, square(rect.GetCenter(), metric(&Metrics::sheet_btn_glyph)), icon, glyph);
  return r.clicked;
}

// Adds up the parts bar_button lays out. With pad 10, glyph 14, gap 6 and a text 50 wide it is 20
// + 14 + 6 + 50 = 90. Change the layout or font in both places, or labels no longer fit.
float bar_button_width(std::string_view label) {
  return 2.0f * metric(&Metrics::sheet_bar_btn_pad) + metric(&Metrics::sheet_bar_glyph) +
         metric(&Metrics::sheet_bar_btn_gap) + paint::text_width(cards::kProportional, font(&Fonts::sheet_button), label);
}

bool bar_button(const ImRect& rect, std::string_view label, std::string_view icon) {
  const ui::Response r = ui::interact(id_for("sheet-bar", label), rect, ui::kClick | ui::kFocus);
  if (r.hovered) ui::set_cursor(ui::Cursor::Hand);
  ImDrawList* list = ImGui::GetWindowDrawList();
  const float radius = cards::corner_radius(metric(&Metrics::sheet_bar_item_h) / 2.0f);
  paint::fill_rect(list, rect, paint::Corners::all(radius), r.hovered ? pick(grey(0x4d), grey(0xff)) : pick(grey(0x30), grey(0xe4)));
  const Colour ink = pick(grey(0xf0), grey(0x1a));
  const float pad = metric(&Metrics::sheet_bar_btn_pad), glyph = metric(&Metrics::sheet_bar_glyph);
  const float mid = rect.GetCenter().y;
  paint_icon(list, square(ImVec2(rect.Min.x + pad + glyph / 2.0f, mid), glyph), icon, ink);
  paint::text_left_middle(list, ImVec2(rect.Min.x + pad + glyph + metric(&Metrics::sheet_bar_btn_gap), mid),
                          cards::kProportional, font(&Fonts::sheet_button), label, ink);
  return r.clicked;
}

std::optional<SheetAction> action_bar(const ImRect& rect, const Show& show) {
  SheetViewState& view = show.view;
  // The count is read once, so the bar's height and the chip's text agree for the whole frame even
  // if a control below changes the selection. An empty selection draws and registers nothing.
  const std::size_t n = view.selected.size();
  if (n == 0) return std::nullopt;
  ImDrawList* list = ImGui::GetWindowDrawList();
  const float card_pad = metric(&Metrics::card_pad), bar_pad = metric(&Metrics::sheet_bar_pad);
  const float item_h = metric(&Metrics::sheet_bar_item_h), item_gap = metric(&Metrics::sheet_bar_item_gap);
  // foot_h is measured from the bottom of the area and takes in the card_pad left free there, so
  // the bar itself is foot_h(n) - card_pad high.
  const ImRect bar(rect.Min.x + card_pad, rect.Max.y - foot_h(n), rect.Max.x - card_pad, rect.Max.y - card_pad);
  const paint::Corners bar_corners = paint::Corners::all(metric(&Metrics::sheet_bar_r));
  paint::fill_rect(list, bar, bar_corners, pick(grey(0x13), grey(0xf8)));
  paint::stroke_rect(list, bar, bar_corners, pick(white_alpha(13), black_alpha(15)), 1.0f, paint::Stroke::Inside);
  const float x0 = bar.Min.x + bar_pad, x1 = bar.Max.x - bar_pad, y0 = bar.Min.y + bar_pad;
  const float y1 = y0 + item_h / 2.0f;
  std::optional<SheetAction> action;

  // Line 1: the star pill with its hover preview.
  const float stars_pad = metric(&Metrics::sheet_bar_stars_pad), star = metric(&Metrics::sheet_bar_star_glyph);
  const float stars_gap = metric(&Metrics::sheet_bar_stars_gap);
  // Five stars with four gaps between them: with pad 8, star 16 and gap 4 the pill is 16 + 80 + 16
  // = 112 wide.
  const ImRect pill(x0, y0, x0 + 2.0f * stars_pad + 5.0f * star + 4.0f * stars_gap, y0 + item_h);
  paint::fill_rect(list, pill, paint::Corners::all(cards::corner_radius(item_h / 2.0f)), pick(grey(0x30), grey(0xe4)));
  const ImVec2 mouse = ImGui::GetIO().MousePos;
  // hovered_star is given only x, so its answer counts only while the mouse is valid and inside
  // the pill.
  const bool over_pill = ImGui::IsMousePosValid(&mouse) && pill.Contains(mouse);
  const std::size_t lit_through = hovered_star(mouse.x, x0 + stars_pad);
  for (std::size_t i = 0; i < 5; ++i) {
    const ImVec2 c(x0 + stars_pad + star / 2.0f + (star + stars_gap) * static_cast<float>(i), y1);
    // The hit square's side, star plus gap, equals the step between centres, so neighbouring
    // squares meet and leave no dead strip between stars.
    const ui::Response r = ui::interact(ui::id_of(ui::id_of("sheet-batch-star"), "", static_cast<int>(i)),
                                        square(c, star + stars_gap), ui::kClick | ui::kFocus);
    const bool lit = r.hovered || (over_pill && lit_through >= i);
    if (r.hovered) ui::set_cursor(ui::Cursor::Hand);
    paint_icon(list, square(c, star), lit ? "star-fill" : "star", lit ? pick(grey(0xf0), grey(0x1a)) : pick(grey(0x8a), grey(0x5c)));
    // The position is counted from zero, so the fifth star sends 4.
    if (r.clicked) action = bar_step(view, show.sheet, BarControl::Star, static_cast<std::uint8_t>(i));
  }

  // Line 1, right: "x", the count chip, and the words when they fit.
  const float btn = metric(&Metrics::sheet_btn);
  // Closing only steps the view: the result of bar_step is dropped, so this click yields no action
  // for the caller.
  if (round_button(square(ImVec2(x1 - btn / 2.0f, y1), btn), "x", false)) bar_step(view, show.sheet, BarControl::Close);
  const std::string count = fmt::format("{} selected", n);
  const float chip_size = font(&Fonts::sheet_chip);
  const float chip_w = paint::text_width(cards::kMedium, chip_size, count) + 2.0f * metric(&Metrics::sheet_plain_chip_pad);
  const float chip_h = metric(&Metrics::sheet_plain_chip_h);
  const ImRect chip(x1 - btn - item_gap - chip_w, y1 - chip_h / 2.0f, x1 - btn - item_gap, y1 + chip_h / 2.0f);
  paint::fill_rect(list, chip, paint::Corners::all(cards::corner_radius(chip_h / 2.0f)), widgets::accent_colour());
  const float cw = paint::text_width(cards::kMedium, chip_size, count);
  paint::text_left_middle(list, ImVec2(chip.GetCenter().x - cw / 2.0f, y1), cards::kMedium, chip_size, count, grey(0x1a));
  constexpr std::string_view kRate = "Rate the batch";
  // The words keep item_gap on both sides. With the pill ending at 120, the chip starting at 220
  // and a gap of 8, there are 212 - 128 = 84 points, and a text exactly 84 wide is left out.
  if (paint::text_width(cards::kProportional, chip_size, kRate) < (chip.Min.x - item_gap) - (pill.Max.x + item_gap)) {
    paint::text_left_middle(list, ImVec2(pill.Max.x + item_gap, y1), cards::kProportional, chip_size, kRate,
                            pick(grey(0x8a), grey(0x5c)));
  }

  // Line 2: "Paste look", "Export" and, at the right end, "Trash".
  const float y2 = y0 + item_h + metric(&Metrics::sheet_bar_gap);
  const float paste_w = bar_button_width("Paste look"), export_w = bar_button_width("Export");
  const float trash_w = bar_button_width("Trash");
  if (bar_button(ImRect(x0, y2, x0 + paste_w, y2 + item_h), "Paste look", "copy")) {
    action = bar_step(view, show.sheet, BarControl::Paste);
  }
  const float ex = x0 + paste_w + item_gap;
  if (bar_button(ImRect(ex, y2, ex + export_w, y2 + item_h), "Export", "export")) {
    action = bar_step(view, show.sheet, BarControl::Export);
  }
  if (bar_button(ImRect(x1 - trash_w, y2, x1, y2 + item_h), "Trash", "trash")) {
    action = bar_step(view, show.sheet, BarControl::Trash);
  }
  return action;
}

// Gives nothing while no menu is open. The card is anchored at the left edge and half height of
// the target picture, and fit_card settles its corner within area. menu_height needs the pixel
// because the rules between rows are one pixel thick.
std::optional<ImRect> menu_card_rect(const ImRect& area, const SheetViewState& view) {
  if (!view.menu_target) return std::nullopt;
  const ImRect& target = view.menu_target->picture;
  const ImVec2 size(metric(&Metrics::sheet_menu_width), menu_height(pixel()));
  const ImVec2 at = cards::fit_card(ImVec2(target.Min.x, target.GetCenter().y), size, area);
  return ImRect(at, ImVec2(at.x + size.x, at.y + size.y));
}

std::optional<SheetAction> show_menu(const ImRect& area, const Show& show, bool clipboard_has_look) {
  SheetViewState& view = show.view;
  const auto card = menu_card_rect(area, view);
  if (!card) return std::nullopt;
  const float extent = cards::card_shadow_extent();
  // The window is larger than the card by the shadow's extent on each side, since a window clips
  // what is drawn beyond it. Rows are therefore placed from card, not from the window.
  ImRect layer = *card;
  layer.Expand(extent);
  ImGui::SetNextWindowPos(layer.Min);
  ImGui::SetNextWindowSize(layer.GetSize());
  // Both values must be in force at Begin and are taken off by the PopStyleVar(2) after End;
  // another push needs that count raised.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::Begin("##sheet-menu", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav);
  ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
  ImDrawList* list = ImGui::GetWindowDrawList();
  const float radius = cards::corner_radius(metric(&Metrics::sheet_radius));
  cards::paint_card_shadow(list, *card, radius);
  paint::fill_rect(list, *card, paint::Corners::all(radius), pick(grey(0x13), grey(0xf8)));
  paint::stroke_rect(list, *card, paint::Corners::all(radius), pick(white_alpha(6), black_alpha(8)), 1.0f,
                     paint::Stroke::Inside);

  const auto items = menu_items(show.sheet, view, clipboard_has_look);
  const float px = pixel(), margin = metric(&Metrics::sheet_rule_margin), inset = metric(&Metrics::sheet_rule_inset);
  const float pad_x = metric(&Metrics::sheet_pad_x), row = metric(&Metrics::sheet_row);
  const float width = metric(&Metrics::sheet_menu_width);
  // The rows are stacked by adding to y, without a look at the card's height, so menu_height must
  // add up the same pads, rows, gaps and rules.
  float y = card->Min.y + metric(&Metrics::sheet_pad_y);
  std::optional<MenuChoice> chosen;
  for (std::size_t i = 0; i < items.size(); ++i) {
    // A rule follows the first item and stands above each destructive one, in place of the plain
    // gap. With margin 4 and a pixel of 0.5 it moves y by 4 + 0.5 + 4 = 8.5.
    if (i == 1 || items[i].destructive) {
      y += margin;
      paint::fill_rect(list, ImRect(card->Min.x + inset, y, card->Min.x + width - inset, y + px), {},
                       pick(grey(0x26), grey(0xe8)));
      y += px + margin;
    } else if (i > 0) {
      y += metric(&Metrics::sheet_gap);
    }
    const ImRect rect(card->Min.x + pad_x, y, card->Min.x + width - pad_x, y + row);
    if (menu_row(list, rect, items[i], i + 1 == items.size())) chosen = items[i].choice;
    y += row;
  }
  ImGui::End();
  ImGui::PopStyleVar(2);

  // The choice is acted on only after End and PopStyleVar, so this early return leaves ImGui's
  // window and style stacks balanced.
  if (chosen) return menu_choose(view, show.sheet, *chosen);
  const ImGuiIO& io = ImGui::GetIO();
  const bool pressed = std::any_of(std::begin(io.MouseClicked), std::end(io.MouseClicked), [](bool b) { return b; });
  const ImVec2 mouse = io.MousePos;
  // Tested against the card, not the larger window, so a press on the shadow closes the menu. A
  // press on a disabled row is inside and leaves it open.
  const bool inside = ImGui::IsMousePosValid(&mouse) && mouse.x >= card->Min.x && mouse.x <= card->Max.x &&
                      mouse.y >= card->Min.y && mouse.y <= card->Max.y;
  if (pressed && !inside) view.menu_target.reset();
  return std::nullopt;
}

}  // namespace tintaver::sidebar::contact_sheet
