/*
 * Draws the sidebar's pop-up menus afresh on each call and reports what was clicked as an action
 * value. The menus share one set of parts: a height is worked out first, the card is placed within
 * the clip rectangle, a layer is opened, rows are drawn and the layer is closed. A press outside
 * the cards gives a dismissing result, while an empty optional means the menu stays open. The
 * control menu also has a submenu, whose key is kept in the sidebar state between calls. Apart
 * from that key and the pinned bar's state, carrying out an action is left to the caller.
 */
#include "sidebar/panels/menu.hpp"

#include <glib.h>

#include <algorithm>
#include <array>
#include <memory>

#include "sidebar/controls/rows.hpp"
#include "sidebar/kit/cards.hpp"
#include "sidebar/kit/icons.hpp"
#include "sidebar/kit/theme.hpp"
#include "sidebar/kit/widgets/interact.hpp"
#include "sidebar/kit/widgets/pill.hpp"
#include "sidebar/kit/widgets/theme_flags.hpp"
#include "sidebar/panels/panel_slots.hpp"

namespace tintaver::sidebar::menu {

using cards::black_alpha;
using cards::grey;
using cards::pick;
using cards::white_alpha;
using theme::font;
using theme::Fonts;
using theme::metric;
using theme::Metrics;
using Kind = ControlMenuAction::Kind;

namespace {

float rule_slot() {
  return cards::pixel() + 2.0f * metric(&Metrics::menu_rule_margin);
}

// Takes its width from the menu metric rather than from the card, so `card` supplies only the left
// edge.
ImRect row_rect(const ImRect& card, float y) {
  const float left = card.Min.x + metric(&Metrics::menu_pad_x);
  return ImRect(ImVec2(left, y),
                ImVec2(left + metric(&Metrics::menu_width) - 2.0f * metric(&Metrics::menu_pad_x),
                       y + metric(&Metrics::menu_row)));
}

// The visible part of the window being drawn at the time of the call. The menus fetch it for
// placement before they open their card.
ImRect clip_rect() {
  ImDrawList* list = ImGui::GetWindowDrawList();
  return ImRect(list->GetClipRectMin(), list->GetClipRectMax());
}

// The card `height` tall at `corner`, moved left and up into the area's clip rectangle.
ImRect placed(ImVec2 corner, float height, const ImRect& clip) {
  const ImVec2 size(metric(&Metrics::menu_width), height);
  const ImVec2 at = cards::fit_card(corner, size, clip);
  return ImRect(at, ImVec2(at.x + size.x, at.y + size.y));
}

// Counts all four edges as inside, whereas ImRect::Contains leaves out the right and bottom ones.
bool inside(const ImRect& r, ImVec2 p) {
  return p.x >= r.Min.x && p.x <= r.Max.x && p.y >= r.Min.y && p.y <= r.Max.y;
}

using cards::pressed_outside;

// The views are not copied, so the text behind them has to last until the menu is drawn.
struct CaptionRow {
  std::string_view icon;
  std::string_view label;
  bool marked = false;
};

// A captioned menu: the card under its layer, the caption and the rows; the index of
// the row clicked.
std::optional<std::size_t> captioned(std::string_view id, const ImRect& card_rect, std::string_view text,
                                     std::span<const CaptionRow> rows) {
  ImDrawList* list = card(id, card_rect);
  const float band_top = card_rect.Min.y + metric(&Metrics::menu_pad_y);
  caption(list, card_rect, text, band_top);
  std::optional<std::size_t> clicked;
  const float pitch = metric(&Metrics::menu_row) + metric(&Metrics::menu_gap);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // Rows start below the caption band, the same band that caption_menu_height adds to the card's
    // height; change both together.
    const ImRect r = row_rect(card_rect, band_top + caption_band() + float(i) * pitch);
    if (row(list, r, row_corners(i, rows.size()), {rows[i].icon, rows[i].label, rows[i].marked})) clicked = i;
  }
  end_card();
  return clicked;
}

bool holds(const look::SidebarState& state, ControlId id) {
  return std::any_of(state.bar_pinned.begin(), state.bar_pinned.end(),
                     [&](look::BarItem b) { return b.id == id; });
}

// Draws a list of entries on a card; `other` is the other open card, if any.
std::optional<ControlMenuAction> draw_entries(ImDrawList* list, const ImRect& card_rect,
                                              std::span<const MenuEntry> entries, const ImRect* other,
                                              std::optional<look::ControlSubmenu>& key,
                                              std::vector<ImRect>* rects = nullptr) {
  const ImVec2 m = ImGui::GetIO().MousePos;
  // Where the cards overlap, the pointer belongs to the other card. The rows here then turn inert,
  // so one click cannot hit a row on each card.
  const bool in_other = other != nullptr && ImGui::IsMousePosValid(&m) && inside(*other, m);
  const ImRect clip = clip_rect();
  std::optional<ControlMenuAction> chosen;
  float y = card_rect.Min.y + metric(&Metrics::menu_pad_y);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const MenuEntry& e = entries[i];
    if (e.kind == MenuEntry::Kind::Rule) {
      const ImRect slot(ImVec2(card_rect.Min.x, y),
                        ImVec2(card_rect.Min.x + metric(&Metrics::menu_width), y + rule_slot()));
      rule(list, card_rect, slot);
      if (rects != nullptr) rects->push_back(slot);
      y += rule_slot();
      continue;
    }
    const ImRect r = row_rect(card_rect, y);
    if (rects != nullptr) rects->push_back(r);
    y += metric(&Metrics::menu_row) + metric(&Metrics::menu_gap);
    const bool submenu = e.kind == MenuEntry::Kind::Submenu;
    // A submenu row is marked while its submenu is the open one; other rows carry their own mark.
    const MenuRowSpec spec{e.icon, e.label, submenu ? key == e.key : e.marked, submenu, in_other};
    const bool clicked = row(list, r, row_corners(i, entries.size()), spec);
    // Tests the pointer's position rather than the row's response. A row whose middle is clipped
    // away does not count, so it cannot open or close a submenu.
    const bool over = !in_other && ImGui::IsMousePosValid(&m) && inside(r, m) && clip.Contains(r.GetCenter());
    if (submenu) {
      // Pointing at the row is enough to open its submenu, without a click.
      if (clicked || over) key = e.key;
    } else {
      // Pointing at a plain row closes the open submenu. Gaps and rules leave `key` alone, so
      // crossing them does not make the submenu flicker.
      if (over) key.reset();
      if (clicked) chosen = e.action;
    }
  }
  return chosen;
}

