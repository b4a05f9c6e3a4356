/*
 * Draws the favourites tab and edits its groups. `fav_cards` sorts the starred controls into one
 * loose card and a card per group, and `show_favs_tab` draws one such card: a header for a group,
 * then a heading and body for each module run. Renaming, dragging and the group menu keep their
 * state in `SidebarState`: the headers start them, and `commit_rename`, `drag_group` and
 * `apply_group_menu_action` carry them out. That state names a group by its index in `fav_groups`,
 * so code that moves or erases groups has to update or clear it. Renaming, moving and deleting set
 * `dirty` when they change something.
 */
#include "sidebar/panels/favs.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "sidebar/kit/cards.hpp"
#include "sidebar/kit/icons.hpp"
#include "sidebar/kit/theme.hpp"
#include "sidebar/kit/widgets/interact.hpp"
#include "sidebar/kit/widgets/paint.hpp"
#include "sidebar/kit/widgets/toggle.hpp"

namespace tintaver::sidebar::favs {
namespace {

using cards::grey;
using cards::pick;
using theme::font;
using theme::Fonts;
using theme::metric;
using theme::Metrics;

// Used for measuring, painting and editing a group's name alike, so the text keeps its face when
// the rename field replaces it.
constexpr std::string_view kNameFamily = "InterTightSemiBold";

paint::Colour credit_colour() {
  return pick(grey(138), grey(92));
}
paint::Colour glyph_colour(bool hovered) {
  return hovered ? pick(grey(240), grey(26)) : pick(grey(163), grey(74));
}

// Tests against the clip rectangle of the current window. The raw mouse tests in the group header
// need it: with a clip from 100 to 500, a header from 80 to 110 has its centre at 95 and does not
// react, though part of it can be seen.
bool centre_visible(const ImRect& rect) {
  ImDrawList* list = ImGui::GetWindowDrawList();
  return ImRect(list->GetClipRectMin(), list->GetClipRectMax()).Contains(rect.GetCenter());
}

// A round button whose right edge is at `x`, which then moves left past it.
bool round_button(ImGuiID id, const ImRect& row, float& x, float side, float glyph, std::string_view icon) {
  const float cy = row.GetCenter().y;
  const ImRect box = cards::square(ImVec2(x - side / 2.0f, cy), side);
  // With side 24 and gap 6, an `x` of 300 gives a box from 276 to 300 and leaves 270 for whatever
  // comes next on the left.
  x -= side + metric(&Metrics::favs_gap);
  const ui::Response r = ui::interact(id, box, ui::kClick);
  if (r.hovered) ui::set_cursor(ui::Cursor::Hand);
  paint_icon(ImGui::GetWindowDrawList(), cards::square(box.GetCenter(), glyph), icon,
             glyph_colour(r.hovered));
  return r.clicked;
}

bool group_head_button(const ImRect& row, float& x, std::string_view icon, std::string_view key,
                       std::size_t group) {
  const float side = metric(&Metrics::favs_head_round);
  // The side is passed twice, so the icon fills the whole button here, while the sub-header gives
  // its icons a size of their own.
  return round_button(ui::id_of(ui::id_of(key), "group", static_cast<int>(group)), row, x, side, side, icon);
}

bool sub_head_button(const ImRect& row, float& x, std::string_view icon, std::string_view key,
                     const ControlRun& run) {
  ImGuiID id = ui::id_of(ui::id_of(key), "module", static_cast<int>(run.module));
  // One module can have runs in several cards, so the module number alone would not tell their
  // buttons apart. Folding in each control name does, as long as the runs hold different controls;
  // the id changes when the run's controls do.
  for (ControlId c : run.controls) id = ui::id_of(id, look::control_name(c));
  return round_button(id, row, x, metric(&Metrics::favs_round), metric(&Metrics::favs_round_glyph), icon);
}

// The module's rows of the run, faded and inert while the module is not used.
void group_module_body(look::SidebarState& sidebar, ModuleSources& sources, const ControlRun& run,
                       std::span<const ControlId> hidden, std::optional<std::string_view> reason,
                       const CardInputs& inputs, panel_cards::PanelResponse& response) {
  // Limits the body to the run's own controls; `hidden` separately names those which the heading
  // already shows.
  const std::span<const ControlId> only(run.controls);
  if (!reason) {
    draw_module_body(run.module, sources, sidebar, hidden, inputs, response, only);
    return;
  }
  // Both scopes last until the function returns, so they have to be opened before the body is
  // drawn.
  paint::OpacityScope faded(panel_cards::kUnusedOpacity);
  paint::DisabledScope inert;
  draw_module_body(run.module, sources, sidebar, hidden, inputs, response, only);
}

// The sub-header strip of a run in a multi card: icon, title, the module's switch,
// jump and reset. Returns the controls it shows and the request its switch made.
SummaryRows sub_header(float width, look::SidebarState& sidebar, ModuleSources& sources,
                       const ControlRun& run, const ModuleRows& rows, bool disabled) {
  SummaryRows out;
  const ModuleDescriptor& module = module_descriptor(run.module);
  // The strip lies under its own switch and buttons, and the overlap flag lets those take the
  // pointer.
  const ui::Response strip = ui::allocate(ui::next_auto_id(), ImVec2(width, metric(&Metrics::favs_sub_h)),
                                          ui::kHover | ui::kOverlap);
  const ImRect row = strip.rect;
  // The optional opens the scope on a condition yet keeps it until the function ends. Only the
  // opacity changes: nothing here makes the strip inert, so the switch of an unused module can
  // still be operated.
  std::optional<paint::OpacityScope> faded;
  if (disabled) faded.emplace(panel_cards::kUnusedOpacity);
  ImDrawList* list = ImGui::GetWindowDrawList();
  const float cy = row.GetCenter().y, gap = metric(&Metrics::favs_gap),
              icon = metric(&Metrics::favs_sub_icon);
  const float icon_left = row.Min.x + metric(&Metrics::favs_sub_inset);
  paint_icon(list, ImRect(icon_left, cy - icon / 2.0f, icon_left + icon, cy + icon / 2.0f), module.icon,
             credit_colour());
  // `x` is the right edge of the free space. Switch, jump and reset each move it left, and the
  // title gets what remains, so the title has to be placed last.
  float x = row.Max.x - metric(&Metrics::favs_head_pad);
  const std::optional<ModuleSwitchState> sw = module_switch_state(run.module, rows.rows);
  // The toggle writes to this local copy. The module itself hears of the change only through the
  // request returned at the end.
  bool on = sw && sw->on, switched = false;
  if (sw) {
    const ImVec2 size = widgets::measure(widgets::SwitchForm::List, {});
    const ImRect box(x - size.x, cy - size.y / 2.0f, x, cy + size.y / 2.0f);
    ImGui::PushID(static_cast<int>(run.module));
    switched = widgets::toggle({widgets::SwitchForm::List, {}, &on, true}, box).changed;
    ImGui::PopID();
    x -= size.x + gap;
    // Reporting the switch as shown makes `show_favs_tab` pass it to the body as hidden, so it
    // does not appear twice.
    out.shown.push_back(sw->control);
  }
  const bool jump = sub_head_button(row, x, "arrow-square-out", "favs-sub-jump", run);
  const bool reset = sub_head_button(row, x, "arrow-counter-clockwise", "favs-sub-reset", run);
  // With the name starting at 40 and `x` down to 200, the title is shortened to fit 160.
  const float name_x = icon_left + icon + gap, size = font(&Fonts::favs_sub);
  paint::text_left_middle(list, ImVec2(name_x, cy), cards::kProportional, size,
                          cards::elide_to_width(module.title, size, x - name_x), credit_colour());
  // At most one action is taken per frame, with reset before jump and jump before the switch. They
  // wait until the strip is painted, so it is drawn from one consistent state.
  if (reset)
    reset_module_values(run.module, sources);
  else if (jump)
    jump_to_module(sidebar, run.module);
  else if (sw && switched)
    out.requests.push_back(ControlRequest::switch_to(sw->control, on));
  return out;
}

// The group header; true when its name field was drawn.
bool group_header(float width, look::SidebarState& sidebar, const FavCard& card,
                  panel_cards::PanelResponse& response) {
  const std::size_t g = card.group;
  const ui::Response head =
      ui::allocate(ui::id_of(ui::id_of("favs-head"), "group", static_cast<int>(g)),
                   ImVec2(width, metric(&Metrics::header_h)), ui::kHover | ui::kOverlap);
  const ImRect row = head.rect;
  ImDrawList* list = ImGui::GetWindowDrawList();
  // An empty drag state compares unequal to every index, so no separate check is needed.
  const bool dragged = sidebar.fav_drag_group == g;
  if (dragged)
    paint::fill_rect(list, row, paint::Corners::all(cards::corner_radius(metric(&Metrics::row_r))),
                     pick(grey(46), grey(232)));
  const float gap = metric(&Metrics::favs_gap), pad = metric(&Metrics::favs_head_pad), cy = row.GetCenter().y;
  const float side = metric(&Metrics::favs_grip);
  const ImRect grip(row.Min.x + pad, cy - side / 2.0f, row.Min.x + pad + side, cy + side / 2.0f);
  const float x_name = grip.Max.x + gap;
  const float name_size = font(&Fonts::favs_name);

  // While its name is edited, the header returns early: there is no grip, button or menu for this
  // group until the field closes.
  if (sidebar.rename && sidebar.rename->group == g) {
    paint_icon(list, grip, "dots-six-vertical",
               pick(paint::argb(97, 42, 42, 42), paint::argb(97, 35, 35, 35)));
    const float right = row.Max.x - pad;
    const ImRect ground(x_name - gap / 2.0f, row.Min.y + gap / 2.0f, right + gap / 2.0f,
                        row.Max.y - gap / 2.0f);
    paint::fill_rect(list, ground, paint::Corners::all(cards::corner_radius(ground.GetHeight() / 2.0f)),
                     pick(grey(31), grey(245)));
    // Focus is requested once and the flag cleared at the same time. Requesting it in each frame
    // would keep pulling the focus back, and the field could not be left.
    const bool focus = std::exchange(sidebar.rename->focus, false);
    // The field is placed by its own rectangle, so the layout cursor is put back afterwards and
    // the rows below continue from the header strip.
    const ImVec2 cursor = ImGui::GetCursorScreenPos();
    const cards::FieldState field = cards::text_field(
        "##favs-rename", ImRect(x_name + gap / 2.0f, row.Min.y, right - gap / 2.0f, row.Max.y),
        sidebar.rename->text, name_size, pick(grey(240), grey(26)), focus, kNameFamily);
    ImGui::SetCursorScreenPos(cursor);
    // Escape is tested first, so the edit is dropped even if the field loses focus in the same
    // frame. Losing focus on its own stores the text.
    if (field.escape)
      sidebar.rename.reset();
    else if (field.lost_focus)
      commit_rename(sidebar);
    return true;
  }

  // The grab zone is larger than the painted grip: it runs the full height of the row, from its
  // left edge to half a gap past the grip.
  const ImRect zone(row.Min.x, row.Min.y, grip.Max.x + gap / 2.0f, row.Max.y);
  const ui::Response grab =
      ui::interact(ui::id_of(ui::id_of("favs-grip"), "group", static_cast<int>(g)), zone, ui::kClickDrag);
  const bool over = grab.hovered && centre_visible(grip);
  // The drag starts on the press, not on a finished click, because `drag_group` clears it as soon
  // as no mouse button is down.
  if (over && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) sidebar.fav_drag_group = g;
  // Read again after the press, so the grabbing cursor appears in the same frame.
  const bool held = sidebar.fav_drag_group == g;
  if (over || held) ui::set_cursor(held ? ui::Cursor::Grabbing : ui::Cursor::Grab);
  paint_icon(list, grip, "dots-six-vertical",
             over || held ? pick(grey(240), grey(26)) : pick(grey(110), grey(92)));

  // Filled from the right: pencil, jump, credit, and then the name in what is left. Another item
  // on this side has to move `x` too, or the name runs under it.
  float x = row.Max.x - pad;
  if (group_head_button(row, x, "pencil-simple", "favs-rename", g)) {
    // The field opens in the next frame and asks for focus then. A group without a name starts
    // with empty text.
    sidebar.rename = look::GroupRename{card.name.value_or(""), g, true};
  }
  const bool single = card_form(card) == CardForm::Single;
  // Only a card with exactly one run has a single module to jump to, which also makes `front()`
  // valid here.
  if (single && group_head_button(row, x, "arrow-square-out", "favs-jump", g))
    jump_to_module(sidebar, card.runs.front().module);
  const std::string credit = credit_text(card);
  const float credit_size = font(&Fonts::favs_credit);
  const float credit_w = paint::text_width(cards::kProportional, credit_size, credit);
  paint::text_left_middle(list, ImVec2(x - credit_w, cy), cards::kProportional, credit_size, credit,
                          credit_colour());
  // A missing name and an empty one are treated alike: both show "Unnamed" in the dimmer colour.
  const bool named = card.name && !card.name->empty();
  const std::string name = cards::elide_to_width(named ? *card.name : "Unnamed", name_size,
                                                 x - credit_w - gap - x_name, kNameFamily);
  paint::text_left_middle(list, ImVec2(x_name, cy), kNameFamily, name_size, name,
                          named ? pick(grey(240), grey(26)) : pick(grey(138), grey(92)));

  if (ImGui::IsMouseClicked(ImGuiMouseButton_Right) && head.hovered && centre_visible(row)) {
    // A second right-click on the same header closes the menu; one on another header moves it
    // there.
    sidebar.fav_menu_group = sidebar.fav_menu_group == g ? std::nullopt : std::optional(g);
    if (sidebar.fav_menu_group) cards::press_opens_menu();
    // Clears the control and module menus in the same press, so that the group's menu does not
    // stand beside one of them.
    sidebar.menu_control = ControlId{};
    sidebar.menu_module.reset();
  }
  // Passed on in each frame while the menu is open, so its position can follow the header as the
  // tab scrolls.
  if (sidebar.fav_menu_group == g) response.group_menu = std::pair{g, row};
  return false;
}

}  // namespace

// A card without a name is plain, however many runs it has. A named one is single with exactly one
// run and multi otherwise, so a named group with no runs counts as multi.
CardForm card_form(const FavCard& card) {
  if (!card.name) return CardForm::Plain;
  return card.runs.size() == 1 ? CardForm::Single : CardForm::Multi;
}

std::vector<FavCard> fav_cards(const look::SidebarState& sidebar) {
  std::vector<ControlId> held;
  // Has to come before the loop below, which leaves out of the loose card whatever is listed in
  // `held`.
  const std::vector<FavGroupView> groups = fav_group_views(sidebar.fav_groups, 0, held);
  std::vector<FavCard> cards;
  FavCard loose;
  // Walking the sidebar's sections puts the runs in the order of the sidebar, not in the order of
  // starring.
  for (const SidebarSection& section : sidebar_sections())
    for (const ModuleDescriptor& m : section.modules) {
      std::vector<ControlId> controls;
      for (ControlId c : sidebar.starred)
        if (look::group_module(c.control_group()) == m.id &&
            std::find(held.begin(), held.end(), c) == held.end())
          controls.push_back(c);
      // Sorting by name keeps the rows in place whatever order the controls were starred in.
      std::sort(controls.begin(), controls.end(), look::control_name_order);
      if (!controls.empty()) loose.runs.push_back({m.id, std::move(controls), true});
    }
  // The loose card goes first and only if it has a run. With A, B and C starred and B in a group,
  // the first card holds A and C, and the group's card follows.
  if (!loose.runs.empty()) cards.push_back(std::move(loose));
  // Keeps the group's own index, because the position in `cards` is one further on when a loose
  // card comes before it.
  for (const FavGroupView& view : groups)
    cards.push_back({FavCard::Kind::Group, view.index, view.name, view.runs});
  return cards;
}

// A single card names its module with the count, as in "Title · 3". Others add up their runs, so 2
// and 3 give "5 controls", and a card without runs gives "0 controls".
std::string credit_text(const FavCard& card) {
  if (card_form(card) == CardForm::Single)
    return fmt::format("{} · {}", module_descriptor(card.runs.front().module).title,
                       card.runs.front().controls.size());
  std::size_t total = 0;
  for (const ControlRun& run : card.runs) total += run.controls.size();
  return total == 1 ? std::string("1 control") : fmt::format("{} controls", total);
}

bool show_favs_tab(float width, look::SidebarState& sidebar, ModuleSources& sources, const FavCard& card,
                   const CardInputs& inputs, panel_cards::PanelResponse& response) {
  // True while the group's rename field is on screen. The loose card has no header and returns
  // false.
  const bool name_drawn = card.kind == FavCard::Kind::Group && group_header(width, sidebar, card, response);
  const CardForm form = card_form(card);
  for (std::size_t i = 0; i < card.runs.size(); ++i) {
    const ControlRun& run = card.runs[i];
    // The first run of a group needs space below the header, while the loose card starts flush at
    // its top.
    if (card.kind == FavCard::Kind::Group || i > 0) panel_cards::add_snapped_space(metric(&Metrics::row_gap));
    ImGui::PushID(static_cast<int>(i));
    // Rows are computed and requests applied against a copy with curation switched off, so the
    // real mode stays as it is. Whatever those calls write to the copy is gone at the end of the
    // run; the drawing calls receive the real state.
    look::SidebarState sets = sidebar;
    sets.curation_mode = look::CurationMode::Off;
    const ModuleRows rows = run_module_body(run.module, sources, sets);
    const std::optional<std::string_view> reason = panel_cards::disabled_reason(run.module, sources.state);
    // Stays empty for a single card, whose header already names the module: no request is applied
    // and nothing is hidden from the body.
    SummaryRows head;
    if (form == CardForm::Plain) {
      // Ends with this branch, so it does not add to the fade which `group_module_body` opens for
      // itself.
      std::optional<paint::OpacityScope> faded;
      if (reason) faded.emplace(panel_cards::kUnusedOpacity);
      head = module_summary_rows(sources, sidebar, module_descriptor(run.module), rows, inputs, response);
    } else if (form == CardForm::Multi && run.show_title) {
      head = sub_header(width, sidebar, sources, run, rows, reason.has_value());
    }
    // Applied between heading and body. `reason` was read earlier, so a module switched on here
    // loses its fade only in the next frame.
    apply_card_requests(sources, sets, run.module, head.requests, response);
    // A closed module shows just its heading, and the gap is inside the test so that no empty
    // space is left below it.
    if (panel_cards::module_open(sidebar, run.module)) {
      panel_cards::add_snapped_space(metric(&Metrics::row_gap));
      group_module_body(sidebar, sources, run, head.shown, reason, inputs, response);
    }
    ImGui::PopID();
  }
  return name_drawn;
}

void favs_empty(float width, float panel_width) {
  const float pad_y = metric(&Metrics::favs_empty_pad_y), gap = metric(&Metrics::favs_empty_gap);
  const float glyph = metric(&Metrics::favs_empty_glyph);
  const float title_band = font(&Fonts::favs_empty_title) * font(&Fonts::line_height);
  const float body = font(&Fonts::favs_empty_body);
  // The text takes the room inside the margins, up to a set maximum and never less than 1. With
  // margins of 72 in total and a maximum of 240, a panel of 300 wraps at 228, one of 400 at 240,
  // and one of 50 at 1 instead of -22.
  const float wrap =
      std::max(std::min(panel_width - 2.0f * metric(&Metrics::row_gap) - 2.0f * metric(&Metrics::card_pad) -
                            2.0f * metric(&Metrics::favs_empty_pad_x),
                        metric(&Metrics::favs_empty_text_w)),
               1.0f);
  const std::vector<std::string_view> lines = cards::wrap_lines(
      "Right-click any control and choose Add to Favs, or right-click this tab to star several at once. "
      "Group them "
      "here however you work.",
      "Inter", body, wrap);
  const float line_h = body * font(&Fonts::line_height);
  // Adds up the same steps as the painting below: padding, heart, gap, title, gap, lines, padding.
  // A change to one side needs the other, or the text leaves the well.
  const float height =
      2.0f * pad_y + glyph + 2.0f * gap + title_band + line_h * static_cast<float>(lines.size());
  const ui::Response well = ui::allocate(ui::next_auto_id(), ImVec2(width, height), ui::kHover);
  ImDrawList* list = ImGui::GetWindowDrawList();
  const ImRect r = well.rect;
  paint::fill_rect(list, r, paint::Corners::all(cards::corner_radius(metric(&Metrics::favs_empty_r))),
                   pick(grey(31), grey(245)));
  const float cx = r.GetCenter().x;
  const float heart_top = r.Min.y + pad_y;
  paint_icon(list, ImRect(cx - glyph / 2.0f, heart_top, cx + glyph / 2.0f, heart_top + glyph), "heart",
             pick(grey(61), grey(196)));
  const float band_top = heart_top + glyph + gap;
  const float title_size = font(&Fonts::favs_empty_title);
  const std::string_view title = "No favourites yet";
  const float title_w = paint::text_width("InterTightMedium", title_size, title);
  paint::text_left_middle(list, ImVec2(cx - title_w / 2.0f, band_top + title_band / 2.0f), "InterTightMedium",
                          title_size, title, pick(grey(240), grey(26)));
  float y = band_top + title_band + gap;
  // Each line is measured and centred on its own, since wrapped lines differ in width.
  for (std::string_view line : lines) {
    const float w = paint::text_width("Inter", body, line);
    paint::text(list, ImVec2(cx - w / 2.0f, y), "Inter", body, line, credit_colour());
    y += line_h;
  }
}

void new_group_button(look::SidebarState& sidebar) {
  const float size = font(&Fonts::favs_button), pad = metric(&Metrics::favs_button_pad);
  const float glyph = metric(&Metrics::favs_button_glyph), gap = metric(&Metrics::favs_gap);
  const float h = metric(&Metrics::favs_button_h);
  const std::string_view word = "New group";
  const float word_w = paint::text_width(cards::kProportional, size, word);
  // The width is the sum of what is painted inside: padding, plus sign, gap, word and padding
  // again.
  const ui::Response r =
      ui::allocate(ui::id_of("favs-new-group"), ImVec2(word_w + 2.0f * pad + glyph + gap, h), ui::kClick);
  if (r.hovered) ui::set_cursor(ui::Cursor::Hand);
  ImDrawList* list = ImGui::GetWindowDrawList();
  paint::fill_rect(list, r.rect, paint::Corners::all(cards::corner_radius(h / 2.0f)),
                   r.hovered ? pick(grey(46), grey(232)) : pick(grey(31), grey(245)));
  const paint::Colour ink = glyph_colour(r.hovered);
  const float cy = r.rect.GetCenter().y, left = r.rect.Min.x + pad;
  paint_icon(list, ImRect(left, cy - glyph / 2.0f, left + glyph, cy + glyph / 2.0f), "plus", ink);
  paint::text_left_middle(list, ImVec2(left + glyph + gap, cy), cards::kProportional, size, word, ink);
  // The group is created after the button is painted, so the list changes only once this item is
  // complete.
  if (r.clicked) new_fav_group(sidebar);
}

void commit_rename(look::SidebarState& sidebar) {
  if (!sidebar.rename) return;
  // Takes the edit out of the state before any check, so the field closes even when the name turns
  // out invalid or unchanged.
  const look::GroupRename rename = *std::exchange(sidebar.rename, std::nullopt);
  // The group may have gone since the edit began, in which case the text is dropped.
  if (rename.group >= sidebar.fav_groups.size()) return;
  const std::size_t first = rename.text.find_first_not_of(" \t\n\r\f\v");
  std::optional<std::string> name;
  // Trims both ends: for "  Warm " the first letter is at 2 and the last at 5, so 5 - 2 + 1 = 4
  // characters are kept. Text of blanks alone leaves `name` empty, which removes the group's name.
  if (first != std::string::npos)
    name = rename.text.substr(first, rename.text.find_last_not_of(" \t\n\r\f\v") - first + 1);
  std::optional<std::string>& stored = sidebar.fav_groups[rename.group].name;
  // Leaving the field without a change must not mark the state as dirty.
  if (stored == name) return;
  stored = std::move(name);
  sidebar.dirty = true;
}

void drag_group(look::SidebarState& sidebar, std::span<const std::pair<std::size_t, ImRect>> cards) {
  // The groups are reordered while the pointer moves, so letting go has nothing left to apply and
  // only ends the drag.
  if (!ImGui::IsAnyMouseDown()) {
    sidebar.fav_drag_group.reset();
    return;
  }
  if (!sidebar.fav_drag_group || !ImGui::IsMousePosValid()) return;
  const std::size_t d = *sidebar.fav_drag_group;
  const std::size_t n = sidebar.fav_groups.size();
  if (d >= n) return;
  const float pointer = ImGui::GetIO().MousePos.y;
  // Counts the other cards whose middle lies above the pointer, which is the dragged group's index
  // once it is taken out. With middles at 50, 150 and 250, group 0 dragged to 180 has one card
  // above it and goes to index 1.
  const std::size_t above =
      static_cast<std::size_t>(std::count_if(cards.begin(), cards.end(), [&](const auto& c) {
        return c.first != d && (c.second.Min.y + c.second.Max.y) / 2.0f < pointer;
      }));
  // Keeps the index within the list even if `cards` has more entries than there are groups.
  const std::size_t target = std::min(above, n - 1);
  if (target == d) return;
  look::FavGroup moved = std::move(sidebar.fav_groups[d]);
  // The target was counted without the dragged group, so erasing before inserting needs no
  // correction for the shifted indexes.
  sidebar.fav_groups.erase(sidebar.fav_groups.begin() + static_cast<std::ptrdiff_t>(d));
  sidebar.fav_groups.insert(sidebar.fav_groups.begin() + static_cast<std::ptrdiff_t>(target),
                            std::move(moved));
  sidebar.dirty = true;
  // The drag has to follow the group to its new index, or the next frame would move whichever
  // group now stands at the old one.
  sidebar.fav_drag_group = target;
}

void apply_group_menu_action(look::SidebarState& sidebar, std::size_t group, menu::GroupMenuAction action) {
  // Each action closes the menu, including those that then find the group gone.
  sidebar.fav_menu_group.reset();
  switch (action) {
    case menu::GroupMenuAction::Rename:
      if (group < sidebar.fav_groups.size())
        sidebar.rename = look::GroupRename{sidebar.fav_groups[group].name.value_or(""), group, true};
      return;
    case menu::GroupMenuAction::DeleteGroup:
      if (group >= sidebar.fav_groups.size()) return;
      // Later groups move down by one, so the rename and drag indexes are cleared below instead of
      // pointing at a neighbour. `starred` is left alone, so a starred control that no remaining
      // group holds returns to the loose card.
      sidebar.fav_groups.erase(sidebar.fav_groups.begin() + static_cast<std::ptrdiff_t>(group));
      sidebar.dirty = true;
      sidebar.rename.reset();
      sidebar.fav_drag_group.reset();
      return;
    case menu::GroupMenuAction::Dismiss:
      return;
  }
}

}  // namespace tintaver::sidebar::favs
