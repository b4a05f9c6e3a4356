/*
 * Draws the panel's controls anew each frame and keeps no state of its own; what lasts between
 * frames lives in the SheetViewState reached through Show. Controls work out a rectangle, ask
 * ui::interact about it, then paint with the hover state that came back, so input and drawing
 * share one geometry. Clicks in the action bar and the selection menu are handed to bar_step and
 * menu_choose, whose result goes back to the caller, while the lens menu writes its choice
 * straight into the view. Card rectangles come from separate functions that must agree with the
 * row spacing used when drawing.
 */
#include "sidebar/panels/contact_sheet_draw.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "sidebar/kit/cards.hpp"
#include "sidebar/kit/icons.hpp"
#include "sidebar/kit/theme.hpp"
#include "sidebar/kit/widgets/interact.hpp"
#include "sidebar/kit/widgets/paint.hpp"
#include "sidebar/kit/widgets/pill.hpp"
#include "sidebar/kit/widgets/theme_flags.hpp"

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

// The tag's id seeds the key's id, so equal keys under different tags stay apart. Two controls
// with the same tag and key would share one id, so an icon or label must be unique among the
// controls drawn under its tag.
ImGuiID id_for(std::string_view tag, std::string_view key) {
  return ui::id_of(ui::id_of(tag), key);
}

}  // namespace

// Only the cell's top left corner and width matter: the box height is the width divided by 1.5,
// whatever the cell's own height. For a 300 wide cell the box is 300 by 200, an upright tile gets
// 0.44 * 300 = 132 by 200 (about 2:3) and a square-ish one 201 by 200.
CellPicture picture_rect(const ImRect& cell, std::optional<ImVec2> tile_size) {
  const float w = cell.GetWidth();
  const ImRect box(cell.Min, ImVec2(cell.Max.x, cell.Min.y + w / 1.5f));
  // Sides of zero or less leave here, before the division below.
  if (!tile_size || tile_size->x <= 0.0f || tile_size->y <= 0.0f) return {box, true};
  const float a = tile_size->x / tile_size->y;
  if (a > 1.1f) return {box, true};
  const float pw = (a < 0.91f ? 0.44f : 0.67f) * w;
  const float left = box.GetCenter().x - pw / 2.0f;
  return {ImRect(left, box.Min.y, left + pw, box.Max.y), false};
}

// Keeps the tile's proportions by trimming the axis that is too long for the rectangle, equally at
// both ends.
std::pair<ImVec2, ImVec2> cover_uv(const ImRect& rect, ImVec2 tile_size) {
  const float w = rect.GetWidth(), h = rect.GetHeight();
  // The tests are written as "not greater than zero" so that a NaN side also takes the
  // whole-texture path; a plain "<= 0" would let it through.
  if (!(w > 0.0f) || !(h > 0.0f) || !(tile_size.x > 0.0f) || !(tile_size.y > 0.0f)) {
    return {ImVec2(0.0f, 0.0f), ImVec2(1.0f, 1.0f)};
  }
  const float r = w / h, a = tile_size.x / tile_size.y;
  // At least one factor is 1, so at most one axis is cropped. A 3:2 tile in a square rectangle has
  // r = 1 and a = 1.5: fx is 0.667 and fy is 1, which shows u from 0.167 to 0.833 and the full
  // height.
  const float fx = std::min(1.0f, r / a), fy = std::min(1.0f, a / r);
  return {ImVec2(0.5f - fx / 2.0f, 0.5f - fy / 2.0f), ImVec2(0.5f + fx / 2.0f, 0.5f + fy / 2.0f)};
}

void paint_placeholder(ImDrawList* list, const ImRect& rect, float radius, float opacity) {
  paint::fill_rect(list, rect, paint::Corners::all(radius),
                   paint::scaled(pick(grey(0x2f), grey(0xc9)), opacity));
  const ImU32 stripe = paint::ink(paint::scaled(pick(grey(0x27), grey(0xd4)), opacity));
  const float h = rect.GetHeight();
  paint::ClipScope clip(list, rect);
  // Each stripe leans right by the rectangle's height on its way up, so the first one starts that
  // far left of the edge and meets the top left corner. Starting at rect.Min.x would leave a bare
  // triangle there. The clip cuts off what sticks out on both sides.
  for (float x = rect.Min.x - h; x < rect.Max.x; x += 12.0f) {
    list->AddQuadFilled(ImVec2(x, rect.Max.y), ImVec2(x + 6.0f, rect.Max.y), ImVec2(x + h + 6.0f, rect.Min.y),
                        ImVec2(x + h, rect.Min.y), stripe);
  }
}