// Sets just the kind and the control; callers fill in the group, value, module or switch state
// that the kind needs.
ControlMenuAction act(Kind kind, ControlId control) {
  ControlMenuAction a;
  a.kind = kind;
  a.control = control;
  return a;
}

MenuEntry row_entry(std::string label, std::string_view icon, bool marked, ControlMenuAction action) {
  return {MenuEntry::Kind::Row, std::move(label), icon, marked, look::ControlSubmenu::None, action};
}

}  // namespace

// Upper-cases whole UTF-8 characters, not bytes, so the result can differ in length from the
// input. GLib allocates the string and g_free has to release it. Should GLib return null, the text
// is kept as it is.
std::string upper(std::string_view text) {
  std::unique_ptr<gchar, decltype(&g_free)> up(g_utf8_strup(text.data(), static_cast<gssize>(text.size())),
                                               &g_free);
  return up ? std::string(up.get()) : std::string(text);
}

// Opens a layer, paints the empty card and returns the list to draw its contents into. Each call
// needs a matching end_card once the contents are drawn.
ImDrawList* card(std::string_view id, const ImRect& rect) {
  // The layer is larger than the card by the shadow's extent, or the shadow would be cut off at
  // the card's edge.
  ImRect layer = rect;
  layer.Expand(cards::card_shadow_extent());
  ImDrawList* list = cards::begin_layer(id, layer);
  const float r = cards::corner_radius(metric(&Metrics::menu_radius));
  cards::paint_card_shadow(list, rect, r);
  paint::fill_rect(list, rect, paint::Corners::all(r), pick(grey(31), grey(255)));
  paint::stroke_rect(list, rect, paint::Corners::all(r), pick(white_alpha(6), black_alpha(8)), 1.0f,
                     paint::Stroke::Inside);
  return list;
}

