/*
 * Draws the contact sheet in immediate mode: a call paints the current frame and reads its input
 * at the same rectangles. `show_contact_sheet` needs the head first, because the head's height
 * fixes where the scrolling body begins; it then clamps the scroll, lays out and draws the rows
 * and cells touching the body, and finishes with the action bar and the lens menu. Clicks on
 * filters, sorting and density are written straight into the shared `SheetViewState`, while
 * opening a folder or its parent is returned as a `SheetAction`. A cell collects its clicks in a
 * `CellInput` and leaves their meaning to `cell_step`.
 */
#include "sidebar/panels/contact_sheet_panel.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "sidebar/kit/cards.hpp"
#include "sidebar/kit/icons.hpp"
#include "sidebar/kit/theme.hpp"
#include "sidebar/kit/widgets/interact.hpp"
#include "sidebar/kit/widgets/paint.hpp"
#include "sidebar/kit/widgets/pill.hpp"
#include "sidebar/panels/contact_sheet_draw.hpp"
#include "sidebar/panels/contact_sheet_head.hpp"
#include "sidebar/panels/gui_texture.hpp"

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

constexpr Colour kWhite = paint::argb(255, 255, 255, 255);

// Chains the key onto the tag's id, so that the same key under two tags gives two separate
// widgets.
ImGuiID id_for(std::string_view tag, std::string_view key) {
  return ui::id_of(ui::id_of(tag), key);
}
// The numbered form, for widgets repeated per entry or per star. The id follows the position, not
// the file, so interaction state stays with the slot if the entries change order.
ImGuiID id_for(std::string_view tag, std::size_t index) {
  return ui::id_of(ui::id_of(tag), "", static_cast<int>(index));
}

// Null covers two cases, an index past the end and an entry whose info is absent, so callers need
// one test. The pointer reaches into the sheet's own entry and lasts no longer than that entry
// does.
const catalogue::FrameInfo* info_of(const sheet::Sheet& sheet, std::size_t index) {
  if (index >= sheet.entries.size() || !sheet.entries[index].info) return nullptr;
  return &*sheet.entries[index].info;
}

// A plain geometric test that does not care which widget owns the pointer. The first flag keeps it
// true while a button is held on another item, and the second counts child windows as part of this
// one. A popup that blocks the window still makes it false.
bool pointer_in(const ImRect& rect) {
  const ImVec2 mouse = ImGui::GetIO().MousePos;
  return ImGui::IsMousePosValid(&mouse) && rect.Contains(mouse) &&
         ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem |
                                ImGuiHoveredFlags_ChildWindows);
}

// A pill-shaped chip's colours by state: selected, hovered, neither.
std::pair<Colour, Colour> chip_colours(bool selected, bool hovered) {
  // Selection is tested before hover, so a chip that is both keeps its selected colours. The pair
  // is fill first, then ink; callers unpack it in that order.
  if (selected) return {pick(grey(0xe5), grey(0x1a)), pick(grey(0x17), grey(0xff))};
  if (hovered) return {pick(grey(0x4d), grey(0xff)), pick(grey(0xf0), grey(0x1a))};
  return {pick(grey(0x30), grey(0xe4)), pick(grey(0xd4), grey(0x1a))};
}

// A chip's pill with its icon and label, in the colours of its state.
void chip_face(ImDrawList* list, const ImRect& rect, const FilterChip& chip, Colour fill, Colour ink,
               std::string_view family) {
  // Pad, icon, gap and label run from the left edge and nothing is clipped here, so the rect must
  // already be wide enough. `folder_head` sizes it with `chip_width`.
  paint::fill_rect(list, rect, paint::Corners::all(cards::corner_radius(rect.GetHeight() / 2.0f)), fill);
  const float pad = metric(&Metrics::sheet_chip_pad), glyph = metric(&Metrics::sheet_chip_glyph);
  const float mid = rect.GetCenter().y;
  paint_icon(list, cards::square(ImVec2(rect.Min.x + pad + glyph / 2.0f, mid), glyph), chip.icon, ink);
  paint::text_left_middle(list, ImVec2(rect.Min.x + pad + glyph + metric(&Metrics::sheet_chip_gap), mid),
                          family, font(&Fonts::sheet_chip), chip.label, ink);
}

// The kind chips share `view.kind`, which makes them exclusive: a click assigns this chip's value,
// and clicking the selected chip writes the same value again instead of switching it off. The id
// comes from the label, so two kind chips must not carry the same one.
void kind_chip(ImDrawList* list, const ImRect& rect, const FilterChip& chip, SheetViewState& view) {
  const ui::Response r = ui::interact(id_for("sheet-chip", chip.label), rect, ui::kClick | ui::kFocus);
  const bool selected = view.kind == chip.value;
  if (r.hovered && !selected) ui::set_cursor(ui::Cursor::Hand);
  const auto [fill, ink] = chip_colours(selected, r.hovered);
  chip_face(list, rect, chip, fill, ink, selected ? cards::kMedium : cards::kProportional);
  // Written after the face is painted, so this chip takes its selected colours from the next frame
  // on.
  if (r.clicked) view.kind = chip.value;
}

void lens_chip(ImDrawList* list, const ImRect& rect, const FilterChip& chip, SheetViewState& view) {
  // Stored on each draw because the chip moves when the chips wrap differently. The head is drawn
  // before `lens_menu`, so the anchor is current by the time the menu runs.
  view.lens_anchor = rect;
  const ui::Response r = ui::interact(ui::id_of("sheet-lens-chip"), rect, ui::kClick | ui::kFocus);
  if (r.hovered) ui::set_cursor(ui::Cursor::Hand);
  const auto [fill, ink] = chip_colours(false, r.hovered);
  chip_face(list, rect, chip, fill, ink, cards::kProportional);
  const float caret = metric(&Metrics::sheet_caret);
  paint_icon(
      list,
      cards::square(ImVec2(rect.Max.x - metric(&Metrics::sheet_caret_pad) - caret / 2.0f, rect.GetCenter().y),
                    caret),
      "caret-down", ink);
  // A toggle, so a second click on the chip closes the menu again.
  if (r.clicked) view.lens_menu_open = !view.lens_menu_open;
}

