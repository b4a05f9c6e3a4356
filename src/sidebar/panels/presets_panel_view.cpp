/*
 * Draws the presets panel and turns input into at most one `PresetAction` per call, handed back to
 * the caller. `show_presets_panel` shows the editor while a draft exists; otherwise it lays the
 * head and search row from the top and the foot from the bottom, and gives the list what is left
 * between them. `show_presets_popups` draws the menus, which share `PresetsPanelState` with the
 * panel: rows, tiles and the reset button record which menu is open and the rectangle it hangs on.
 * Drawing the panel before the popups lets a menu use the places of the same frame.
 */
#include "sidebar/panels/presets_panel_view.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "sidebar/kit/cards.hpp"
#include "sidebar/kit/icons.hpp"
#include "sidebar/kit/theme.hpp"
#include "sidebar/kit/widgets/interact.hpp"
#include "sidebar/kit/widgets/paint.hpp"
#include "sidebar/kit/widgets/pill.hpp"
#include "sidebar/kit/widgets/theme_flags.hpp"
#include "sidebar/panels/gui_texture.hpp"
#include "sidebar/panels/presets_panel_draw.hpp"
#include "util/utf8.hpp"

namespace tintaver::sidebar::presets_panel {
namespace {

using cards::black_alpha;
using cards::grey;
using cards::pick;
using cards::white_alpha;
using paint::Colour;
using theme::font;
using theme::Fonts;
using theme::metric;
using theme::Metrics;

// Nests the key under a tag, so one preset's key can serve both its list row and its grid tile
// under different ids.
ImGuiID id_for(std::string_view tag, std::string_view key) {
  return ui::id_of(ui::id_of(tag), key);
}

// A scrolling child over `size` at the cursor for content `content_h` tall at the full
// width. Content taller than the child scrolls with the scroll bar beside it, never over
// its right end: the bar is then shown from the first frame, and the content is laid
// out at the width left of it, which the call returns.
float begin_scroll_child(const char* id, ImVec2 size, float content_h) {
  // `content_h` must be measured at the full `size.x`. Content exactly as tall as the child does
  // not overflow: with a height of 300, content of 300 gets no bar and content of 301 does. As the
  // returned width may be narrower, callers measure wrapping content again with it. They must also
  // close the child with `ImGui::EndChild`.
  const bool overflows = content_h > size.y;
  ImGui::BeginChild(
      id, size, false,
      ImGuiWindowFlags_NoBackground | (overflows ? ImGuiWindowFlags_AlwaysVerticalScrollbar : 0));
  return overflows ? std::max(size.x - ImGui::GetStyle().ScrollbarSize, 1.0f) : size.x;
}

// A circular head button; a suppressed one takes no pointer input.
bool head_button(ImDrawList* list, const ImRect& rect, std::string_view icon, bool active, bool suppressed) {
  ui::Response r;
  // When suppressed, `r` keeps its default values, so the button is still painted, but without a
  // hover look, and reports no click. The active look wins over the hover look below.
  if (!suppressed) r = ui::interact(id_for("preset-btn", icon), rect, ui::kClick | ui::kFocus);
  Colour disc = pick(grey(0x30), grey(0xe4)), ink = pick(grey(0xa3), grey(0x4a));
  if (active) {
    disc = pick(grey(0xe5), grey(0x1a));
    ink = pick(grey(0x17), grey(0xff));
  } else if (r.hovered) {
    disc = pick(grey(0x4d), grey(0xff));
    ink = pick(grey(0xf0), grey(0x1a));
  }
  paint::fill_circle(list, rect.GetCenter(), rect.GetWidth() / 2.0f, disc);
  paint_icon(list, cards::square(rect.GetCenter(), metric(&Metrics::presets_head_glyph)), icon, ink);
  return r.clicked;
}

// The text cut to `max_w` with "…", left-aligned at `anchor`'s left and middle.
void elided_line(ImDrawList* list, ImVec2 anchor, std::string_view family, float size, std::string_view text,
                 float max_w, Colour colour) {
  paint::text_left_middle(list, anchor, family, size, cards::elide_to_width(text, size, max_w, family),
                          colour);
}

// Runs the rename's text field inside `rect`. The field edits `renaming->text` in place, so the
// typed text survives between frames, and `rename_step` gets the escape and lost-focus signals and
// decides whether they yield an action.
std::optional<PresetAction> rename_preset_inline(const ImRect& rect, PresetsPanelState& state, float size) {
  if (!state.renaming) return std::nullopt;
  // The focus request is good for one frame: it is read and cleared before the field is drawn.
  // Left set, it would ask for the focus again on each frame and the user could not move away from
  // the field.
  const bool focus = state.renaming->focus;
  state.renaming->focus = false;
  const cards::FieldState field = cards::text_field("##preset-rename", rect, state.renaming->text, size,
                                                    pick(grey(0xf0), grey(0x1a)), focus);
  return rename_step(state, field.escape, field.lost_focus);
}

// Shows the preset's thumbnail whole and centred, with a plain background on the sides it does not
// fill. `thumbs` may be null, and `key` is the preset's stem.
void paint_preset_thumbnail(ImDrawList* list, const ImRect& rect, const presets::PresetThumbs* thumbs,
                            const std::string& key) {
  const paint::Corners corners = paint::Corners::all(metric(&Metrics::row_r));
  const render::TextureHandle* texture = nullptr;
  if (thumbs) {
    const auto found = thumbs->thumbs().find(key);
    if (found != thumbs->thumbs().end()) texture = &found->second.first;
  }
  const std::optional<ImVec2> size = texture ? texture_size(*texture) : std::nullopt;
  // No thumbnail store, no entry for the key and no usable texture size all end here in a plain
  // filled rectangle. The test for positive sizes also guards the divisions further down.
  if (!size || size->x <= 0 || size->y <= 0) {
    paint::fill_rect(list, rect, corners, pick(grey(0x1f), grey(0xf5)));
    return;
  }
  paint::fill_rect(list, rect, corners, pick(grey(0x0d), grey(0xe9)));
  // The smaller ratio makes both sides fit. A 300 by 300 picture in a 150 by 100 rectangle gives
  // ratios of 0.5 and 0.33, so it is drawn 100 by 100 with 25 free on the left and on the right.
  const float scale = std::min(rect.GetWidth() / size->x, rect.GetHeight() / size->y);
  const ImVec2 fit(size->x * scale, size->y * scale), c = rect.GetCenter();
  paint_texture(list, *texture, ImRect(c.x - fit.x / 2, c.y - fit.y / 2, c.x + fit.x / 2, c.y + fit.y / 2),
                ImVec2(0, 0), ImVec2(1, 1), metric(&Metrics::row_r), IM_COL32_WHITE);
}

// A row's or tile's pointer: a secondary click opens the menu, a primary click applies.
void preset_clicks(const ui::Response& r, const PresetEntry& entry, const ImRect& anchor,
                   PresetsPanelState& state, std::optional<PresetAction>& slot,
                   std::optional<std::string>& under_pointer) {
  if (r.secondary_clicked) {
    // The pin menu is closed as the preset menu opens, so the two are not open together. The
    // target is stored as the preset's stem, not as a position in the list, and so still names the
    // same preset after the list is filtered or reordered.
    state.bar_menu_open = false;
    state.menu_target = entry.stem;
    state.menu_anchor = anchor;
    cards::press_opens_menu();
  }
  // `slot` and `under_pointer` are shared by all rows of a frame and are written only by the row
  // the pointer acts on; the other rows leave them as they are.
  if (r.clicked) slot = Apply{entry.stem, entry.preset.mode};
  if (r.hovered || r.clicked || r.secondary_clicked) under_pointer = entry.stem;
}

void list_row(ImDrawList* list, const ImRect& row, const PresetEntry& entry, const PresetsPanelInputs& in,
              std::optional<PresetAction>& slot, std::optional<std::string>& under_pointer) {
  PresetsPanelState& state = in.state;
  // While this row's menu is open its anchor is renewed on each frame, so the menu keeps to the
  // row when the list scrolls or changes its layout.
  if (state.menu_target == entry.stem) state.menu_anchor = row;
  // `applied` may hold nothing, and then it compares unequal to every stem, so no row is marked.
  const bool applied = state.applied == entry.stem;
  const bool renaming = state.renaming && state.renaming->key == entry.stem;
  ui::Response r;
  // A row being renamed leaves the pointer to its text field, and an open popup keeps the rows
  // beneath it from reacting. In both cases `r` stays at its defaults, so the hover look and the
  // click handling below do nothing.
  if (!renaming && !popup_open(state))
    r = ui::interact(id_for("preset-row", entry.stem), row, ui::kClickDrag);
  const float row_h = metric(&Metrics::presets_row_h), card_pad = metric(&Metrics::card_pad);
  const float gap = metric(&Metrics::presets_row_item_gap);
  const paint::Corners pill = paint::Corners::all(cards::corner_radius(row_h / 2.0f));
  if (applied || renaming)
    paint::fill_rect(list, row, pill, pick(grey(0x30), grey(0xe4)));
  else if (r.hovered)
    paint::fill_rect(list, row, pill, pick(grey(0x2e), grey(0xe8)));
  const ImVec2 swatch(row.Min.x + row_h / 2.0f, row.GetCenter().y);
  // Leaves 6 between the disc and the row's edges: a row 48 high gives a radius of 18, centred 24
  // from the left, so the disc runs from 6 to 42.
  const float swatch_r = (row_h - 12.0f) / 2.0f;
  paint::fill_circle(list, swatch, swatch_r, preset_colour(entry.preset.colour));
  const float name_x = swatch.x + swatch_r + gap;
  if (renaming) {
    // `slot` is written only when the rename yields an action, so that an unfinished rename does
    // not wipe what another row has put there. The early return also skips the name, the detail
    // line and the click handling, whose place the field takes.
    if (auto renamed = rename_preset_inline(ImRect(name_x, row.Min.y, row.Max.x - card_pad, row.Max.y), state,
                                            font(&Fonts::presets_title)))
      slot = std::move(renamed);
    return;
  }
  // `limit` is the right end of the room for text. It moves left when the "Apply" or "Applied"
  // pill is shown, so the name and the summary are cut again to fit beside it.
  float limit = row.Max.x - card_pad;
  if (applied || r.hovered) {
    const std::string_view text = applied ? "Applied" : "Apply";
    const float size = font(&Fonts::chip), pad = metric(&Metrics::presets_action_pad);
    const float h = metric(&Metrics::presets_action_h);
    const float w = paint::text_width(cards::kMedium, size, text) + 2.0f * pad;
    // The pill is only painted and has no hit area of its own: a click on it is a click on the row
    // and takes the same way through `preset_clicks`.
    const ImRect action(row.Max.x - card_pad - w, row.GetCenter().y - h / 2.0f, row.Max.x - card_pad,
                        row.GetCenter().y + h / 2.0f);
    paint::fill_rect(list, action, paint::Corners::all(cards::corner_radius(h / 2.0f)),
                     applied ? pick(grey(0xf0), grey(0x1a)) : pick(grey(0x4d), grey(0xff)));
    paint::text_left_middle(list, ImVec2(action.Min.x + pad, action.GetCenter().y), cards::kMedium, size,
                            text, applied ? pick(grey(0x17), grey(0xff)) : pick(grey(0xff), grey(0x1a)));
    limit = action.Min.x - gap;
  }
  const bool layered = entry.preset.mode == PresetMode::Layered;
  // The badge's room is subtracted from the name's width only; the detail line below has no badge
  // and may use the full width up to `limit`.
  const float badge_room =
      layered ? metric(&Metrics::presets_name_badge_gap) + metric(&Metrics::presets_mark) : 0.0f;
  const float title = font(&Fonts::presets_title);
  const float name_mid = row.GetCenter().y - metric(&Metrics::presets_name_base);
  const std::string name = cards::elide_to_width(entry.preset.name, title, limit - name_x - badge_room);
  paint::text_left_middle(list, ImVec2(name_x, name_mid), cards::kProportional, title, name,
                          applied ? pick(grey(0xff), grey(0x00)) : pick(grey(0xf0), grey(0x1a)));
  if (layered) {
    const float end = name_x + paint::text_width(cards::kProportional, title, name);
    badge(list, ImVec2(end + metric(&Metrics::presets_name_badge_gap) + metric(&Metrics::presets_mark) / 2.0f,
                       name_mid));
  }
  const float detail = font(&Fonts::presets_detail);
  elided_line(list, ImVec2(name_x, row.GetCenter().y + metric(&Metrics::presets_detail_base) + detail / 2.0f),
              cards::kProportional, detail, preset_summary(entry.preset), limit - name_x,
              pick(grey(0x8a), grey(0x5c)));
  preset_clicks(r, entry, row, state, slot, under_pointer);
}

// `picture` is the thumbnail alone. The caption with dot, name and badge hangs below it, so the
// caller has to leave `presets_caption_h` free under each picture.
void tile(ImDrawList* list, const ImRect& picture, const PresetEntry& entry, const PresetsPanelInputs& in,
          std::optional<PresetAction>& slot, std::optional<std::string>& under_pointer) {
  PresetsPanelState& state = in.state;
  const float caption_h = metric(&Metrics::presets_caption_h);
  // One hit area covers picture and caption, so hovering or clicking the name acts on the tile as
  // well, though the outline is drawn round the picture only.
  const ImRect whole(picture.Min, ImVec2(picture.Max.x, picture.Max.y + caption_h));
  const bool applied = state.applied == entry.stem;
  const bool renaming = state.renaming && state.renaming->key == entry.stem;
  ui::Response r;
  if (!renaming && !popup_open(state))
    r = ui::interact(id_for("preset-tile", entry.stem), whole, ui::kClickDrag);
  paint_preset_thumbnail(list, picture, in.thumbs, entry.stem);
  const paint::Corners corners = paint::Corners::all(metric(&Metrics::row_r));
  if (applied) {
    paint::stroke_rect(list, picture, corners, pick(grey(0xf0), grey(0x1a)), 2.0f, paint::Stroke::Outside);
    const float tick = metric(&Metrics::presets_tick), inset = metric(&Metrics::presets_tick_inset);
    const ImRect box(picture.Max.x - inset - tick, picture.Min.y + inset, picture.Max.x - inset,
                     picture.Min.y + inset + tick);
    paint::fill_circle(list, box.GetCenter(), tick / 2.0f, pick(grey(0xf0), grey(0x1a)));
    ImRect glyph_box = box;
    // A negative expansion shrinks the box by 5 on each side, so a tick disc 20 across carries a
    // glyph of 10.
    glyph_box.Expand(-5.0f);
    paint_icon(list, glyph_box, "check", pick(grey(0x17), grey(0xff)));
  } else if (r.hovered) {
    paint::stroke_rect(list, picture, corners, pick(grey(0x3d), grey(0xdc)), 2.0f, paint::Stroke::Outside);
  }
  const float dot = metric(&Metrics::presets_caption_dot), mid = picture.Max.y + caption_h / 2.0f;
  paint::fill_circle(list, ImVec2(picture.Min.x + dot / 2.0f + 1.0f, mid), dot / 2.0f,
                     preset_colour(entry.preset.colour));
  const float name_x = picture.Min.x + dot + metric(&Metrics::presets_caption_dot_gap);
  const float note = font(&Fonts::note);
  if (renaming) {
    // The field takes the caption's room to the right of the dot, and the thumbnail above stays
    // visible during the rename. As in the list, only a finished rename writes `slot`.
    if (auto renamed =
            rename_preset_inline(ImRect(name_x, picture.Max.y, picture.Max.x, whole.Max.y), state, note))
      slot = std::move(renamed);
    return;
  }
  const bool layered = entry.preset.mode == PresetMode::Layered;
  const float badge_room =
      layered ? metric(&Metrics::presets_name_badge_gap) + metric(&Metrics::presets_mark) : 0.0f;
  const std::string name =
      cards::elide_to_width(entry.preset.name, note, picture.Max.x - badge_room - name_x);
  paint::text_left_middle(list, ImVec2(name_x, mid), cards::kProportional, note, name,
                          pick(grey(0xf0), grey(0x1a)));
  if (layered) {
    const float end = name_x + paint::text_width(cards::kProportional, note, name);
    badge(list, ImVec2(end + metric(&Metrics::presets_name_badge_gap) + metric(&Metrics::presets_mark) / 2.0f,
                       mid));
  }
  const bool secondary = r.secondary_clicked;
  // `preset_clicks` reads the anchor only on a secondary click, and then it is the whole tile.
  // Otherwise the stored anchor is passed along unchanged. A tile thus sets the menu's place once,
  // at the click, where a list row renews it on each frame.
  preset_clicks(r, entry, secondary ? whole : state.menu_anchor, state, slot, under_pointer);
}

// A disabled button still takes part in interaction, but its click is dropped at the return, and
// fill and ink are scaled down alike. The label doubles as the id key, so buttons drawn together
// need different labels. A primary button keeps the accent fill when hovered.
bool editor_button(ImDrawList* list, const ImRect& rect, std::string_view label, bool primary, bool enabled) {
  const ui::Response r = ui::interact(id_for("preset-btn", label), rect, ui::kClick | ui::kFocus);
  Colour fill = primary ? widgets::accent_colour()
                        : (r.hovered ? pick(grey(0x4d), grey(0xff)) : pick(grey(0x30), grey(0xe4)));
  Colour ink = primary ? grey(0x1a) : pick(grey(0xf0), grey(0x1a));
  if (!enabled) {
    fill = paint::scaled(fill, 0.42f);
    ink = paint::scaled(ink, 0.42f);
  }
  paint::fill_rect(list, rect, paint::Corners::all(cards::corner_radius(rect.GetHeight() / 2.0f)), fill);
  const float size = font(&Fonts::label);
  const float w = paint::text_width(cards::kMedium, size, label);
  paint::text_left_middle(list, ImVec2(rect.GetCenter().x - w / 2.0f, rect.GetCenter().y), cards::kMedium,
                          size, label, ink);
  return enabled && r.clicked;
}

// Lays out name, colour, mode, mode note and chips from top to bottom and writes the user's
// changes straight into `draft`. The caller sizes the scroll area with `form_height`, so a change
// to the steps of `y` here needs the same change there; otherwise the scroll range no longer
// matches what is drawn.
void show_preset_form(ImDrawList* list, const ImRect& rect, PresetDraft& draft) {
  const float x0 = rect.Min.x, x1 = rect.Max.x, w = rect.GetWidth();
  const float row_pad = metric(&Metrics::row_pad), row_gap = metric(&Metrics::row_gap);
  const paint::Corners row_corners = paint::Corners::all(cards::corner_radius(metric(&Metrics::row_r)));
  const Colour row_fill = pick(grey(0x26), grey(0xf0)), label_ink = pick(grey(0xd4), grey(0x1a));
  float y = rect.Min.y;

  const float field_h = metric(&Metrics::presets_field_h);
  paint::fill_rect(list, ImRect(x0, y, x1, y + field_h), row_corners, row_fill);
  cards::text_field("##preset-name", ImRect(x0 + row_pad, y, x1 - row_pad, y + field_h), draft.name,
                    font(&Fonts::value), pick(grey(0xf0), grey(0x1a)), false);
  y += field_h + row_gap;

  const float colour_h = metric(&Metrics::presets_colour_h);
  const ImRect colour_row(x0, y, x1, y + colour_h);
  paint::fill_rect(list, colour_row, row_corners, row_fill);
  paint::text_left_middle(list, ImVec2(x0 + row_pad, colour_row.GetCenter().y), cards::kProportional,
                          font(&Fonts::label), "Colour", label_ink);
  const float d = metric(&Metrics::presets_editor_dot), dot_gap = metric(&Metrics::presets_editor_dot_gap);
  // Puts the centre of the last dot `row_r` away from the row's right edge. With `row_r` 14 and
  // dots of 20 the inset is 4, and the centre lies 4 + 10 = 14 from the edge.
  const float dot_inset = metric(&Metrics::row_r) - d / 2.0f;
  // The strip is reckoned from the right as five dots and four gaps, so these factors go with a
  // palette of five colours. Dots of 20 with gaps of 8 need 132, and dot `i` starts 28 times `i`
  // after `first`.
  const float first = x1 - dot_inset - (5.0f * d + 4.0f * dot_gap);
  for (std::uint8_t i = 0; i < PRESET_PALETTE.size(); ++i) {
    const float left = first + float(i) * (d + dot_gap);
    const ImRect box(left, colour_row.GetCenter().y - d / 2.0f, left + d,
                     colour_row.GetCenter().y + d / 2.0f);
    const ui::Response r =
        ui::interact(ui::id_of(ui::id_of("preset-swatch"), "", int(left)), box, ui::kClick | ui::kFocus);
    const bool selected = draft.colour == PresetColour::palette(i);
    // The chosen colour is a ring 2 thick with a smaller disc inside. For a dot of 20 the ring
    // covers radii 8 to 10 and the disc ends at 6, which leaves a gap of 2. A draft colour equal
    // to no palette entry leaves every dot without a ring.
    if (selected) {
      paint::stroke_rect(list, box, paint::Corners::all(d / 2.0f), PRESET_PALETTE[i], 2.0f,
                         paint::Stroke::Inside);
      paint::fill_circle(list, box.GetCenter(), d / 2.0f - 4.0f, PRESET_PALETTE[i]);
    } else {
      paint::fill_circle(list, box.GetCenter(), r.hovered ? d / 2.0f : d / 2.0f - 1.0f, PRESET_PALETTE[i]);
    }
    // Applied after this dot is painted, so its ring appears on the next frame.
    if (r.clicked) draft.colour = PresetColour::palette(i);
  }
  y += colour_h + row_gap;

  const float mode_h = metric(&Metrics::presets_mode_h), inset = metric(&Metrics::group_inset);
  const ImRect mode_row(x0, y, x1, y + mode_h);
  paint::fill_rect(list, mode_row, row_corners, row_fill);
  paint::text_left_middle(list, ImVec2(x0 + row_pad, mode_row.GetCenter().y), cards::kProportional,
                          font(&Fonts::label), "Applies", label_ink);
  // `presets_group_w` is measured from the row's right edge and includes the inset there, so the
  // group itself is narrower by `inset`.
  const ImRect group(x1 - metric(&Metrics::presets_group_w), y + inset, x1 - inset, y + mode_h - inset);
  paint::fill_rect(list, group, paint::Corners::all(cards::corner_radius(group.GetHeight() / 2.0f)),
                   pick(grey(0x17), grey(0xe4)));
  constexpr std::array<std::string_view, 2> kModes = {"Partial", "Whole look"};
  for (std::size_t i = 0; i < kModes.size(); ++i) {
    const float half = group.GetWidth() / 2.0f;
    ImRect cell(group.Min.x + float(i) * half, group.Min.y, group.Min.x + float(i + 1) * half, group.Max.y);
    const ui::Response r = ui::interact(id_for("preset-mode", kModes[i]), cell, ui::kClick | ui::kFocus);
    // The second cell is on for `WholeLook` and the first for anything else, so exactly one of the
    // two is lit.
    const bool on = (draft.mode == PresetMode::WholeLook) == (i == 1);
    // Shrunk only after the interaction, so the hit areas of the two halves meet without a dead
    // strip while the painted pill keeps a margin of 2.
    cell.Expand(-2.0f);
    if (on)
      paint::fill_rect(list, cell, paint::Corners::all(cards::corner_radius(cell.GetHeight() / 2.0f)),
                       pick(grey(0x4d), grey(0xff)));
    const float size = font(&Fonts::chip);
    const float tw = paint::text_width(cards::kProportional, size, kModes[i]);
    paint::text_left_middle(list, ImVec2(cell.GetCenter().x - tw / 2.0f, cell.GetCenter().y),
                            cards::kProportional, size, kModes[i],
                            on ? pick(grey(0xf0), grey(0x1a)) : pick(grey(0x8a), grey(0x5c)));
    // The note and its height below read `draft.mode` after this point, so they follow a click
    // within the same frame.
    if (r.clicked) draft.mode = i == 1 ? PresetMode::WholeLook : PresetMode::Layered;
  }
  const float note_pad = metric(&Metrics::presets_note_pad);
  ImGui::PushFont(paint::family(cards::kProportional));
  // The last argument is the wrap width, which lets the note run over several lines. The text is
  // passed as a begin and an end pointer taken from separate `mode_note` calls, so that function
  // has to return a view of the same lasting text each time.
  list->AddText(paint::family(cards::kProportional), font(&Fonts::note),
                ImVec2(x0 + row_pad, mode_row.Max.y + note_pad), paint::ink(pick(grey(0x8a), grey(0x5c))),
                mode_note(draft.mode).data(), mode_note(draft.mode).data() + mode_note(draft.mode).size(),
                w - 2.0f * row_pad);
  ImGui::PopFont();
  // `y` starts afresh from the bottom of the mode row, since the note's height depends on the mode
  // and on how the text wraps at this width.
  y = mode_row.Max.y + mode_note_height(draft.mode, w) + row_gap;

  const float well_pad = metric(&Metrics::presets_well_pad),
              caption_h = metric(&Metrics::presets_editor_caption_h);
  const float chip_h = metric(&Metrics::presets_chip_h), chip_gap = metric(&Metrics::presets_chip_gap);
  // Chips are broken into rows at the well's inner width. The drawing loop places them with
  // `chip_width`, so the break must reckon with the same widths and gaps for a row to stay inside
  // the well.
  const auto rows = rows_of_chips(draft.candidates, w - 2.0f * well_pad);
  // At least one row is counted, so an empty draft still has room for its message. With chips of
  // 28 and gaps of 6, three rows take 3 * 28 + 2 * 6 = 96, and no rows take 28.
  const float n = float(std::max<std::size_t>(rows.size(), 1));
  const ImRect well(x0, y, x1, y + 2.0f * well_pad + caption_h + n * chip_h + (n - 1.0f) * chip_gap);
  paint::fill_rect(list, well, row_corners, pick(grey(0x1f), grey(0xf5)));
  const float cap_mid = y + well_pad + caption_h / 2.0f;
  paint::text_left_middle(list, ImVec2(x0 + well_pad + 4.0f, cap_mid), cards::kProportional,
                          font(&Fonts::caption), "Includes", pick(grey(0x8a), grey(0x5c)));
  const std::string count = includes_count(draft);
  paint::text_left_middle(
      list,
      ImVec2(x1 - well_pad - 4.0f - paint::text_width(cards::kProportional, font(&Fonts::chip), count),
             cap_mid),
      cards::kProportional, font(&Fonts::chip), count, pick(grey(0x6e), grey(0x5c)));
  float cy = y + well_pad + caption_h;
  if (draft.candidates.empty()) {
    constexpr std::string_view kDefaults = "This frame is at its defaults";
    const float tw = paint::text_width(cards::kProportional, font(&Fonts::note), kDefaults);
    paint::text_left_middle(list, ImVec2((x0 + x1) / 2.0f - tw / 2.0f, cy + chip_h / 2.0f),
                            cards::kProportional, font(&Fonts::note), kDefaults,
                            pick(grey(0x8a), grey(0x5c)));
    return;
  }
  // A click is remembered and applied after both loops, so the set of modules does not change
  // under the loop and all chips of a frame are painted from the same set.
  std::optional<ModuleId> clicked;
  const float chip_pad = metric(&Metrics::presets_chip_pad), glyph = metric(&Metrics::presets_chip_glyph);
  for (const auto& row : rows) {
    float cx = x0 + well_pad;
    for (ModuleId id : row) {
      const float cw = chip_width(id);
      const ImRect chip(cx, cy, cx + cw, cy + chip_h);
      const bool ticked = draft.modules.contains(id);
      const ui::Response r =
          ui::interact(ui::id_of(ui::id_of("preset-chip"), "", int(id)), chip, ui::kClick | ui::kFocus);
      paint::fill_rect(list, chip, paint::Corners::all(cards::corner_radius(chip_h / 2.0f)),
                       ticked ? pick(grey(0x30), grey(0xe4)) : pick(grey(0x26), grey(0xf0)));
      const Colour ink = ticked ? pick(grey(0xf0), grey(0x1a)) : pick(grey(0x8a), grey(0x5c));
      paint::text_left_middle(list, ImVec2(chip.Min.x + chip_pad, chip.GetCenter().y), cards::kProportional,
                              font(&Fonts::chip), module_short_title(id), ink);
      paint_icon(list, cards::square(ImVec2(chip.Max.x - chip_pad - glyph / 2.0f, chip.GetCenter().y), glyph),
                 ticked ? "x" : "plus", ink);
      if (r.clicked) clicked = id;
      cx += cw + chip_gap;
    }
    cy += chip_h + chip_gap;
  }
  if (clicked) toggle_module(draft, *clicked);
}

// The reset button's small pin menu: 1 chosen, 0 closed, 2 still open.
int pin_menu(const ImRect& anchor, bool pinned) {
  const float row_h = metric(&Metrics::presets_row), pad = metric(&Metrics::presets_pad_y);
  // The caption strip is the font size with the padding above and below; the row follows it, and
  // then one more padding. A caption of 11, a padding of 6 and a row of 30 give a strip of 23 and
  // a card 59 high.
  const float cap = font(&Fonts::caption) + 2.0f * pad;
  const ImVec2 size(metric(&Metrics::presets_width), cap + row_h + pad);
  // The card is fitted into the whole display rather than the panel, starting 4 below the button,
  // so it may reach beyond the panel's edges.
  const ImRect area(ImVec2(0, 0), ImGui::GetIO().DisplaySize);
  const ImVec2 at = cards::fit_card(ImVec2(anchor.Min.x, anchor.Max.y + 4.0f), size, area);
  const ImRect card(at, ImVec2(at.x + size.x, at.y + size.y));
  ImDrawList* list = cards::begin_floating_card("preset-pin-menu", card, metric(&Metrics::presets_radius));
  const float pad_x = metric(&Metrics::presets_pad_x);
  paint::text_left_middle(
      list, ImVec2(card.Min.x + pad_x + metric(&Metrics::presets_row_pad), card.Min.y + cap / 2.0f),
      cards::kMedium, font(&Fonts::caption), "RESET ALL", pick(grey(0x8a), grey(0x5c)));
  const cards::MenuRowSizes sizes{metric(&Metrics::presets_row_r),
                                  preset_menu_row_r_foot(),
                                  metric(&Metrics::presets_row_pad),
                                  metric(&Metrics::presets_glyph),
                                  metric(&Metrics::presets_menu_row_gap),
                                  font(&Fonts::presets_label),
                                  font(&Fonts::presets_hint)};
  const std::string_view label = pinned ? "Unpin from title bar" : "Pin to title bar";
  const ImRect row(card.Min.x + pad_x, card.Min.y + cap, card.Max.x - pad_x, card.Min.y + cap + row_h);
  const bool chosen =
      cards::menu_row(list, ui::id_of(ui::id_of("preset-pin"), label), row,
                      cards::MenuRow{"push-pin", label, {}, false, false, false}, sizes, true);
  cards::end_floating_card();
  if (chosen) return 1;
  // The button counts as inside, so a press on it does not close the menu from here;
  // `presets_head` handles that button and closes the menu itself on a reset.
  if (cards::pressed_outside({card, anchor})) return 0;
  return 2;
}

}  // namespace

// The radius is that of the rows plus the padding round them, so the card's corners run parallel
// to those of a row set into them: 14 and 8 give 22. The light theme sets the card off with a
// shadow and an outer line, the dark theme with a faint line inside the edge.
void paint_presets_card(const ImRect& rect) {
  ImDrawList* list = ImGui::GetWindowDrawList();
  const float radius = cards::corner_radius(metric(&Metrics::row_r) + metric(&Metrics::card_pad));
  const paint::Corners corners = paint::Corners::all(radius);
  const bool light = widgets::light_theme();
  if (light) paint::drop_shadow(list, rect, 1.0f, 3.0f, black_alpha(13));
  paint::fill_rect(list, rect, corners, pick(grey(0x17), grey(0xff)));
  if (light)
    paint::stroke_rect(list, rect, corners, black_alpha(13), 1.0f, paint::Stroke::Outside);
  else
    paint::stroke_rect(list, rect, corners, white_alpha(6), 1.0f, paint::Stroke::Inside);
}

// Draws the entries in `matching` as a list or as a grid of two columns. Only the left, top and
// width of `area` count: the height comes from `preset_list_height`, so callers may pass a
// rectangle without any. The row steps below have to add up to that height.
void preset_rows(const ImRect& area, std::span<const PresetEntry> matching, const PresetsPanelInputs& in,
                 std::optional<PresetAction>& slot) {
  ImDrawList* list = ImGui::GetWindowDrawList();
  const float width = area.GetWidth();
  const float height = preset_list_height(matching.size(), in.view, width);
  if (matching.empty()) {
    const std::string_view message = empty_message(in.state.search_text);
    const float size = font(&Fonts::note);
    const float w = paint::text_width(cards::kProportional, size, message);
    paint::text_left_middle(list, ImVec2(area.GetCenter().x - w / 2.0f, area.Min.y + height / 2.0f),
                            cards::kProportional, size, message, pick(grey(0x8a), grey(0x5c)));
    // Drawing by absolute position does not move ImGui's cursor, so the dummy item claims the
    // space and gives the scrolling child its content height.
    ImGui::Dummy(ImVec2(width, height));
    return;
  }
  std::optional<std::string> under_pointer;
  if (in.view == PresetView::List) {
    const float row_h = metric(&Metrics::presets_row_h), gap = metric(&Metrics::presets_row_gap);
    for (std::size_t i = 0; i < matching.size(); ++i) {
      const float top = area.Min.y + float(i) * (row_h + gap);
      list_row(list, ImRect(area.Min.x, top, area.Max.x, top + row_h), matching[i], in, slot, under_pointer);
    }
  } else {
    const float gap = metric(&Metrics::presets_grid_gap), caption_h = metric(&Metrics::presets_caption_h);
    // Two tiles and one gap fill the width, and pictures are in the proportion 3 to 2. A width of
    // 300 with a gap of 12 gives tiles 144 wide and 96 high. Entry 5 goes to column 5 % 2 = 1 and
    // row 5 / 2 = 2, both counted from zero.
    const float t = (width - gap) / 2.0f, p = t * 2.0f / 3.0f;
    for (std::size_t i = 0; i < matching.size(); ++i) {
      const float left = area.Min.x + float(i % 2) * (t + gap);
      const float top = area.Min.y + float(i / 2) * (p + caption_h + gap);
      tile(list, ImRect(left, top, left + t, top + p), matching[i], in, slot, under_pointer);
    }
  }
  ImGui::SetCursorScreenPos(area.Min);
  ImGui::Dummy(ImVec2(width, height));
  // Runs after all entries, because only then is it known which preset, if any, lies under the
  // pointer and whether a click has already filled `slot`.
  preview_step(in.state, under_pointer, slot);
}

// Shows title, origin and form for the draft, with the two buttons fixed at the bottom edge so
// that they stay in reach while the form scrolls. SAVE returns an action and leaves the draft as
// it is, so the editor remains until the draft is cleared. Cancel clears the draft on the spot and
// returns no action.
std::optional<PresetAction> show_preset_editor(const ImRect& rect, PresetsPanelState& state) {
  if (!state.draft) return std::nullopt;
  ImDrawList* list = ImGui::GetWindowDrawList();
  const float card_pad = metric(&Metrics::card_pad), row_gap = metric(&Metrics::row_gap);
  const float x0 = rect.Min.x + card_pad, x1 = rect.Max.x - card_pad;
  float y = rect.Min.y + metric(&Metrics::presets_top_pad);
  const float title = font(&Fonts::title);
  paint::text(list, ImVec2(x0 + 4.0f, y), cards::kMedium, title, editor_title(state.editing.has_value()),
              pick(grey(0xf0), grey(0x1a)));
  y += metric(&Metrics::presets_title_h);
  paint::text(list, ImVec2(x0 + 4.0f, y), cards::kProportional, font(&Fonts::note),
              fmt::format("from {}", state.draft->from), pick(grey(0x8a), grey(0x5c)));
  const float form_top = y + metric(&Metrics::presets_from_h) + row_gap;
  const float btn_h = metric(&Metrics::presets_btn_h);
  const float foot_top = rect.Max.y - btn_h - foot_inset();
  const float form_bottom = foot_top - row_gap;
  // On a panel too short for any form the child is left out altogether, and the buttons are still
  // drawn.
  if (form_bottom > form_top) {
    ImGui::SetCursorScreenPos(ImVec2(x0, form_top));
    const float w = begin_scroll_child("presets-editor", ImVec2(x1 - x0, form_bottom - form_top),
                                       form_height(*state.draft, x1 - x0));
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    // Measured a second time, at the width that is really left: with a scroll bar the note and the
    // chips have less room and may wrap into more lines than at full width.
    const float h = form_height(*state.draft, w);
    // The child is a window of its own, so its draw list is fetched here instead of using `list`;
    // only that one clips the form to the scrolling area.
    show_preset_form(ImGui::GetWindowDrawList(), ImRect(origin.x, origin.y, origin.x + w, origin.y + h),
                     *state.draft);
    ImGui::SetCursorScreenPos(origin);
    ImGui::Dummy(ImVec2(w, h));
    ImGui::EndChild();
  }
  std::optional<PresetAction> action;
  const float left = rect.Min.x + foot_inset();
  // Asked after the form has run, so a name typed or a chip ticked in this frame already counts.
  if (editor_button(list, ImRect(left, foot_top, left + 84.0f, foot_top + btn_h), "SAVE", true,
                    save_enabled(*state.draft)))
    action = SaveEditor{};
  const float cancel = left + 84.0f + row_gap;
  if (editor_button(list, ImRect(cancel, foot_top, cancel + 84.0f, foot_top + btn_h), "Cancel", false,
                    true)) {
    // Both go together: `editing` tells the title whether an existing preset is being edited, and
    // a leftover value would carry over to the next draft.
    state.draft.reset();
    state.editing.reset();
  }
  return action;
}

namespace {

// The panel's head row: the title, the count of presets and the search, view and
// reset buttons (a right click on reset opens its pin menu). Returns a reset when
// asked for; `popup` mutes the buttons while a menu is open.
std::optional<PresetAction> presets_head(ImDrawList* list, const ImRect& content,
                                         const PresetsPanelInputs& in, std::size_t total_count, bool popup,
                                         ImRect& search_rect) {
  PresetsPanelState& state = in.state;
  const float card_pad = metric(&Metrics::card_pad);
  const float head_h = metric(&Metrics::presets_head_h), glyph = metric(&Metrics::presets_head_glyph);
  const float head_mid = content.Min.y + head_h / 2.0f;
  const float icon_left = content.Min.x + card_pad - 2.0f;
  paint_icon(list, ImRect(icon_left, head_mid - glyph / 2.0f, icon_left + glyph, head_mid + glyph / 2.0f),
             "bookmarks", pick(grey(0xd4), grey(0x1a)));
  paint::text_left_middle(list, ImVec2(icon_left + glyph + metric(&Metrics::presets_row_item_gap), head_mid),
                          cards::kMedium, font(&Fonts::presets_title), "Presets",
                          pick(grey(0xf0), grey(0x1a)));
  const float btn = metric(&Metrics::presets_head_btn), query_gap = metric(&Metrics::presets_query_gap);
  const float right = content.Max.x - metric(&Metrics::presets_head_pad_r);
  // Slots count from the right edge. With `right` at 400, buttons of 28 and gaps of 4, the centres
  // lie at 386, 354 and 322 for the slots 0, 1 and 2.
  const auto button_at = [&](int slot) {
    return cards::square(ImVec2(right - float(slot) * (btn + query_gap) - btn / 2.0f, head_mid), btn);
  };
  std::optional<PresetAction> action;
  const ImRect reset_rect = button_at(0), view_rect = button_at(1);
  search_rect = button_at(2);
  if (head_button(list, search_rect, "magnifying-glass", state.search_open, popup)) {
    // Opening asks for the focus, which the search row takes up later in the same frame. Closing
    // clears the text, since the list is filtered by `search_text` even while the field is hidden.
    state.search_open = !state.search_open;
    if (state.search_open)
      state.focus_query = true;
    else
      state.search_text.clear();
  }
  if (head_button(list, view_rect, "image", in.view == PresetView::Thumbs, popup))
    in.view = in.view == PresetView::Thumbs ? PresetView::List : PresetView::Thumbs;
  // The open pin menu's anchor is renewed on each frame, so the menu stays under the button when
  // the panel moves or is resized.
  if (state.bar_menu_open) state.bar_menu_at = reset_rect;
  // Muted only by an open preset menu and not by `popup`, so the button still answers while its
  // own pin menu is open; a reset then closes that menu.
  if (head_button(list, reset_rect, "arrow-counter-clockwise", false, state.menu_target.has_value())) {
    action = ResetAll{};
    state.bar_menu_open = false;
  } else if (ImGui::IsMouseClicked(ImGuiMouseButton_Right) && reset_rect.Contains(ImGui::GetIO().MousePos) &&
             ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem)) {
    // `head_button` reports primary clicks only, so the right press is read from ImGui directly,
    // with a check that it falls on the button and that this window is the hovered one. Clearing
    // the target keeps the preset menu from being open at the same time.
    state.menu_target.reset();
    state.bar_menu_open = true;
    state.bar_menu_at = reset_rect;
    cards::press_opens_menu();
  }
  const std::string total = std::to_string(total_count);
  const float count_size = font(&Fonts::presets_count);
  paint::text_left_middle(
      list,
      ImVec2(search_rect.Min.x - query_gap - paint::text_width(cards::kProportional, count_size, total),
             head_mid),
      cards::kProportional, count_size, total, pick(grey(0xa3), grey(0x4a)));
  return action;
}

// The search row at `y`: the query field and the count of matches. Returns the height
// it takes with the gap below it.
float presets_search_row(ImDrawList* list, const ImRect& content, float y, PresetsPanelState& state,
                         std::size_t matching, std::size_t total) {
  const float glyph = metric(&Metrics::presets_head_glyph), query_gap = metric(&Metrics::presets_query_gap);
  const float count_size = font(&Fonts::presets_count);
  const float query_h = metric(&Metrics::presets_query_h), query_pad = metric(&Metrics::presets_query_pad);
  const ImRect row(content.Min.x, y, content.Max.x, y + query_h);
  paint::fill_rect(list, row, paint::Corners::all(cards::corner_radius(metric(&Metrics::row_r))),
                   pick(grey(0x13), grey(0xf8)));
  const float icon_x = content.Min.x + query_pad + 7.0f;
  paint_icon(list, cards::square(ImVec2(icon_x, row.GetCenter().y), glyph), "magnifying-glass",
             pick(grey(0x8a), grey(0x5c)));
  // Taken and cleared in one go, so the field asks for the focus only on the frame after which it
  // was requested and can lose it later.
  const bool focus = state.focus_query;
  state.focus_query = false;
  // The field ends 46 short of the right padding to leave room for the count of matches. The
  // caller filters before this row runs, so typed text changes the list and the count on the next
  // frame.
  const cards::FieldState field = cards::text_field(
      "##preset-query",
      ImRect(icon_x + glyph / 2.0f + query_gap, y, content.Max.x - query_pad - 46.0f, y + query_h),
      state.search_text, font(&Fonts::presets_query), pick(grey(0xf0), grey(0x1a)), focus);
  if (field.escape) {
    // Escape leaves the same state as closing the search with its button. The row still reports
    // its height for this frame, and the list moves up on the next.
    state.search_open = false;
    state.search_text.clear();
  }
  const std::string counted = match_count_text(matching, total);
  paint::text_left_middle(
      list,
      ImVec2(content.Max.x - query_pad - paint::text_width(cards::kProportional, count_size, counted),
             row.GetCenter().y),
      cards::kProportional, count_size, counted, pick(grey(0x8a), grey(0x5c)));
  return query_h + metric(&Metrics::row_gap);
}

// The line of trouble above the foot's well, when there is any. Returns the bottom of
// the room left for the list.
float presets_trouble_line(ImDrawList* list, const ImRect& content, float bottom,
                           const PresetsPanelInputs& in) {
  // With no trouble `bottom` comes back unchanged. Otherwise the line sits right above it: a
  // bottom of 500, a line of 20 and a gap of 6 put the text's middle at 490 and return 474.
  if (const auto trouble = trouble_text(in.state, in.store.error())) {
    const float line = metric(&Metrics::presets_trouble_h);
    paint::text_left_middle(list, ImVec2(content.Min.x + metric(&Metrics::card_pad), bottom - line / 2.0f),
                            cards::kProportional, font(&Fonts::note), *trouble,
                            pick(paint::argb(255, 0xe0, 0x60, 0x60), paint::argb(255, 0xc4, 0x3d, 0x3d)));
    bottom -= line + metric(&Metrics::row_gap);
  }
  return bottom;
}

// The matching presets' rows in a scrolling child from `top` to `bottom`.
std::optional<PresetAction> presets_list(const ImRect& content, float top, float bottom,
                                         std::span<const std::size_t> matching_at,
                                         std::span<const PresetEntry> presets, const PresetsPanelInputs& in) {
  // `preset_rows` wants its entries in one contiguous span, while the matches come as indices into
  // `presets`, so the entries are copied together in the order of the indices.
  std::vector<PresetEntry> matching;
  matching.reserve(matching_at.size());
  for (std::size_t i : matching_at) matching.push_back(presets[i]);
  ImGui::SetCursorScreenPos(ImVec2(content.Min.x, top));
  const float w = begin_scroll_child("presets-list", ImVec2(content.GetWidth(), bottom - top),
                                     preset_list_height(matching.size(), in.view, content.GetWidth()));
  // Read inside the child, so the origin already includes the scroll offset, and rows placed from
  // it move as the user scrolls.
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  std::optional<PresetAction> rows;
  // A rectangle of no height is enough, since `preset_rows` works out its own height at this
  // narrower width.
  preset_rows(ImRect(origin.x, origin.y, origin.x + w, origin.y), matching, in, rows);
  ImGui::EndChild();
  return rows;
}

// The foot's well: "New from this frame" (while a picture is open) and the import
// button, both muted while a menu is open.
std::optional<PresetAction> presets_foot(ImDrawList* list, const ImRect& well, const PresetsPanelInputs& in,
                                         bool popup) {
  const float glyph = metric(&Metrics::presets_head_glyph);
  const float foot_btn_h = metric(&Metrics::presets_foot_btn_h),
              foot_pad = metric(&Metrics::presets_foot_pad);
  paint::fill_rect(list, well, paint::Corners::all(cards::corner_radius(metric(&Metrics::row_r))),
                   pick(grey(0x13), grey(0xf8)));
  const ImRect inner(well.Min.x + foot_pad, well.Min.y + foot_pad, well.Max.x - foot_pad,
                     well.Max.y - foot_pad);
  const paint::Corners small = paint::Corners::all(cards::corner_radius(metric(&Metrics::row_r) - 6.0f));
  constexpr std::string_view kNew = "New from this frame";
  const float btn_pad = metric(&Metrics::presets_foot_btn_pad);
  // The button is as wide as its content, but no wider than the import button and the gap allow. A
  // text of 120, paddings of 12 and a glyph of 16 ask for 167; an inner width of 180 with a button
  // of 32 and a gap of 6 leaves 142, and that is used.
  const float new_w =
      std::min(paint::text_width(cards::kProportional, 13.0f, kNew) + 2.0f * btn_pad + glyph + 7.0f,
               inner.GetWidth() - foot_btn_h - metric(&Metrics::presets_foot_gap));
  // On a very narrow panel the remaining width can fall below zero; the floor keeps the rectangle
  // from turning inside out.
  const ImRect new_rect(inner.Min.x, inner.Min.y, inner.Min.x + std::max(new_w, 0.0f),
                        inner.Min.y + foot_btn_h);
  const bool new_enabled = !in.picture_name.empty() && !popup;
  ui::Response nr;
  if (new_enabled) nr = ui::interact(id_for("preset-pill", kNew), new_rect, ui::kClick | ui::kFocus);
  paint::fill_rect(list, new_rect, small,
                   nr.hovered ? pick(grey(0x4d), grey(0xff)) : pick(grey(0x30), grey(0xe4)));
  const Colour new_ink =
      new_enabled ? pick(grey(0xf0), grey(0x1a)) : paint::scaled(pick(grey(0xf0), grey(0x1a)), 0.38f);
  const float new_icon = new_rect.Min.x + btn_pad + glyph / 2.0f;
  paint_icon(list, cards::square(ImVec2(new_icon, new_rect.GetCenter().y), glyph), "plus", new_ink);
  {
    // The label is not shortened with an ellipsis, so it is clipped at the button's edge when the
    // width was capped above.
    paint::ClipScope clip(list, new_rect);
    paint::text_left_middle(list, ImVec2(new_icon + glyph / 2.0f + 7.0f, new_rect.GetCenter().y),
                            cards::kProportional, 13.0f, kNew, new_ink);
  }
  const ImRect import_rect(inner.Max.x - foot_btn_h, inner.Min.y, inner.Max.x, inner.Min.y + foot_btn_h);
  ui::Response ir;
  if (!popup) ir = ui::interact(id_for("preset-icon", "export"), import_rect, ui::kClick | ui::kFocus);
  paint::fill_rect(list, import_rect, small,
                   ir.hovered ? pick(grey(0x4d), grey(0xff)) : pick(grey(0x30), grey(0xe4)));
  paint_icon(list, cards::square(import_rect.GetCenter(), 15.0f), "export", pick(grey(0xa3), grey(0x4a)));
  if (ir.clicked) return Import{};
  if (nr.clicked) return NewFromFrame{};
  return std::nullopt;
}

}  // namespace