void end_card() {
  cards::end_layer();
}

// Paints one row and tells whether it was clicked in this call. The label is part of the
// interaction id, so it is what tells one row from another.
bool row(ImDrawList* list, const ImRect& rect, paint::Corners corners, const MenuRowSpec& spec) {
  ui::Response r;
  // An inert row skips the interaction and keeps the default response, so it is painted at rest,
  // or marked, and reports no click.
  if (!spec.inert) {
    ImRect sensed = rect;
    // Only the visible part of the row senses the pointer, while the painting below still uses the
    // full rectangle.
    sensed.ClipWithFull(clip_rect());
    r = ui::interact(ui::id_of(ui::id_of("menu-row"), spec.label), sensed, ui::kClick | ui::kFocus);
  }
  const paint::Colour accent = widgets::accent_colour();
  paint::Colour label_ink = pick(grey(163), grey(74)), glyph_ink = label_ink;
  // Hovering wins over the mark, so a marked row loses its accent glyph while the pointer is on
  // it. In the first of the two `pick` colours the marked fill equals the card's own grey 31, so
  // there the inks alone show the mark.
  if (r.hovered) {
    ui::set_cursor(ui::Cursor::Hand);
    paint::fill_rect(list, rect, corners, pick(grey(240), grey(26)));
    label_ink = glyph_ink = pick(grey(23), grey(255));
  } else if (spec.marked) {
    paint::fill_rect(list, rect, corners, pick(grey(31), grey(233)));
    label_ink = pick(grey(240), grey(26));
    glyph_ink = accent;
  }
  const float middle = (rect.Min.y + rect.Max.y) / 2.0f;
  const float glyph = metric(&Metrics::menu_glyph);
  const float gx = rect.Min.x + metric(&Metrics::menu_row_pad);
  paint_icon(list, ImRect(ImVec2(gx, middle - glyph / 2.0f), ImVec2(gx + glyph, middle + glyph / 2.0f)),
             spec.icon, glyph_ink);
  paint::text_left_middle(list, ImVec2(gx + glyph + metric(&Metrics::menu_row_gap), middle),
                          paint::kProportional, font(&Fonts::menu_label), spec.label, label_ink);
  if (spec.caret) {
    const float c = metric(&Metrics::menu_caret);
    // The caret is measured from the right edge with the same padding that the glyph has on the
    // left.
    const float cx = rect.Max.x - metric(&Metrics::menu_row_pad) - c / 2.0f;
    paint_icon(list,
               ImRect(ImVec2(cx - c / 2.0f, middle - c / 2.0f), ImVec2(cx + c / 2.0f, middle + c / 2.0f)),
               "caret-right", glyph_ink);
  }
  return r.clicked;
}

// Aims at the middle of the caption's line, half a line height below the top margin; caption_band
// reserves the full line with both margins.
void caption(ImDrawList* list, const ImRect& card_rect, std::string_view text, float band_top) {
  const float size = font(&Fonts::menu_caption);
  const float x = card_rect.Min.x + metric(&Metrics::menu_pad_x) + metric(&Metrics::menu_row_pad);
  const float y = band_top + metric(&Metrics::menu_cap_top) + size * font(&Fonts::line_height) / 2.0f;
  rows::paint_semibold_text(list, text, pick(grey(138), grey(92)), ImVec2(x, y), size,
                            metric(&Metrics::menu_cap_tracking));
}

// Takes the horizontal extent from the card and the height from the slot, with the margin left
// free above the line.
void rule(ImDrawList* list, const ImRect& card_rect, const ImRect& slot) {
  const float inset = metric(&Metrics::menu_rule_inset);
  const float top = slot.Min.y + metric(&Metrics::menu_rule_margin);
  paint::fill_rect(
      list,
      ImRect(ImVec2(card_rect.Min.x + inset, top),
             ImVec2(card_rect.Min.x + metric(&Metrics::menu_width) - inset, top + cards::pixel())),
      {}, pick(grey(38), grey(232)));
}