// Six cells stand for the ratings 0 to 5, and the chosen range is the closed interval from
// `rating_min` to `rating_max`. Presses are handed to `star_press` and the end of a drag to
// `star_release`; this function itself changes neither bound.
void star_range(ImDrawList* list, const ImRect& rect, const FilterChip& chip, SheetViewState& view) {
  const float cell_side = metric(&Metrics::sheet_star_cell), star_pad = metric(&Metrics::sheet_star_pad);
  const float chip_h = metric(&Metrics::sheet_chip_h);
  // The track's width comes from the metrics and not from `rect`, whose remaining width holds the
  // label drawn after the loop. Taking the pads off again below gives back exactly one
  // `sheet_star_cell` per cell.
  const ImRect track(rect.Min, ImVec2(rect.Min.x + 6.0f * cell_side + 2.0f * star_pad, rect.Min.y + chip_h));
  paint::fill_rect(list, track, paint::Corners::all(cards::corner_radius(chip_h / 2.0f)),
                   pick(grey(0x30), grey(0xe4)));
  const float cw = (track.GetWidth() - 2.0f * star_pad) / 6.0f;
  const float cells_left = track.Min.x + star_pad;
  // The full range 0 to 5 means no rating filter, so neither the band nor the in-range ink is
  // shown for it.
  const bool range_set = !(view.rating_min == 0 && view.rating_max == 5);
  if (range_set) {
    // The right edge needs the `+ 1` because the upper bound is inclusive. For a range of 2 to 4
    // the band runs from `2 * cw` to `5 * cw` and covers three cells.
    const ImRect band(cells_left + static_cast<float>(view.rating_min) * cw, track.Min.y + 3.0f,
                      cells_left + static_cast<float>(view.rating_max + 1) * cw, track.Max.y - 3.0f);
    paint::fill_rect(list, band, paint::Corners::all(cards::corner_radius((chip_h - 6.0f) / 2.0f)),
                     pick(grey(0xf0), grey(0x1a)));
  }
  const float g = font(&Fonts::sheet_star_glyph);
  const ImVec2 mouse = ImGui::GetIO().MousePos;
  for (std::uint8_t i = 0; i < 6; ++i) {
    const ImRect cell_rect(cells_left + static_cast<float>(i) * cw, track.Min.y,
                           cells_left + static_cast<float>(i + 1) * cw, track.Max.y);
    const ui::Response r = ui::interact(id_for("sheet-star", i), cell_rect, ui::kClickDrag);
    const bool in_range = range_set && view.rating_min <= i && i <= view.rating_max;
    Colour ink = pick(grey(0x8a), grey(0x5c));
    // In-range ink wins over hover ink, since it has to contrast with the band beneath it.
    if (in_range)
      ink = pick(grey(0x1a), grey(0xff));
    else if (r.hovered)
      ink = pick(grey(0xf0), grey(0x1a));
    if (r.hovered) ui::set_cursor(ui::Cursor::Hand);
    // Cell 0 gets a dash in place of a star. It is measured first because the text call takes a
    // left edge, and half the width has to be taken off to centre it.
    if (i == 0) {
      constexpr std::string_view kDash = "\xE2\x80\x93";
      const float w = paint::text_width(cards::kMedium, g, kDash);
      paint::text_left_middle(list, ImVec2(cell_rect.GetCenter().x - w / 2.0f, cell_rect.GetCenter().y),
                              cards::kMedium, g, kDash, ink);
    } else {
      paint_icon(list, cards::square(cell_rect.GetCenter(), g), in_range ? "star-fill" : "star", ink);
    }
    // `i` is the cell that received the press, while `pointer` is the cell worked out from where
    // the mouse is now; in a drag the two can differ. Without a valid mouse position `pointer` is
    // empty.
    if (r.drag_started || r.pressed) {
      const std::optional<std::uint8_t> pointer = ImGui::IsMousePosValid(&mouse)
                                                      ? std::optional(star_cell_at(mouse.x, cells_left, cw))
                                                      : std::nullopt;
      star_press(view, i, pointer);
    }
  }
  // Release is judged by the mouse buttons and not by a cell's response, so a drag let go outside
  // the track ends too. It runs on each drawn frame with no button down, so `star_release` has to
  // accept calls when no press is under way.
  if (!ImGui::IsAnyMouseDown()) star_release(view);
  paint::text_left_middle(list, ImVec2(track.Max.x + metric(&Metrics::sheet_chip_gap), track.GetCenter().y),
                          cards::kProportional, font(&Fonts::sheet_chip), chip.label,
                          pick(grey(0xa3), grey(0x4a)));
}

// Places the folder's path at the bottom of the head, measuring upwards from `head_h`, so the
// number of filter rows above it does not matter here.
void crumbs(ImDrawList* list, const ImRect& rect, float head_h, const sheet::Sheet& sheet) {
  const float crumb_h = metric(&Metrics::sheet_crumb_h), gap = metric(&Metrics::sheet_crumb_gap);
  const float top = rect.Min.y + head_h - metric(&Metrics::sheet_head_bottom) - crumb_h;
  const float mid = top + crumb_h / 2.0f, size = font(&Fonts::sheet_crumb);
  float x = rect.Min.x + metric(&Metrics::card_pad) + metric(&Metrics::sheet_crumb_pad);
  const std::vector<std::string> parts = crumb_segments(sheet.folder);
  const Colour earlier = pick(grey(0x8a), grey(0x5c));
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    paint::text_left_middle(list, ImVec2(x, mid), cards::kProportional, size, parts[i],
                            last ? pick(grey(0xd4), grey(0x1a)) : earlier);
    // Two gaps go on either side of a slash: with a gap of 4 and a segment 30 wide, the slash
    // starts 38 after the segment's left edge. The last segment has no slash and gets the stronger
    // ink.
    x += paint::text_width(cards::kProportional, size, parts[i]) + 2.0f * gap;
    if (!last) {
      paint::text_left_middle(list, ImVec2(x, mid), cards::kProportional, size, "/", earlier);
      x += paint::text_width(cards::kProportional, size, "/") + 2.0f * gap;
    }
  }
}