// The id comes from the icon, so two round buttons with the same icon in one frame would clash.
// The active look wins over hover and leaves the cursor alone, yet a click on an active button is
// still reported.
bool round_button(const ImRect& rect, std::string_view icon, bool active) {
  const ui::Response r = ui::interact(id_for("sheet-btn", icon), rect, ui::kClick | ui::kFocus);
  Colour disc, glyph;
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
  paint_icon(list, cards::square(rect.GetCenter(), metric(&Metrics::sheet_btn_glyph)), icon, glyph);
  return r.clicked;
}

// The sum mirrors the layout in bar_button: pad, glyph, gap, text, pad. Change both together, or
// the label will no longer sit evenly in its pill.
float bar_button_width(std::string_view label) {
  return 2.0f * metric(&Metrics::sheet_bar_btn_pad) + metric(&Metrics::sheet_bar_glyph) +
         metric(&Metrics::sheet_bar_btn_gap) +
         paint::text_width(cards::kProportional, font(&Fonts::sheet_button), label);
}

// The label is neither measured nor shortened here, so the rectangle should be at least
// bar_button_width(label) wide. The corner radius follows the item height metric and not the
// rectangle, which therefore has to be that tall to get round ends.
bool bar_button(const ImRect& rect, std::string_view label, std::string_view icon) {
  const ui::Response r = ui::interact(id_for("sheet-bar", label), rect, ui::kClick | ui::kFocus);
  if (r.hovered) ui::set_cursor(ui::Cursor::Hand);
  ImDrawList* list = ImGui::GetWindowDrawList();
  const float radius = cards::corner_radius(metric(&Metrics::sheet_bar_item_h) / 2.0f);
  paint::fill_rect(list, rect, paint::Corners::all(radius),
                   r.hovered ? pick(grey(0x4d), grey(0xff)) : pick(grey(0x30), grey(0xe4)));
  const Colour ink = pick(grey(0xf0), grey(0x1a));
  const float pad = metric(&Metrics::sheet_bar_btn_pad), glyph = metric(&Metrics::sheet_bar_glyph);
  const float mid = rect.GetCenter().y;
  paint_icon(list, cards::square(ImVec2(rect.Min.x + pad + glyph / 2.0f, mid), glyph), icon, ink);
  paint::text_left_middle(list, ImVec2(rect.Min.x + pad + glyph + metric(&Metrics::sheet_bar_btn_gap), mid),
                          cards::kProportional, font(&Fonts::sheet_button), label, ink);
  return r.clicked;
}