// The outer radius is the card's less the vertical padding, so the first and last rows follow the
// card's rounding. In a menu of three, row 0 gets it at the top, row 2 at the bottom and row 1 not
// at all; a single row gets it all round.
paint::Corners row_corners(std::size_t i, std::size_t n) {
  const float outer = cards::corner_radius(metric(&Metrics::menu_radius) - metric(&Metrics::menu_pad_y));
  const float inner = cards::corner_radius(metric(&Metrics::menu_row_r));
  const float top = i == 0 ? outer : inner, bottom = i + 1 == n ? outer : inner;
  return {top, top, bottom, bottom};
}

// Gaps lie only between rows: three rows take three heights and two gaps. Without the test for
// zero, n - 1 would wrap round to a huge number.
float rows_height(std::size_t n) {
  if (n == 0) return 0.0f;
  return float(n) * metric(&Metrics::menu_row) + float(n - 1) * metric(&Metrics::menu_gap);
}

float caption_band() {
  return metric(&Metrics::menu_cap_top) + font(&Fonts::menu_caption) * font(&Fonts::line_height) +
         metric(&Metrics::menu_cap_bottom);
}

float caption_menu_height(std::size_t n) {
  return 2.0f * metric(&Metrics::menu_pad_y) + caption_band() + rows_height(n);
}

float control_menu_height(std::size_t rows, std::size_t rules) {
  return 2.0f * metric(&Metrics::menu_pad_y) + rows_height(rows) +
         float(rules) *
             (cards::pixel() + 2.0f * metric(&Metrics::menu_rule_margin) - metric(&Metrics::menu_gap));
}

// Builds the main card's entries in display order. The pin row and the reset row with its rule
// appear only when the request allows them; the other entries are present for any control.
std::vector<MenuEntry> control_menu_entries(const panel_cards::ControlMenuRequest& request,
                                            const look::SidebarState& state) {
  const ControlId id = request.control;
  std::vector<MenuEntry> entries;
  // Marked in both states, so the glyph has the accent colour either way; its filled or open shape
  // and the label tell whether the control is starred.
  const bool starred = state.starred.contains(id);
  entries.push_back(row_entry(starred ? "Remove from Favs" : "Add to Favs", starred ? "heart-fill" : "heart",
                              true, act(Kind::ToggleFavourite, id)));
  entries.push_back(
      {MenuEntry::Kind::Submenu, "Add to group", "folders", false, look::ControlSubmenu::Groups, {}});
  if (request.pinnable)
    entries.push_back(row_entry(holds(state, id) ? "Unpin from title bar" : "Pin to title bar", "push-pin",
                                false, act(Kind::ToggleBarPin, id)));
  // Opens the module's submenu under the module's own title and icon.
  const ModuleDescriptor& module = module_descriptor(request.module);
  entries.push_back({MenuEntry::Kind::Submenu,
                     std::string(module.title),
                     module.icon,
                     false,
                     look::ControlSubmenu::Module,
                     {}});
  if (request.default_value) {
    entries.push_back({MenuEntry::Kind::Rule, {}, {}, false, look::ControlSubmenu::None, {}});
    // The action carries the default value itself, so whoever applies it need not look it up.
    ControlMenuAction reset = act(Kind::ResetToDefault, id);
    reset.value = *request.default_value;
    entries.push_back(row_entry("Reset to default", "arrow-counter-clockwise", false, reset));
  }
  return entries;
}