// The built-in icon with a soft shadow of three enlarged black copies behind it.
void glyph(ImDrawList* list, const ImRect& rect, std::string_view icon, Colour tint) {
  const float g = font(&Fonts::sheet_stars_glyph);
  // The widest copy is the faintest and is painted first, so the darkness builds up towards the
  // icon. For a glyph size of 10 the copies grow by 3.4, 2.2 and 1.1 on each side and sit 0.6
  // lower.
  constexpr std::array<std::pair<float, std::uint8_t>, 3> kCopies = {
      {{0.34f, 60}, {0.22f, 90}, {0.11f, 130}}};
  for (const auto& [grow, alpha] : kCopies) {
    ImRect copy = rect;
    copy.Expand(grow * g);
    copy.Translate(ImVec2(0.0f, 0.06f * g));
    paint_icon(list, copy, icon, black_alpha(alpha));
  }
  paint_icon(list, rect, icon, tint);
}

// A wide picture gets five stars, the first `rating` of them filled: for 3, indexes 0 to 2 are
// solid and 3 and 4 are faint outlines. Other pictures get one star and the number. `cell` skips
// the call for a rating of 0, so the number form does not print a zero.
void stars_on_picture(ImDrawList* list, const ImRect& picture, std::uint8_t rating, bool wide) {
  const float g = font(&Fonts::sheet_stars_glyph), gap = metric(&Metrics::sheet_stars_gap);
  const float mid = picture.Max.y - metric(&Metrics::sheet_stars_bottom) - g / 2.0f;
  float x = picture.Min.x + metric(&Metrics::sheet_stars_inset);
  if (wide) {
    for (std::uint8_t i = 0; i < 5; ++i) {
      glyph(list, ImRect(x, mid - g / 2.0f, x + g, mid + g / 2.0f), i < rating ? "star-fill" : "star",
            i < rating ? kWhite : white_alpha(102));
      x += g + gap;
    }
    return;
  }
  glyph(list, ImRect(x, mid - g / 2.0f, x + g, mid + g / 2.0f), "star-fill", kWhite);
  const std::string digit = std::to_string(rating);
  // `glyph` shadows icons only, so the digit gets its own shadow: a dark copy one unit lower,
  // painted before the white one.
  paint::text_left_middle(list, ImVec2(x + g + gap, mid + 1.0f), cards::kMedium, g, digit, black_alpha(150));
  paint::text_left_middle(list, ImVec2(x + g + gap, mid), cards::kMedium, g, digit, kWhite);
}

// Reports the click and deletes nothing itself. The area that reacts is the full square around the
// circle, so its corners take clicks as well.
bool trash_button(ImDrawList* list, std::size_t index, ImVec2 centre) {
  const float side = metric(&Metrics::sheet_hover_btn);
  const ui::Response r =
      ui::interact(id_for("sheet-trash", index), cards::square(centre, side), ui::kClick | ui::kFocus);
  if (r.hovered) ui::set_cursor(ui::Cursor::Hand);
  paint::fill_circle(list, centre, side / 2.0f, black_alpha(r.hovered ? 224 : 184));
  paint_icon(list, cards::square(centre, side / 2.0f), "trash", pick(grey(0xf0), grey(0x1a)));
  return r.clicked;
}

// The hover pill's stars and the trash button; fills the input's `star` and `trash`.
void hover_controls(ImDrawList* list, const ImRect& picture, bool wide, std::size_t index,
                    std::uint8_t rating, float radius, CellInput& input) {
  // This dark veil lies over the stars and marks `cell` has already painted, so the controls stand
  // out from them. It has to come before the pill and the button, or it would dim those too.
  paint::fill_rect(list, picture, paint::Corners::all(radius), black_alpha(90));
  const float btn = metric(&Metrics::sheet_hover_btn), hover_gap = metric(&Metrics::sheet_hover_gap);
  const ImVec2 centre = picture.GetCenter();
  // A picture that is not wide offers the trash button alone, and `input.star` keeps its initial
  // value.
  if (!wide) {
    input.trash = trash_button(list, index, centre);
    return;
  }
  const float pill_pad = metric(&Metrics::sheet_hover_pill_pad), star = metric(&Metrics::sheet_hover_star);
  const float star_gap = metric(&Metrics::sheet_hover_pill_gap);
  // Five stars have four gaps between them: with a pad of 8, stars of 14 and gaps of 4 the pill is
  // 16 + 70 + 16 = 102 wide. The left edge is then chosen so that pill, gap and trash button are
  // centred together, not the pill alone.
  const float pill_w = 2.0f * pill_pad + 5.0f * star + 4.0f * star_gap;
  const float left = centre.x - (pill_w + hover_gap + btn) / 2.0f;
  const ImRect pill(left, centre.y - btn / 2.0f, left + pill_w, centre.y + btn / 2.0f);
  paint::fill_rect(list, pill, paint::Corners::all(cards::corner_radius(btn / 2.0f)), black_alpha(184));
  const ImGuiID base = ui::id_of(ui::id_of("sheet-rate"), "", static_cast<int>(index));
  for (std::uint8_t i = 1; i <= 5; ++i) {
    const ImVec2 c(pill.Min.x + pill_pad + star / 2.0f + static_cast<float>(i - 1) * (star + star_gap),
                   centre.y);
    // The square that reacts is one star plus one gap wide, the same as the distance between star
    // centres, so neighbouring squares meet and leave no dead strip. Ids nest under the entry's
    // index, which keeps the third star of one cell apart from that of another.
    const ui::Response r =
        ui::interact(ui::id_of(base, "", i - 1), cards::square(c, star + star_gap), ui::kClick | ui::kFocus);
    if (r.hovered) ui::set_cursor(ui::Cursor::Hand);
    // The fill shows the stored rating and does not follow the pointer; `i` starts at 1 here, so
    // the comparison includes the rating itself.
    paint_icon(list, cards::square(c, star), i <= rating ? "star-fill" : "star",
               i <= rating ? kWhite : white_alpha(140));
    if (r.clicked) input.star = i;
  }
  input.trash = trash_button(list, index, ImVec2(pill.Max.x + hover_gap + btn / 2.0f, centre.y));
}