// Lays out two lines inside a bar pinned to the panel's foot. The left parts are placed from x0
// rightwards and the right parts from x1 leftwards, so both ends stay aligned when the panel's
// width changes. The selection's size is read once at the top, and the bar keeps showing that
// number for the rest of the frame even if a click changes the view.
std::optional<SheetAction> action_bar(const ImRect& rect, const Show& show) {
  SheetViewState& view = show.view;
  const std::size_t n = view.selected.size();
  if (n == 0) return std::nullopt;
  ImDrawList* list = ImGui::GetWindowDrawList();
  const float card_pad = metric(&Metrics::card_pad), bar_pad = metric(&Metrics::sheet_bar_pad);
  const float item_h = metric(&Metrics::sheet_bar_item_h), item_gap = metric(&Metrics::sheet_bar_item_gap);
  // foot_h(n) is the distance from the panel's bottom up to the bar's top, so it has to cover both
  // lines, the bar's own padding and the card_pad left free below.
  const ImRect bar(rect.Min.x + card_pad, rect.Max.y - foot_h(n), rect.Max.x - card_pad,
                   rect.Max.y - card_pad);
  const paint::Corners bar_corners = paint::Corners::all(metric(&Metrics::sheet_bar_r));
  paint::fill_rect(list, bar, bar_corners, pick(grey(0x13), grey(0xf8)));
  paint::stroke_rect(list, bar, bar_corners, pick(white_alpha(13), black_alpha(15)), 1.0f,
                     paint::Stroke::Inside);
  const float x0 = bar.Min.x + bar_pad, x1 = bar.Max.x - bar_pad, y0 = bar.Min.y + bar_pad;
  const float y1 = y0 + item_h / 2.0f;
  std::optional<SheetAction> action;

  // Line 1: the star pill with its hover preview.
  const float stars_pad = metric(&Metrics::sheet_bar_stars_pad),
              star = metric(&Metrics::sheet_bar_star_glyph);
  const float stars_gap = metric(&Metrics::sheet_bar_stars_gap);
  // Five stars have four gaps between them, with the padding at both ends.
  const ImRect pill(x0, y0, x0 + 2.0f * stars_pad + 5.0f * star + 4.0f * stars_gap, y0 + item_h);
  paint::fill_rect(list, pill, paint::Corners::all(cards::corner_radius(item_h / 2.0f)),
                   pick(grey(0x30), grey(0xe4)));
  const ImVec2 mouse = ImGui::GetIO().MousePos;
  // ImGui reports an invalid position when there is no mouse. lit_through is computed regardless,
  // but it counts only when over_pill is true.
  const bool over_pill = ImGui::IsMousePosValid(&mouse) && pill.Contains(mouse);
  const std::size_t lit_through = hovered_star(mouse.x, x0 + stars_pad);
  for (std::size_t i = 0; i < 5; ++i) {
    const ImVec2 c(x0 + stars_pad + star / 2.0f + (star + stars_gap) * static_cast<float>(i), y1);
    // The hit squares are one star plus one gap wide, which is also the distance between centres,
    // so neighbours touch without overlapping and the row has no dead spots between stars.
    const ui::Response r = ui::interact(ui::id_of(ui::id_of("sheet-batch-star"), "", static_cast<int>(i)),
                                        cards::square(c, star + stars_gap), ui::kClick | ui::kFocus);
    // All stars up to the one under the pointer light up: a lit_through of 2 lights indexes 0, 1
    // and 2. The star's own hover is tested too, since its hit square need not match the pill's
    // bounds.
    const bool lit = r.hovered || (over_pill && lit_through >= i);
    if (r.hovered) ui::set_cursor(ui::Cursor::Hand);
    paint_icon(list, cards::square(c, star), lit ? "star-fill" : "star",
               lit ? pick(grey(0xf0), grey(0x1a)) : pick(grey(0x8a), grey(0x5c)));
    // The value passed on is the zero-based index, 0 for the first star and 4 for the fifth, not
    // the number of stars.
    if (r.clicked) action = bar_step(view, show.sheet, BarControl::Star, static_cast<std::uint8_t>(i));
  }

  // Line 1, right: "x", the count chip, and the words when they fit.
  const float btn = metric(&Metrics::sheet_btn);
  // Close works through the view alone: its result is not stored, so it leaves the returned action
  // as it was.
  if (round_button(cards::square(ImVec2(x1 - btn / 2.0f, y1), btn), "x", false))
    bar_step(view, show.sheet, BarControl::Close);
  const std::string count = fmt::format("{} selected", n);
  const float chip_size = font(&Fonts::sheet_chip);
  const float chip_w =
      paint::text_width(cards::kMedium, chip_size, count) + 2.0f * metric(&Metrics::sheet_plain_chip_pad);
  const float chip_h = metric(&Metrics::sheet_plain_chip_h);
  // Placed leftwards from the close button, so a longer count grows towards the pill while its
  // right edge stays put.
  const ImRect chip(x1 - btn - item_gap - chip_w, y1 - chip_h / 2.0f, x1 - btn - item_gap,
                    y1 + chip_h / 2.0f);
  paint::fill_rect(list, chip, paint::Corners::all(cards::corner_radius(chip_h / 2.0f)),
                   widgets::accent_colour());
  const float cw = paint::text_width(cards::kMedium, chip_size, count);
  paint::text_left_middle(list, ImVec2(chip.GetCenter().x - cw / 2.0f, y1), cards::kMedium, chip_size, count,
                          grey(0x1a));
  constexpr std::string_view kRate = "Rate the batch";
  // The words need a gap on both sides. With the pill ending at 200, the chip starting at 320 and
  // a gap of 8, the room is 312 - 208 = 104, and a text of exactly 104 is already left out.
  if (paint::text_width(cards::kProportional, chip_size, kRate) <
      (chip.Min.x - item_gap) - (pill.Max.x + item_gap)) {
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
  // Anchored to the right edge, apart from the other two, so its place does not depend on their
  // widths.
  if (bar_button(ImRect(x1 - trash_w, y2, x1, y2 + item_h), "Trash", "trash")) {
    action = bar_step(view, show.sheet, BarControl::Trash);
  }
  return action;
}

// The height is two paddings, the caption and one row plus 2 pixels for each choice, so three
// choices take three rows and 6 pixels. lens_menu steps its rows by the same amount, and the two
// must change together.
ImRect lens_menu_rect(const ImRect& rect, const SheetViewState& view, std::size_t choices) {
  const ImRect anchor = view.lens_anchor.value_or(rect);
  const float pad = metric(&Metrics::card_pad);
  const ImVec2 size(metric(&Metrics::sheet_w),
                    2.0f * metric(&Metrics::sheet_padding) + metric(&Metrics::sheet_cap_h) +
                        (metric(&Metrics::sheet_row_h) + 2.0f) * static_cast<float>(choices));
  // Only the right and bottom edges are drawn in by the pad; the card may touch the panel's left
  // and top edges.
  const ImRect held(rect.Min.x, rect.Min.y, rect.Max.x - pad, rect.Max.y - pad);
  const ImVec2 at =
      cards::fit_card(ImVec2(anchor.Min.x, anchor.Max.y + metric(&Metrics::sheet_drop)), size, held);
  return ImRect(at, ImVec2(at.x + size.x, at.y + size.y));
}

// The choices are fetched once, so the card's height and the rows drawn in it agree. There is no
// return between begin_layer and end_layer, and a new early exit would have to close the layer
// first.
void lens_menu(const ImRect& rect, const Show& show) {
  SheetViewState& view = show.view;
  if (!view.lens_menu_open) return;
  const auto choices = lens_choices(show.sheet);
  const ImRect card = lens_menu_rect(rect, view, choices.size());
  ImRect layer = card;
  layer.Expand(8.0f);  // room for the light theme's soft shadow
  ImDrawList* list = cards::begin_layer("sheet-lens-menu", layer);
  cards::paint_sheet_card(cards::sheet_card_style(), list, card, metric(&Metrics::sheet_r));
  const float padding = metric(&Metrics::sheet_padding), row_pad = metric(&Metrics::sheet_row_pad);
  const float cap_h = metric(&Metrics::sheet_cap_h), row_h = metric(&Metrics::sheet_row_h);
  paint::text_left_middle(list, ImVec2(card.Min.x + padding + row_pad, card.Min.y + padding + cap_h / 2.0f),
                          cards::kMedium, font(&Fonts::sheet_chip), "Lens", pick(grey(0x8a), grey(0x5c)));
  const float detail = font(&Fonts::sheet_detail);
  constexpr float kLabelSize = 13.5f;
  const ImGuiID base = ui::id_of("sheet-lens");
  for (std::size_t i = 0; i < choices.size(); ++i) {
    const float top = card.Min.y + padding + cap_h + (row_h + 2.0f) * static_cast<float>(i);
    const ImRect row(card.Min.x + padding, top, card.Max.x - padding, top + row_h);
    const ui::Response r =
        ui::interact(ui::id_of(base, "", static_cast<int>(i)), row, ui::kClick | ui::kFocus);
    const bool chosen = choices[i].filter == view.lens;
    if (r.hovered) ui::set_cursor(ui::Cursor::Hand);
    // The current filter's row stays filled without hover, so the selection can be seen at once.
    if (chosen || r.hovered)
      paint::fill_rect(list, row, paint::Corners::all(8.0f), pick(grey(0x30), grey(0xe4)));
    const float mid = row.GetCenter().y;
    const std::string count = std::to_string(choices[i].count);
    const float count_w = paint::text_width(cards::kProportional, detail, count);
    paint::text_left_middle(list, ImVec2(row.Max.x - row_pad - count_w, mid), cards::kProportional, detail,
                            count, pick(grey(0x8a), grey(0x5c)));
    // The label gets what the count leaves over, less a pad at both ends and one between them. In
    // a 200 wide row with a pad of 8 and a count 20 wide that is 156, and longer labels are elided
    // so they never run under the number.
    const float label_w = (row.Max.x - row_pad - count_w - row_pad) - (row.Min.x + row_pad);
    paint::text_left_middle(list, ImVec2(row.Min.x + row_pad, mid), cards::kProportional, kLabelSize,
                            cards::elide_to_width(lens_label(choices[i].filter), kLabelSize, label_w),
                            chosen ? pick(grey(0xf0), grey(0x1a)) : pick(grey(0xd4), grey(0x1a)));
    // The loop carries on after a click, so the remaining rows are still drawn this frame; the
    // cleared flag takes effect at the check on top in the next call.
    if (r.clicked) {
      view.lens = choices[i].filter;
      view.lens_menu_open = false;
    }
  }
  cards::end_layer();
}

// The card's preferred corner is at the target picture's left edge, halfway down, from where
// fit_card places it with regard to the area.
std::optional<ImRect> menu_card_rect(const ImRect& area, const SheetViewState& view) {
  if (!view.menu_target) return std::nullopt;
  const ImRect& target = view.menu_target->picture;
  const ImVec2 size(metric(&Metrics::sheet_menu_width), menu_height(cards::pixel()));
  const ImVec2 at = cards::fit_card(ImVec2(target.Min.x, target.GetCenter().y), size, area);
  return ImRect(at, ImVec2(at.x + size.x, at.y + size.y));
}

// Drawing comes first and acting second: a click is only noted in the loop, the card is closed,
// and then the model is called. The card's rectangle is a copy, so clearing the target at the end
// does not affect it.
std::optional<SheetAction> show_menu(const ImRect& area, const Show& show, bool clipboard_has_look) {
  SheetViewState& view = show.view;
  const auto card = menu_card_rect(area, view);
  if (!card) return std::nullopt;
  ImDrawList* list = cards::begin_floating_card("sheet-menu", *card, metric(&Metrics::sheet_radius));
  const auto items = menu_items(show.sheet, view, clipboard_has_look);
  const cards::MenuRowSizes sizes{metric(&Metrics::sheet_row_r),
                                  menu_row_r_foot(),
                                  metric(&Metrics::sheet_menu_row_pad),
                                  metric(&Metrics::sheet_glyph),
                                  metric(&Metrics::sheet_row_gap),
                                  font(&Fonts::sheet_label),
                                  font(&Fonts::sheet_hint)};
  const float pad_x = metric(&Metrics::sheet_pad_x), row = metric(&Metrics::sheet_row);
  float y = card->Min.y + metric(&Metrics::sheet_pad_y);
  std::optional<MenuChoice> chosen;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const SheetMenuItem& item = items[i];
    // A rule sets off the first item from the rest and also precedes each destructive item; other
    // rows get a plain gap, and a first item that is not destructive gets neither. menu_height
    // sizes the card separately, so spacing changed here must match it.
    if (i == 1 || item.destructive) {
      y = cards::menu_rule(list, *card, y, metric(&Metrics::sheet_rule_margin),
                           metric(&Metrics::sheet_rule_inset));
    } else if (i > 0) {
      y += metric(&Metrics::sheet_gap);
    }
    const ImRect rect(card->Min.x + pad_x, y, card->Max.x - pad_x, y + row);
    const cards::MenuRow look{item.icon, item.label, item.hint, item.destructive, false, item.disabled};
    // The final argument is true only for the last row, the one next to the card's foot. The row's
    // id comes from its label, so labels within one menu have to differ.
    if (cards::menu_row(list, id_for("sheet-menu", item.label), rect, look, sizes, i + 1 == items.size())) {
      chosen = item.choice;
    }
    y += row;
  }
  cards::end_floating_card();
  // A choice returns before the outside test, so one frame never both picks an item and dismisses
  // the menu by this path.
  if (chosen) return menu_choose(view, show.sheet, *chosen);
  if (cards::pressed_outside({*card})) view.menu_target.reset();
  return std::nullopt;
}

}  // namespace tintaver::sidebar::contact_sheet