// Fills the second card for `key`. Keys other than Groups get the module's rows, so the caller has
// to rule out None first, as show_control_menu does through its opener.
std::vector<MenuEntry> submenu_entries(look::ControlSubmenu key,
                                       const panel_cards::ControlMenuRequest& request,
                                       const look::SidebarState& state) {
  std::vector<MenuEntry> entries;
  const ControlId id = request.control;
  if (key == look::ControlSubmenu::Groups) {
    // The first group, in order, that holds the control is the one it belongs to.
    const auto holder =
        std::find_if(state.fav_groups.begin(), state.fav_groups.end(), [&](const look::FavGroup& group) {
          return std::find(group.controls.begin(), group.controls.end(), id) != group.controls.end();
        });
    // Stays empty when no group holds the control.
    std::optional<std::size_t> belongs;
    if (holder != state.fav_groups.end()) belongs = std::size_t(holder - state.fav_groups.begin());
    for (const FavGroupEntry& group : fav_group_entries(state.fav_groups, belongs, 1, 0)) {
      ControlMenuAction add = act(Kind::AddToGroup, id);
      add.group = group.group;
      entries.push_back(row_entry(group.label, group.icon, group.selected, add));
    }
    // The rule parts the groups from the last row, so with no groups it would have nothing to
    // separate.
    if (!state.fav_groups.empty())
      entries.push_back({MenuEntry::Kind::Rule, {}, {}, false, look::ControlSubmenu::None, {}});
    entries.push_back(row_entry("New group", "folder-plus", false, act(Kind::NewGroup, id)));
    return entries;
  }
  // The row names what a click will do, not the present state: while the switch is on it reads
  // "Switch off" and the action carries false.
  if (request.module_switch) {
    const auto [control, on] = *request.module_switch;
    ControlMenuAction flip = act(Kind::SetSwitch, control);
    flip.on = !on;
    entries.push_back(row_entry(on ? "Switch off" : "Switch on", on ? "check-square" : "check", false, flip));
  }
  ControlMenuAction reset = act(Kind::ResetModule, id);
  reset.module = request.module;
  entries.push_back(row_entry("Reset module", "arrow-counter-clockwise", false, reset));
  ControlMenuAction show = act(Kind::ShowModule, id);
  show.module = request.module;
  entries.push_back(row_entry("Show me this module", "arrow-square-out", false, show));
  return entries;
}

namespace {

float entries_height(std::span<const MenuEntry> entries) {
  const auto rules = std::size_t(std::count_if(
      entries.begin(), entries.end(), [](const MenuEntry& e) { return e.kind == MenuEntry::Kind::Rule; }));
  return control_menu_height(entries.size() - rules, rules);
}

}  // namespace