// The trash confirmation pill; fills the input's `confirm_yes` and `confirm_no`.
void confirm(ImDrawList* list, const ImRect& picture, std::size_t index, CellInput& input) {
  const float pad_l = metric(&Metrics::sheet_confirm_pad_l), pad_r = metric(&Metrics::sheet_confirm_pad_r);
  const float btn = metric(&Metrics::sheet_confirm_btn), gap = metric(&Metrics::sheet_confirm_gap);
  const float h = metric(&Metrics::sheet_confirm_h), glyph_side = metric(&Metrics::sheet_confirm_glyph);
  // The two buttons and their pads set the width. The pill is centred across the picture but hangs
  // from its top edge by `sheet_confirm_top`.
  const float w = pad_l + 2.0f * btn + gap + pad_r;
  const float left = picture.GetCenter().x - w / 2.0f,
              top = picture.Min.y + metric(&Metrics::sheet_confirm_top);
  const ImRect pill(left, top, left + w, top + h);
  const float mid = pill.GetCenter().y;
  const ImVec2 yes_c(left + pad_l + btn / 2.0f, mid), no_c(yes_c.x + btn + gap, mid);
  const ImGuiID base = ui::id_of("sheet-confirm");
  // Both buttons are registered before painting because their hover state picks the radius and the
  // colours below. The word and then the index go into the id, separating yes from no and one
  // cell's pill from another's.
  const ui::Response yes = ui::interact(ui::id_of(ui::id_of(base, "yes"), "", static_cast<int>(index)),
                                        cards::square(yes_c, btn), ui::kClick | ui::kFocus);
  const ui::Response no = ui::interact(ui::id_of(ui::id_of(base, "no"), "", static_cast<int>(index)),
                                       cards::square(no_c, btn), ui::kClick | ui::kFocus);
  if (yes.hovered || no.hovered) ui::set_cursor(ui::Cursor::Hand);
  paint::fill_rect(list, pill, paint::Corners::all(cards::corner_radius(h / 2.0f)), black_alpha(209));
  paint::fill_circle(list, yes_c, btn / 2.0f + (yes.hovered ? 1.0f : 0.0f), pick(grey(0xf0), grey(0x1a)));
  paint_icon(list, cards::square(yes_c, glyph_side), "check", pick(grey(0x17), kWhite));
  paint::fill_circle(list, no_c, btn / 2.0f, white_alpha(no.hovered ? 92 : 51));
  paint_icon(list, cards::square(no_c, glyph_side), "x", pick(grey(0xf0), grey(0x1a)));
  // Both fields are written on each call, and they are false on frames without a click.
  input.confirm_yes = yes.clicked;
  input.confirm_no = no.clicked;
}

// The whole row is one button. Its id is made from the path and not from the row number, so it
// stays with the folder when rows are added or change order.
std::optional<SheetAction> folder_row(ImDrawList* list, const ImRect& row,
                                      const sheet::SubfolderSummary& folder) {
  const ui::Response r =
      ui::interact(id_for("sheet-folder", folder.path.string()), row, ui::kClick | ui::kFocus);
  if (r.hovered) ui::set_cursor(ui::Cursor::Hand);
  const paint::Corners corners =
      paint::Corners::all(cards::corner_radius(metric(&Metrics::sheet_folder_h) / 2.0f));
  paint::fill_rect(list, row, corners,
                   r.hovered ? pick(grey(0x2e), grey(0xe8)) : pick(grey(0x26), grey(0xf0)));
  paint::stroke_rect(list, row, corners, pick(white_alpha(13), black_alpha(15)), 1.0f, paint::Stroke::Inside);
  const float disc = metric(&Metrics::sheet_folder_disc), mid = row.GetCenter().y;
  const ImVec2 dc(row.Min.x + metric(&Metrics::sheet_folder_pad_l) + disc / 2.0f, mid);
  paint::fill_circle(list, dc, disc / 2.0f, pick(grey(0x30), grey(0xe4)));
  // The plural icon tells that the folder holds further folders of its own.
  paint_icon(list, cards::square(dc, metric(&Metrics::sheet_folder_glyph)),
             folder.folders > 0 ? "folders" : "folder", pick(grey(0xd4), grey(0x1a)));
  const float xn = dc.x + disc / 2.0f + metric(&Metrics::sheet_folder_item_gap);
  const float xr = row.Max.x - metric(&Metrics::sheet_folder_pad_r);
  const float title = font(&Fonts::sheet_title);
  paint::text_left_middle(
      list, ImVec2(xn, mid - metric(&Metrics::sheet_folder_name_base)), cards::kProportional, title,
      cards::elide_to_width(folder_title(folder.path), title, xr - xn), pick(grey(0xf0), grey(0x1a)));
  paint::text_left_middle(list, ImVec2(xn, mid + metric(&Metrics::sheet_folder_detail_base)),
                          cards::kProportional, font(&Fonts::sheet_detail), subfolder_detail(folder),
                          pick(grey(0x8a), grey(0x5c)));
  paint_icon(list, cards::square(ImVec2(xr, mid), 13.0f), "caret-right", pick(grey(0x8a), grey(0x5c)));
  if (r.clicked) return OpenFolder{folder.path};
  return std::nullopt;
}