// Several parts may yield an action in one frame, and a later one replaces an earlier one: the
// rows win over the head, and the foot wins over both. Rows and foot overwrite `action` only when
// they have something to report.
std::optional<PresetAction> show_presets_panel(const ImRect& rect, const PresetsPanelInputs& in) {
  PresetsPanelState& state = in.state;
  if (state.draft) return show_preset_editor(rect, state);
  ImDrawList* list = ImGui::GetWindowDrawList();
  const float card_pad = metric(&Metrics::card_pad), row_gap = metric(&Metrics::row_gap);
  const ImRect content(rect.Min.x + card_pad, rect.Min.y + card_pad, rect.Max.x - card_pad, rect.Max.y);
  const auto& presets = in.store.presets();
  // Taken once before the head runs, so head and foot go by the state at the start of the frame.
  // Rows and tiles ask `popup_open` again and so already see a menu opened by the head in this
  // frame.
  const bool popup = popup_open(state);

  ImRect search_rect;
  std::optional<PresetAction> action = presets_head(list, content, in, presets.size(), popup, search_rect);
  float y = content.Min.y + metric(&Metrics::presets_head_h) + row_gap;

  // These are positions in `presets` and hold only for this frame's list, so they are worked out
  // anew on each call rather than kept in the state.
  const std::vector<std::size_t> matching_at = matching_presets(presets, state.search_text);
  // A preset renamed in place that has left the store takes its row and field with it:
  // the rename ends as typed, and the store's answer says why nothing changed.
  if (state.renaming && !find_preset(presets, state.renaming->key)) action = rename_step(state, false, true);
  if (state.search_open) y += presets_search_row(list, content, y, state, matching_at.size(), presets.size());

  const float foot_btn_h = metric(&Metrics::presets_foot_btn_h),
              foot_pad = metric(&Metrics::presets_foot_pad);
  // Measured upwards from the panel's bottom edge. A bottom of 600, a card padding of 8, buttons
  // of 32 and a foot padding of 6 put the well between 548 and 592, and the trouble line and the
  // list end above it.
  const ImRect well(content.Min.x, rect.Max.y - card_pad - foot_btn_h - 2.0f * foot_pad, content.Max.x,
                    rect.Max.y - card_pad);
  const float bottom = presets_trouble_line(list, content, well.Min.y - row_gap, in);
  if (bottom > y)
    if (auto rows = presets_list(content, y, bottom, matching_at, presets, in)) action = std::move(rows);
  if (auto foot = presets_foot(list, well, in, popup)) action = std::move(foot);
  return action;
}

// Shows at most one menu per call: every path through the pin menu's branch returns, so the preset
// menu is reached only while the pin menu is closed.
std::optional<PresetAction> show_presets_popups(const ImRect& area, PresetsPanelState& state,
                                                std::span<const PresetEntry> presets,
                                                const std::vector<look::BarItem>& bar_pinned) {
  if (state.bar_menu_open) {
    // Being pinned only changes the menu's label; `ToggleResetPin` is returned for pinning and
    // unpinning alike, so its receiver has to work out the direction.
    const bool pinned =
        std::find(bar_pinned.begin(), bar_pinned.end(), look::BarItem::reset_all()) != bar_pinned.end();
    const int answer = pin_menu(state.bar_menu_at, pinned);
    // Still open, so the flag stays set for the next frame. A choice and a press outside both
    // clear it, and only the choice yields an action.
    if (answer == 2) return std::nullopt;
    state.bar_menu_open = false;
    if (answer == 1) return ToggleResetPin{};
    return std::nullopt;
  }
  return show_preset_menu(area, state, presets);
}

}  // namespace tintaver::sidebar::presets_panel