// Handles one frame of the control menu. It reads the open submenu from the state, places both
// cards, draws the main one and then the submenu over it, and stores the key that hovering has
// left.
std::optional<ControlMenuAction> show_control_menu(const panel_cards::ControlMenuRequest& request,
                                                   look::SidebarState& state) {
  const std::vector<MenuEntry> entries = control_menu_entries(request, state);
  const ImRect clip = clip_rect();
  const ImRect main =
      placed(ImVec2(request.anchor.Min.x, (request.anchor.Min.y + request.anchor.Max.y) / 2.0f),
             entries_height(entries), clip);
  std::optional<look::ControlSubmenu> key;
  if (state.menu_submenu != look::ControlSubmenu::None) key = state.menu_submenu;
  // Where each entry lies, for the submenu's top.
  std::vector<ImRect> rects;
  // The submenu has to be placed before anything is drawn, since the main card must know which of
  // its rows lie beneath it. The steps here therefore have to stay the same as those in
  // draw_entries.
  float y = main.Min.y + metric(&Metrics::menu_pad_y);
  for (const MenuEntry& e : entries) {
    const float h = e.kind == MenuEntry::Kind::Rule ? rule_slot()
                                                    : metric(&Metrics::menu_row) + metric(&Metrics::menu_gap);
    rects.emplace_back(ImVec2(main.Min.x, y), ImVec2(main.Max.x, y + h));
    y += h;
  }
  std::optional<ImRect> sub;
  std::vector<MenuEntry> sub_entries;
  // Finds the entry that the submenu hangs from. A remembered key without an entry in this menu
  // gives none, and then no second card is shown.
  auto open_sub = [&]() -> std::optional<std::size_t> {
    if (!key) return std::nullopt;
    for (std::size_t i = 0; i < entries.size(); ++i)
      if (entries[i].kind == MenuEntry::Kind::Submenu && entries[i].key == *key) return i;
    return std::nullopt;
  };
  if (const auto opener = open_sub()) {
    sub_entries = submenu_entries(*key, request, state);
    const float w = metric(&Metrics::menu_width), overlap = metric(&Metrics::menu_sub_overlap);
    // Opens to the right, slightly over the main card, and flips to the left only if it overflows
    // on the right and fits on the left. With a width of 200, an overlap of 4, the card at 700 to
    // 900 and the area at 0 to 1000, 896 + 200 is too far, so it starts at 504. If neither side
    // fits, `placed` pushes it into the area.
    float left = main.Max.x - overlap;
    const float mirrored = main.Min.x - w + overlap;
    if (left + w > clip.Max.x && mirrored >= clip.Min.x) left = mirrored;
    // Raised by the card's padding so that the submenu's first row is level with its opener,
    // unless the clip rectangle forces it elsewhere.
    sub = placed(ImVec2(left, rects[*opener].Min.y - metric(&Metrics::menu_pad_y)),
                 entries_height(sub_entries), clip);
  }
  ImDrawList* list = card("control-menu", main);
  // May change `key`, but `sub` was settled above, so a newly opened or closed submenu shows up on
  // the next call.
  std::optional<ControlMenuAction> chosen = draw_entries(list, main, entries, sub ? &*sub : nullptr, key);
  end_card();
  if (sub) {
    ImDrawList* sub_list = card("control-submenu", *sub);
    // The submenu gets a key of its own that is thrown away. Given the main one, pointing at its
    // plain rows would reset that key and close the submenu under the pointer.
    std::optional<look::ControlSubmenu> own;
    if (auto a = draw_entries(sub_list, *sub, sub_entries, nullptr, own)) chosen = a;
    end_card();
  }
  state.menu_submenu = key.value_or(look::ControlSubmenu::None);
  // With a submenu open, a press counts as outside only if it misses both cards. The default-built
  // action then stands for closing the menu.
  if (!chosen && (sub ? pressed_outside({main, *sub}) : pressed_outside({main})))
    chosen = ControlMenuAction{};
  // Forgets the submenu once the menu is finished, so that the next one does not open with it.
  // This has to come after the key is stored above.
  if (chosen) state.menu_submenu = look::ControlSubmenu::None;
  return chosen;
}

// Draws the menu of a module card, with its right side set in from the anchor's right edge by the
// card padding.
std::optional<ModuleMenuAction> show_module_menu(const panel_cards::ModuleMenuRequest& request) {
  using MK = ModuleMenuAction::Kind;
  // The two lists run in parallel, and the clicked row's index picks the action. A row added to
  // one needs its partner at the same place in the other.
  std::vector<CaptionRow> rows{{"heart", "Choose favourites"}, {"push-pin-simple", "Choose title bar"}};
  std::vector<ModuleMenuAction> actions{{MK::ChooseFavourites, {}}, {MK::ChooseTitleBar, {}}};
  if (request.switch_pin) {
    rows.push_back({"push-pin", request.switch_pin->pinned ? "Unpin switch from bar" : "Pin switch to bar"});
    actions.push_back({MK::PinSwitch, request.switch_pin->pin_switch});
  }
  rows.push_back({"eye-slash", "Hide this module"});
  actions.push_back({MK::HideModule, {}});
  const ImRect clip = clip_rect();
  const ImRect card_rect =
      placed(ImVec2(request.anchor.Max.x - metric(&Metrics::card_pad) - metric(&Metrics::menu_width),
                    request.anchor.Min.y + metric(&Metrics::menu_top)),
             caption_menu_height(rows.size()), clip);
  // A request without a module gets an empty caption.
  const std::string title = upper(request.module != nullptr ? request.module->title : std::string_view{});
  if (auto i = captioned("module-menu", card_rect, title, rows)) return actions[*i];
  if (pressed_outside({card_rect})) return ModuleMenuAction{};
  return std::nullopt;
}