// Lays out title, frame count and a thin rule from left to right, with `x` moving along as each
// piece is measured. The rule takes whatever width is left.
void group_title_row(ImDrawList* list, const ImRect& rect, const std::string& title, std::size_t count) {
  const float top_pad = metric(&Metrics::sheet_group_title_top);
  // Centres the text between the two paddings, not in the full row: for a height of 40, a top pad
  // of 12 and a bottom pad of 8, `y` lies 22 below the top. The height comes from the metric, not
  // from `rect`.
  const float y =
      rect.Min.y + top_pad +
      (metric(&Metrics::sheet_group_title_h) - top_pad - metric(&Metrics::sheet_group_title_bottom)) / 2.0f;
  const float pad = metric(&Metrics::sheet_group_title_pad), gap = metric(&Metrics::sheet_group_item_gap);
  const float size = font(&Fonts::sheet_group), count_size = font(&Fonts::sheet_group_count);
  float x = rect.Min.x + pad;
  paint::text_left_middle(list, ImVec2(x, y), cards::kMedium, size, title, pick(grey(0xd4), grey(0x1a)));
  x += paint::text_width(cards::kMedium, size, title) + gap;
  const std::string frames = fmt::format("{} frames", count);
  paint::text_left_middle(list, ImVec2(x, y), cards::kProportional, count_size, frames,
                          pick(grey(0x8a), grey(0x5c)));
  x += paint::text_width(cards::kProportional, count_size, frames) + gap;
  const float right = rect.Max.x - pad;
  // A long title can use up the row; without this test the rule's rectangle would have its right
  // edge left of its left edge.
  if (right > x)
    paint::fill_rect(list, ImRect(x, y - 0.5f, right, y + 0.5f), {}, pick(white_alpha(13), black_alpha(15)));
}

}  // namespace

// The parent button is the one control here that yields an action. The others change `view` in
// place, and code further down sees the change in the same frame.
std::pair<float, std::optional<SheetAction>> folder_head(const ImRect& rect, const Show& show) {
  SheetViewState& view = show.view;
  ImDrawList* list = ImGui::GetWindowDrawList();
  // Measured before the buttons run, so it belongs to the state at the start of the frame. Opening
  // or closing the filters shows in the returned height from the next frame on.
  const float height = folder_head_h(view, rect.GetWidth(), show.radius, show.form);
  const float inset = corner_inset(show.radius).first, btn = metric(&Metrics::sheet_btn);
  const float gap = metric(&Metrics::sheet_head_gap);
  const float left = rect.Min.x + inset, right = rect.Max.x - inset, top = rect.Min.y + inset;
  const float mid = top + btn / 2.0f;
  std::optional<SheetAction> action;

  if (round_button(cards::square(ImVec2(left + btn / 2.0f, mid), btn), "arrow-elbow-left-up", false))
    action = OpenParent{};

  // Counts the sheet's entries as they stand, whatever filters are set.
  const std::string count = std::to_string(show.sheet.entries.size());
  const float count_size = font(&Fonts::sheet_count);
  const float count_w = paint::text_width(cards::kProportional, count_size, count);
  const float title_x = left + btn + gap;
  const float title_size = font(&Fonts::sheet_title);
  // The title gets what the four buttons, their gaps and the count leave over. With `right` 400,
  // `title_x` 50, buttons of 28, gaps of 6 and a count 20 wide, that is 400 - 50 - 156 = 194, so
  // it ends at 244, exactly where the count begins.
  const float title_w = right - title_x - (count_w + 4.0f * btn + 4.0f * gap);
  paint::text_left_middle(list, ImVec2(title_x, mid), cards::kMedium, title_size,
                          cards::elide_to_width(folder_title(show.sheet.folder), title_size, title_w),
                          pick(grey(0xf0), grey(0x1a)));

  // Slots count from the right edge: with buttons of 28 and gaps of 6, slot 0 is centred 14 left
  // of `right` and slot 1 is centred 48 left of it. A further slot would also need room in
  // `title_w` and in the count's position.
  const auto button_at = [&](int slot) {
    return cards::square(ImVec2(right - float(slot) * (btn + gap) - btn / 2.0f, mid), btn);
  };
  const ImRect funnel = button_at(0);
  if (round_button(funnel, view.filters_open ? "funnel-fill" : "funnel", view.filters_open)) {
    view.filters_open = !view.filters_open;
  }
  // The dot tells that filters are in force while their chips are hidden. It follows the funnel
  // button so that it uses the flag as just toggled. The larger circle in the card's fill cuts a
  // ring of 2 around the dot, separating it from the button.
  if (!filters_at_default(view) && !view.filters_open) {
    const float dot = metric(&Metrics::sheet_dot);
    const ImVec2 c(funnel.Max.x - dot / 2.0f + 1.0f, funnel.Min.y + dot / 2.0f - 1.0f);
    paint::fill_circle(list, c, dot / 2.0f + 2.0f, show.fill);
    paint::fill_circle(list, c, dot / 2.0f, widgets::accent_colour());
  }
  if (round_button(button_at(1), view.expanded ? "arrows-in" : "arrows-out", view.expanded)) {
    view.expanded = !view.expanded;
  }
  // Steps through the densities by `next_density`, and is shown as active for each one but
  // `Roomy`.
  if (round_button(button_at(2), "squares-four", view.density != SheetDensity::Roomy)) {
    view.density = next_density(view.density);
  }
  if (round_button(button_at(3), view.sort_descending ? "sort-descending" : "sort-ascending",
                   view.sort_descending)) {
    view.sort_descending = !view.sort_descending;
  }
  paint::text_left_middle(list, ImVec2(right - 4.0f * (btn + gap) - count_w, mid), cards::kProportional,
                          count_size, count, pick(grey(0xa3), grey(0x4a)));

  if (view.filters_open) {
    const float card_pad = metric(&Metrics::card_pad), filter_pad = metric(&Metrics::sheet_filter_pad);
    const ImVec2 origin(rect.Min.x + card_pad + filter_pad, top + btn + gap);
    const std::vector<FilterChip> chips = filter_chips(view);
    // The wrap width takes off the same pads on both sides that `origin` adds on the left, so the
    // rows stay inside the card. `folder_head_h` is given the full card width, and the rows it
    // reserves have to agree with this flow, or the chips run into the body.
    const ChipFlow flow = flow_chips(chips, rect.GetWidth() - 2.0f * (card_pad + filter_pad));
    const float chip_h = metric(&Metrics::sheet_chip_h);
    for (std::size_t i = 0; i < chips.size(); ++i) {
      const ImVec2 at(origin.x + flow.offsets[i].x, origin.y + flow.offsets[i].y);
      const ImRect chip_rect(at, ImVec2(at.x + chip_width(chips[i]), at.y + chip_h));
      switch (chips[i].kind) {
        case FilterChip::Kind::Kind:
          kind_chip(list, chip_rect, chips[i], view);
          break;
        case FilterChip::Kind::Lens:
          lens_chip(list, chip_rect, chips[i], view);
          break;
        case FilterChip::Kind::Rating:
          star_range(list, chip_rect, chips[i], view);
          break;
      }
    }
  }
  if (show.form == SheetHead::Folders) crumbs(list, rect, height, show.sheet);
  return {height, action};
}

// Only the `Selection` form carries a round button, so only it may need to grow: with a plain
// height of 44, a corner inset of 10 and a button of 28, the result is max(44, 48) = 48.
float plain_head_h(SheetHead form, float radius) {
  const float plain_h = metric(&Metrics::sheet_plain_h);
  if (form != SheetHead::Selection) return plain_h;
  return std::max(plain_h, 2.0f * corner_inset(radius).first + metric(&Metrics::sheet_btn));
}

// Works inwards from the right edge: the clear button if there is a selection, then the chip, and
// the title gets the space left between the icon and the chip.
float plain_head(const ImRect& rect, const Show& show) {
  ImDrawList* list = ImGui::GetWindowDrawList();
  const bool selection = show.form == SheetHead::Selection;
  const float inset = corner_inset(show.radius).first, btn = metric(&Metrics::sheet_btn);
  const float height = plain_head_h(show.form, show.radius);
  const float yc = rect.Min.y + height / 2.0f;
  const float icon = metric(&Metrics::sheet_plain_icon), pad_l = metric(&Metrics::sheet_plain_pad_l);
  const float gap = metric(&Metrics::sheet_plain_gap);
  paint_icon(list, cards::square(ImVec2(rect.Min.x + pad_l + icon / 2.0f, yc), icon), "images",
             pick(grey(0xd4), grey(0x1a)));
  float r = selection ? rect.Max.x - inset : rect.Max.x - metric(&Metrics::sheet_plain_pad_r);
  if (selection) {
    // Clearing takes effect at once: the count in the chip below and the `foot_h` call later in
    // the frame already see an empty selection.
    if (round_button(cards::square(ImVec2(r - btn / 2.0f, yc), btn), "x", false)) show.view.selected.clear();
    r -= btn + gap;
  }
  const std::string text = selection ? fmt::format("{} selected", show.view.selected.size())
                                     : std::to_string(show.sheet.entries.size());
  const float chip_size = font(&Fonts::sheet_chip), chip_pad = metric(&Metrics::sheet_plain_chip_pad);
  const float glyph_side = metric(&Metrics::sheet_chip_glyph);
  const std::string_view face = selection ? cards::kMedium : cards::kProportional;
  const float text_w = paint::text_width(face, chip_size, text);
  // Text, two pads, icon and gap added up: 60 + 20 + 12 + 5 = 97 for a text of 60, pads of 10, an
  // icon of 12 and a gap of 5. The chip grows leftwards from `r`, so a longer text shortens the
  // title.
  const float chip_w = text_w + 2.0f * chip_pad + glyph_side + metric(&Metrics::sheet_chip_gap);
  const float chip_h = metric(&Metrics::sheet_plain_chip_h);
  const ImRect chip(r - chip_w, yc - chip_h / 2.0f, r, yc + chip_h / 2.0f);
  const Colour ink = selection ? grey(0x1a) : pick(grey(0xa3), grey(0x4a));
  paint::fill_rect(list, chip, paint::Corners::all(cards::corner_radius(chip_h / 2.0f)),
                   selection ? widgets::accent_colour() : pick(grey(0x26), grey(0xf0)));
  paint_icon(list, cards::square(ImVec2(chip.Min.x + chip_pad + glyph_side / 2.0f, yc), glyph_side),
             selection ? "check" : "funnel", ink);
  paint::text_left_middle(list, ImVec2(chip.Max.x - chip_pad - text_w, yc), face, chip_size, text, ink);
  const float xt = rect.Min.x + pad_l + icon + gap;
  const float title_size = font(&Fonts::sheet_title);
  paint::text_left_middle(
      list, ImVec2(xt, yc), cards::kMedium, title_size,
      cards::elide_to_width(folder_title(show.sheet.folder), title_size, chip.Min.x - gap - xt),
      pick(grey(0xf0), grey(0x1a)));
  return height;
}