std::optional<GroupMenuAction> show_group_menu(const std::optional<std::string>& name, const ImRect& anchor) {
  const std::array<CaptionRow, 2> rows{CaptionRow{"pencil-simple", "Rename"},
                                       CaptionRow{"trash", "Delete group"}};
  const ImRect card_rect =
      placed(ImVec2(anchor.Max.x - metric(&Metrics::card_pad) - metric(&Metrics::menu_width),
                    anchor.Min.y + metric(&Metrics::menu_top)),
             caption_menu_height(rows.size()), clip_rect());
  // The fallback caption stands in for an absent name only; a name that is present but empty stays
  // empty. Index 0 is the rename row, so the order of `rows` matters here.
  if (auto i = captioned("group-menu", card_rect, upper(name.value_or("Unnamed group")), rows))
    return *i == 0 ? GroupMenuAction::Rename : GroupMenuAction::DeleteGroup;
  if (pressed_outside({card_rect})) return GroupMenuAction::Dismiss;
  return std::nullopt;
}

// Serves two menus: moving or unpinning a chip on the bar, and showing the columns or the
// application. Both hang from the anchor's lower left corner.
std::optional<BarMenuAction> show_column_menu(const BarMenuKind& kind, const ImRect& anchor,
                                              std::string_view caption_text, bool left_shown,
                                              bool right_shown, const look::SidebarState& state) {
  using CK = ColumnAction::Kind;
  std::vector<CaptionRow> rows;
  std::vector<ColumnAction> actions;
  if (const auto* chip = std::get_if<ChipMenu>(&kind)) {
    // The moves are offered only where there is a neighbour: of three chips, the first gets "Move
    // right" and "Unpin", the middle one all three rows. This also keeps p - 1 from wrapping, and
    // p + 1 < n holds up when nothing is pinned.
    const std::size_t p = chip->position, n = state.bar_pinned.size();
    if (p > 0) {
      rows.push_back({"caret-left", "Move left"});
      actions.push_back({CK::Move, false, p, p - 1});
    }
    if (p + 1 < n) {
      rows.push_back({"caret-right", "Move right"});
      actions.push_back({CK::Move, false, p, p + 1});
    }
    rows.push_back({"push-pin", "Unpin"});
    actions.push_back({CK::Unpin, false, p, 0});
  } else {
    rows = {{"sidebar-simple", "Left column", left_shown},
            {"sidebar-simple", "Right column", right_shown},
            {"gear", "Application"}};
    // The flag tells the columns apart, false for the left and true for the right. The order has
    // to match the rows above.
    actions = {{CK::Column, false, 0, 0}, {CK::Column, true, 0, 0}, {CK::Application, false, 0, 0}};
  }
  const ImRect card_rect =
      placed(ImVec2(anchor.Min.x, anchor.Max.y), caption_menu_height(rows.size()), clip_rect());
  if (auto i = captioned("bar-menu", card_rect, upper(caption_text), rows)) return BarMenuAction{actions[*i]};
  if (pressed_outside({card_rect})) return BarMenuAction{Dismiss{}};
  return std::nullopt;
}

// Connects the bar's stored menu state with the menu drawn for it. The state holds closed flags
// while the menu marks shown columns, hence the negations.
void show_pinned_bar(look::SidebarState& state, const ImRect& anchor, std::string_view caption_text) {
  if (state.bar_menu.kind == look::BarMenu::Kind::Closed) return;
  BarMenuKind kind = LayoutMenu{};
  if (state.bar_menu.kind == look::BarMenu::Kind::Item) kind = ChipMenu{state.bar_menu.item};
  const auto action =
      show_column_menu(kind, anchor, caption_text, !state.left_closed, !state.right_closed, state);
  // Without a click or an outside press the state is left alone, and the menu is drawn again on
  // the next call.
  if (!action) return;
  // A chosen row is handed on together with the state; a dismissal only resets the menu state.
  if (const auto* chosen = std::get_if<ColumnAction>(&*action))
    apply_column_action(state, *chosen);
  else
    state.bar_menu = {};
}

}  // namespace tintaver::sidebar::menu