// Paints from the bottom up: picture, border, edit dot, rating, selection tick, then the
// confirmation or the hover controls, each over the last. The clicks gathered on the way go to
// `cell_step` at the end, whose result is returned. An index past the end draws nothing, which is
// what makes the direct `entries[index]` access further down valid.
std::optional<SheetAction> cell(const ImRect& rect, std::size_t index, std::span<const std::size_t> order,
                                const Show& show, float picture_radius) {
  SheetViewState& view = show.view;
  if (index >= show.sheet.entries.size()) return std::nullopt;
  ImDrawList* list = ImGui::GetWindowDrawList();
  const catalogue::FrameInfo* info = info_of(show.sheet, index);
  // An entry without info counts as unrated and unedited, so it simply shows no marks.
  const std::uint8_t rating = info ? static_cast<std::uint8_t>(info->frame.rating) : std::uint8_t{0};
  const bool edited = info && info->frame.look.has_value();
  const std::optional<render::TextureHandle> tile =
      show.thumbs ? show.thumbs->tile_for(index, show.sheet) : std::nullopt;
  const std::optional<ImVec2> tile_size = tile ? texture_size(*tile) : std::nullopt;
  const bool current = show.current == index, pending = view.pending_trash == index;
  const bool selected = view.selected.contains(index);

  const float w = rect.GetWidth();
  // The box is 3:2, so a cell 150 wide has a box 100 tall; the caption lies below it and does not
  // react to clicks. `kOverlap` is there because the star, trash and confirm buttons are placed
  // later over the same area and need the pointer.
  const ImRect box(rect.Min, ImVec2(rect.Max.x, rect.Min.y + w / 1.5f));
  const ui::Response r =
      ui::interact(id_for("sheet-cell", index), box, ui::kClick | ui::kFocus | ui::kOverlap);
  // Once the pointer is on a star or the trash button, the box itself may no longer count as
  // hovered; the geometric test keeps the controls up instead of letting them vanish under the
  // pointer. Cutting the box to the clip rectangle stops a part scrolled out under the head from
  // counting.
  const bool inside = r.hovered || pointer_in(ImRect(ImMax(box.Min, list->GetClipRectMin()),
                                                     ImMin(box.Max, list->GetClipRectMax())));
  if (r.hovered) ui::set_cursor(ui::Cursor::Hand);
  const CellPicture pic = picture_rect(rect, tile_size);
  const float opacity = pending ? 0.32f : 1.0f;
  const paint::Corners corners = paint::Corners::all(picture_radius);

  // Needs both the tile and its size, since the size determines the texture coordinates; otherwise
  // the placeholder is painted. While a trash is pending, 255 * 0.32 is cut to 81, and the four
  // channels are scaled alike.
  if (tile && tile_size) {
    const auto [uv0, uv1] = cover_uv(pic.rect, *tile_size);
    const auto alpha = static_cast<std::uint8_t>(255.0f * opacity);
    paint_texture(list, *tile, pic.rect, uv0, uv1, picture_radius, IM_COL32(alpha, alpha, alpha, alpha));
  } else {
    paint_placeholder(list, pic.rect, picture_radius, opacity);
  }
  // The current entry's ring goes outside the picture and so hides none of it; the faint line used
  // otherwise stays inside.
  if (current) {
    paint::stroke_rect(list, pic.rect, corners, pick(grey(0xf0), grey(0x1a)),
                       metric(&Metrics::sheet_current_ring), paint::Stroke::Outside);
  } else {
    paint::stroke_rect(list, pic.rect, corners, pick(white_alpha(15), black_alpha(20)), 1.0f,
                       paint::Stroke::Inside);
  }
  if (edited || current) {
    const float dot = metric(&Metrics::sheet_edit_dot), dot_inset = metric(&Metrics::sheet_edit_dot_inset);
    const ImVec2 c(pic.rect.Max.x - dot_inset - dot / 2.0f, pic.rect.Min.y + dot_inset + dot / 2.0f);
    paint::fill_circle(list, c, dot / 2.0f + 1.5f, black_alpha(115));
    paint::fill_circle(list, c, dot / 2.0f, white_alpha(217));
  }
  if (rating > 0) stars_on_picture(list, pic.rect, rating, pic.wide);
  if (selected) {
    const float tick = metric(&Metrics::sheet_tick), tick_inset = metric(&Metrics::sheet_tick_inset);
    const ImVec2 c(pic.rect.Min.x + tick_inset + tick / 2.0f, pic.rect.Min.y + tick_inset + tick / 2.0f);
    paint::fill_circle(list, c, tick / 2.0f + 2.0f, black_alpha(191));
    paint::fill_circle(list, c, tick / 2.0f, widgets::accent_colour());
    paint_icon(list, cards::square(c, 10.0f), "check", grey(0x1a));
  }

  CellInput input;
  // A pending trash replaces the hover controls and shows without the pointer being near, so the
  // cell offers just yes or no. If neither branch runs, `input` keeps its initial values for the
  // controls.
  if (pending)
    confirm(list, pic.rect, index, input);
  else if (inside)
    hover_controls(list, pic.rect, pic.wide, index, rating, picture_radius, input);

  // The caption is left out in the `Selection` form. Elsewhere it starts from the file's stem, so
  // `day/frame01.raw` gives `frame01`, shortened to the cell's width.
  if (show.form != SheetHead::Selection) {
    const float size = font(&Fonts::sheet_caption);
    const float y =
        box.Max.y + metric(&Metrics::sheet_caption_gap) + metric(&Metrics::sheet_caption_h) / 2.0f;
    const std::filesystem::path& path = show.sheet.entries[index].path;
    paint::text_left_middle(list, ImVec2(rect.Min.x, y), cards::kProportional, size,
                            cards::elide_to_width(folder_title(path.stem()), size, w),
                            current ? pick(grey(0xf0), grey(0x1a)) : pick(grey(0x8a), grey(0x5c)));
  }

  const ImGuiIO& io = ImGui::GetIO();
  input.secondary = r.secondary_clicked;
  input.double_clicked = r.double_clicked;
  input.clicked = r.clicked;
  input.shift = io.KeyShift;
  input.command = io.KeyCtrl;
  if (input.secondary) cards::press_opens_menu();
  return cell_step(view, show.sheet, index, order, pic.rect, input);
}

// Reports at most one action per frame, though several parts may yield one. The steps depend on
// each other: the head gives the body's top, the body's width gives the content height, that
// limits the scroll, and the scroll places the cells.
std::optional<SheetAction> show_contact_sheet(const ImRect& rect, const Show& show) {
  SheetViewState& view = show.view;
  ImDrawList* list = ImGui::GetWindowDrawList();
  cards::paint_sheet_card(cards::sheet_card_style(), list, rect, cards::corner_radius(show.radius));
  // Emptied each frame and refilled in the cell loop, so it describes the current frame and does
  // not pile up.
  show.visible.clear();

  float head_h = 0.0f;
  std::optional<SheetAction> head_action;
  if (show.form == SheetHead::Browsing || show.form == SheetHead::Folders) {
    std::tie(head_h, head_action) = folder_head(rect, show);
  } else {
    head_h = plain_head(rect, show);
  }

  const float card_pad = metric(&Metrics::card_pad);
  // The bottom edge leaves room for the foot, whose height depends on the number of selected
  // entries. The `max` keeps it from rising above the head: on a very short card the body shrinks
  // to zero height instead of turning negative.
  const ImRect body(rect.Min.x + card_pad, rect.Min.y + head_h, rect.Max.x - card_pad,
                    std::max(rect.Min.y + head_h, rect.Max.y - foot_h(view.selected.size()) - card_pad));
  // A first layout at the origin, made just for its height: the scroll limit has to be known
  // before the cells can be placed. It must use the same width as the second layout, or the limit
  // would not fit what is drawn.
  const float content_h = plan(ImRect(0.0f, 0.0f, body.GetWidth(), 0.0f), show.sheet, view, show.form).height;
  // A positive wheel value means up, hence the subtraction: one step up takes 48 off the scroll.
  if (pointer_in(body)) view.scroll -= ImGui::GetIO().MouseWheel * kWheelStep;
  const float max_scroll = std::max(content_h - body.GetHeight(), 0.0f);
  // Clamped on each frame, not just after a wheel step, because filters, density or a resize can
  // shorten the content. With content of 1000 in a body of 400, the limit is 600 and a scroll of
  // 638 falls back to it; content shorter than the body gives a limit of 0.
  view.scroll = std::clamp(view.scroll, 0.0f, max_scroll);

  std::optional<SheetAction> body_action;
  {
    // Keeps half-scrolled cells off the head and foot, and `cell` reads this rectangle for its
    // hover test. It must be popped before the fades, the action bar and the lens menu are drawn.
    ImGui::PushClipRect(body.Min, body.Max, true);
    // Scrolling shifts the whole layout upwards: with the body's top at 200 and a scroll of 96,
    // the content starts at 104.
    const ImRect content(body.Min.x, body.Min.y - view.scroll, body.Max.x, body.Max.y - view.scroll);
    const SheetPlan layout = plan(content, show.sheet, view, show.form);
    const float radius = cards::corner_radius(picture_r(columns(view.density, show.form, body.GetWidth())));
    // Built from the full layout, including cells scrolled out of view, and not from
    // `show.visible`; a shift click can therefore range past what is on screen.
    const std::vector<std::size_t> order = display_order(layout);
    for (const auto& [folder, row] : layout.folders) {
      // Rows outside the body are neither drawn nor able to react. The index is checked against
      // the sheet before it is used.
      if (!row.Overlaps(body) || folder >= show.sheet.subfolders.size()) continue;
      if (auto a = folder_row(list, row, show.sheet.subfolders[folder])) body_action = std::move(a);
    }
    for (const GroupPlan& group : layout.groups) {
      if (group.title && group.title->second.Overlaps(body)) {
        group_title_row(list, group.title->second, group.title->first, group.count);
      }
      for (const auto& [index, cell_rect] : group.cells) {
        // Written out with inclusive comparisons, where `ImRect::Overlaps` is strict: a cell whose
        // bottom edge lies exactly on the body's top still counts as visible.
        const bool touches = cell_rect.Min.x <= body.Max.x && cell_rect.Max.x >= body.Min.x &&
                             cell_rect.Min.y <= body.Max.y && cell_rect.Max.y >= body.Min.y;
        if (!touches) continue;
        show.visible.push_back(index);
        // Keeps the open menu's picture rectangle in step with its cell as the sheet scrolls or
        // changes its layout. It uses the same 3:2 box as `cell`; when the cell leaves the body,
        // the last rectangle stays.
        if (view.menu_target && view.menu_target->index == index) {
          view.menu_target->picture =
              ImRect(cell_rect.Min, ImVec2(cell_rect.Max.x, cell_rect.Min.y + cell_rect.GetWidth() / 1.5f));
        }
        // A later cell's action replaces an earlier one from the same frame, including one from a
        // folder row.
        if (auto a = cell(cell_rect, index, order, show, radius)) body_action = std::move(a);
      }
    }
    ImGui::PopClipRect();
  }

  const float fade = metric(&Metrics::sheet_fade_h);
  const Colour clear = 0;
  // The fades hint at content beyond an edge, so the top one needs some scroll behind it and the
  // bottom one some scroll left. The half-unit margin hides them when the sheet rests practically
  // at its end. The two pass their colours in opposite order, so the card's fill is on the outer
  // edge both times.
  if (view.scroll > 0.5f) {
    cards::paint_vertical_fade(list, ImRect(body.Min.x, body.Min.y, body.Max.x, body.Min.y + fade), show.fill,
                               clear);
  }
  if (max_scroll - view.scroll > 0.5f) {
    cards::paint_vertical_fade(list, ImRect(body.Min.x, body.Max.y - fade, body.Max.x, body.Max.y), clear,
                               show.fill);
  }

  // Drawn after the body so that they lie over it, and before the first return so that a click
  // elsewhere does not make them skip a frame. If several parts report an action, the bar wins,
  // then the head, then the body, and the others are dropped.
  std::optional<SheetAction> bar_action = action_bar(rect, show);
  lens_menu(rect, show);
  if (bar_action) return bar_action;
  if (head_action) return head_action;
  return body_action;
}

}  // namespace tintaver::sidebar::contact_sheet
