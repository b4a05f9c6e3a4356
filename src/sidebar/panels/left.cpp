/*
 * Lays out and draws the left column from top to bottom, then returns the rectangle that remains
 * for the contact sheet. One height calculation divides the column and runs twice a frame: first
 * with the content height remembered from the frame before, to size the scrolling cards, then with
 * the height just measured, to place the grips and the presets. Folds and grip drags write
 * straight into the caller's layout fields, but the result reports only a fold or a finished drag.
 * The width functions bound and round a side column's width and mark the state dirty only when the
 * stored value changes.
 */
#include "sidebar/panels/left.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "sidebar/controls/modules/panel_rows.hpp"
#include "sidebar/kit/cards.hpp"
#include "sidebar/kit/icons.hpp"
#include "sidebar/kit/widgets/interact.hpp"
#include "sidebar/kit/widgets/paint.hpp"
#include "sidebar/kit/widgets/theme_flags.hpp"
#include "sidebar/panels/panel_slots.hpp"

namespace tintaver::sidebar::left {

using cards::black_alpha;
using cards::grey;
using cards::pick;
using cards::white_alpha;
using look::LeftSection;
using theme::font;
using theme::Fonts;
using theme::metric;
using theme::Metrics;

namespace {

constexpr float kTitleSize = 14.5f;

// Rounds to the nearest 1/32 of a point: 10.02 becomes 321/32 = 10.03125.
float snap(float v) {
  return std::round(v * 32.0f) / 32.0f;
}

void add_space(float v) {
  ImGui::Dummy(ImVec2(0.0f, snap(v)));
}

float whole_round(float r) {
  return std::clamp(std::round(r), 0.0f, 255.0f);
}

// A child area over `rect` with its own id, clipped to the rectangle, laid out from its top.
bool child_area(const ImRect& rect, std::string_view id) {
  ImGui::SetCursorScreenPos(rect.Min);
  const std::string name(id);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
  // ImGui reads a zero size as "use the remaining room", so an empty rectangle is given a height
  // of 1. The padding is taken over by BeginChild and can be popped right after it.
  const bool open = ImGui::BeginChild(name.c_str(), ImVec2(rect.GetWidth(), std::max(rect.GetHeight(), 1.0f)),
                                      false, ImGuiWindowFlags_NoBackground);
  ImGui::PopStyleVar();
  // Stays pushed while the area is filled, so that no spacing is added between its items;
  // end_child_area pops it.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.0f, 0.0f));
  return open;
}

// Has to follow each child_area call, even one that returned false: ImGui wants EndChild in either
// case, and the spacing was pushed in either case. The pop comes first because the push was made
// inside the child.
void end_child_area() {
  ImGui::PopStyleVar();
  ImGui::EndChild();
}

void card_outline(ImDrawList* list, const ImRect& r) {
  const float radius = std::clamp(std::trunc(metric(&Metrics::left_card_r)), 0.0f, 255.0f);
  const bool light = widgets::light_theme();
  paint::stroke_rect(list, r, paint::Corners::all(radius), light ? black_alpha(13) : white_alpha(6), 1.0f,
                     light ? paint::Stroke::Outside : paint::Stroke::Inside);
}

// The light theme's shadow lies one point lower and is painted first, so the fill covers all of it
// but the rim.
void card_ground(ImDrawList* list, const ImRect& r) {
  const float radius = whole_round(metric(&Metrics::left_card_r));
  if (widgets::light_theme()) {
    ImRect shadow = r;
    shadow.Translate(ImVec2(0.0f, 1.0f));
    paint::drop_shadow(list, shadow, 0.0f, 3.0f, black_alpha(13));
  }
  paint::fill_rect(list, r, paint::Corners::all(radius), pick(grey(23), grey(255)));
}

// Painted at fixed offsets from the row's two ends: the 18 wide icon starts at the padding and the
// title 10 after it. The summary is measured first, so that it can end 10 before the caret
// whatever its length. Nothing here moves the cursor; section_card reserves the row.
void folded_head(LeftSection section, const LeftColumnInput& in, const ImRect& row) {
  ImDrawList* list = ImGui::GetWindowDrawList();
  const float pad = metric(&Metrics::left_title_pad);
  const float mid = (row.Min.y + row.Max.y) / 2.0f;
  const bool info = section == LeftSection::Info;
  const ImVec2 ic(row.Min.x + pad + 9.0f, mid);
  paint_icon(list, ImRect(ImVec2(ic.x - 9.0f, mid - 9.0f), ImVec2(ic.x + 9.0f, mid + 9.0f)),
             info ? "info" : "chart-line", pick(grey(212), grey(26)));
  paint::text_left_middle(list, ImVec2(row.Min.x + pad + 28.0f, mid), cards::kMedium, kTitleSize,
                          info ? "Info" : "Scopes", pick(grey(240), grey(26)));
  const paint::Colour quiet = pick(grey(138), grey(92));
  const float caret_right = row.Max.x - pad;
  paint_icon(list, ImRect(ImVec2(caret_right - 13.0f, mid - 6.5f), ImVec2(caret_right, mid + 6.5f)),
             "caret-down", quiet);
  const std::string summary = folded_summary(section, in);
  const float w = paint::text_width(paint::kProportional, font(&Fonts::readout), summary);
  paint::text_left_middle(list, ImVec2(caret_right - 13.0f - 10.0f - w, mid), paint::kProportional,
                          font(&Fonts::readout), summary, quiet);
}

// One section's card at the cursor, folded or not; true when its fold flipped.
bool section_card(std::set<LeftSection>& folded, LeftSection section, const LeftColumnInput& in, float x,
                  float w) {
  // Read once, so the drawing and the click below agree on the state; a flip shows from the next
  // frame on.
  const bool is_folded = folded.contains(section);
  ImDrawList* list = ImGui::GetWindowDrawList();
  ImGui::SetCursorScreenPos(ImVec2(x, ImGui::GetCursorScreenPos().y));
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImRect card;
  if (is_folded) {
    card = ImRect(at, ImVec2(at.x + w, at.y + metric(&Metrics::left_head_h)));
    card_ground(list, card);
    folded_head(section, in, card);
    ImGui::Dummy(card.GetSize());
    card_outline(list, card);
  } else if (section == LeftSection::Scopes) {
    card = scopes_card(in, x, w);
  } else {
    // The ground must lie under the body, but its height is known only once the body has moved the
    // cursor. The body therefore goes to channel 1 and the ground afterwards to channel 0, and the
    // merge puts channel 0 underneath.
    list->ChannelsSplit(2);
    list->ChannelsSetCurrent(1);
    add_space(metric(&Metrics::left_info_top));
    info_body(in, x, w);
    add_space(metric(&Metrics::left_info_bottom));
    card = ImRect(at, ImVec2(at.x + w, ImGui::GetCursorScreenPos().y));
    list->ChannelsSetCurrent(0);
    card_ground(list, card);
    list->ChannelsMerge();
    card_outline(list, card);
  }
  // Only the top strip, as tall as a folded row, takes the click, so the rest of an open card does
  // not fold it.
  const ImRect strip(
      card.Min, ImVec2(card.Max.x, card.Min.y + std::min(metric(&Metrics::left_head_h), card.GetHeight())));
  const ui::Response r =
      ui::interact(ui::id_of(ImGui::GetID("fold"), "fold", int(section)), strip, ui::kClick);
  if (r.hovered) ui::set_cursor(ui::Cursor::Hand);
  if (!r.clicked) return false;
  if (is_folded)
    folded.erase(section);
  else
    folded.insert(section);
  return true;
}

}  // namespace

// The sections are served first and the presets get what is left. With a column of 1000, grips of
// 10, a least sheet of 200 and a gap of 8, the usable room is 772 and the sections' limit 600.
// Content of 500 is shown whole, which leaves the presets min(272, 400) = 272, so a wish for 300 +
// 16 is cut to 272. In a column too short for the fixed parts both areas get 0.
ColumnHeights column_heights(float column_h, std::optional<float> accordion, std::optional<float> presets,
                             float content_h, float presets_wanted) {
  ColumnHeights h;
  const float grip_h = metric(&Metrics::left_grip_h), gap = metric(&Metrics::row_gap);
  h.usable = std::max(column_h - 2.0f * grip_h - metric(&Metrics::left_min_sheet) - gap, 0.0f);
  h.max_sections = std::min(h.usable, 0.6f * column_h);
  h.sections =
      accordion ? ui::safe_clamp(*accordion, 0.0f, h.max_sections) : std::min(content_h, h.max_sections);
  h.max_presets = std::max(std::min(h.usable - h.sections, 0.4f * column_h), 0.0f);
  h.presets = ui::safe_clamp(presets ? *presets : presets_wanted + 2.0f * gap, 0.0f, h.max_presets);
  return h;
}

// The new height starts from the one shown, not from the field, so the first drag of an area
// without a stored height does not jump. The field is written only when the pointer moves while
// pressed: a plain click leaves the height automatic. The field changes during the whole drag, but
// true comes once, at its end.
bool grip(const ImRect& row, std::string_view id, float current, float limit, std::optional<float>& field) {
  const ui::Response r =
      ui::interact(ui::id_of(ImGui::GetID(id.data(), id.data() + id.size()), id), row, ui::kDrag);
  const bool active = r.hovered || r.dragged || r.pressed;
  if (active) ui::set_cursor(ui::Cursor::ResizeVertical);
  const float d = ImGui::GetIO().MouseDelta.y;
  if (r.pressed && d != 0.0f) field = ui::safe_clamp(current + d, 0.0f, limit);
  const float w = metric(&Metrics::left_grip_w), t = metric(&Metrics::left_grip_thick);
  const ImVec2 c = row.GetCenter();
  paint::fill_rect(ImGui::GetWindowDrawList(),
                   ImRect(ImVec2(c.x - w / 2.0f, c.y - t / 2.0f), ImVec2(c.x + w / 2.0f, c.y + t / 2.0f)),
                   paint::Corners::all(std::trunc(t / 2.0f)),
                   active ? pick(grey(138), grey(92)) : pick(white_alpha(36), black_alpha(36)));
  return r.drag_stopped;
}

LeftColumnResult show_left_column(const ImRect& rect, LeftLayout layout, const LeftColumnInput& in) {
  LeftColumnResult result;
  const float W = rect.GetWidth(), H = rect.GetHeight();
  const float gap = metric(&Metrics::row_gap), grip_h = metric(&Metrics::left_grip_h);
  // Without a stored height the sections area is as tall as its content, up to its
  // limit. It is drawn at the content's height of the frame before (all its room in the
  // first frame), so that it never lies over the grip under it.
  float& last_content =
      ui::memory().get_or(ImGui::GetID("left-sections-content"), std::numeric_limits<float>::max());
  const float wanted = in.presets.height ? in.presets.height(W - 2.0f * gap) : 0.0f;
  // Only the sections' height is used here and it does not depend on the presets, so their
  // arguments are placeholders.
  const float room = column_heights(H, layout.accordion, std::nullopt, last_content, 0.0f).sections;

  // The scroll area keeps a least size of its own; drawing is held to the room it was
  // given, so a short sections area never lies over the cards below it.
  ImGui::PushClipRect(rect.Min, ImVec2(rect.Max.x, rect.Min.y + room), true);
  const float content_h = left_scroll_area(
      ImRect(rect.Min, ImVec2(rect.Max.x, rect.Min.y + room)), std::nullopt, [&](const ImRect& inner) {
        add_space(gap);
        if (section_card(layout.folded, LeftSection::Info, in, inner.Min.x + snap(gap), W - 2.0f * gap))
          result.layout_changed = true;
        scopes_slot(W, [&](float width) {
          if (section_card(layout.folded, LeftSection::Scopes, in, inner.Min.x + snap(gap), width))
            result.layout_changed = true;
        });
        return ImGui::GetCursorScreenPos().y - inner.Min.y;
      });
  ImGui::PopClipRect();
  // Kept for the next frame, which sizes the sections area by it.
  last_content = content_h;

  // Everything below the cards is placed by the height measured in this frame. A grip changes its
  // field after this point, so a drag moves the areas one frame later.
  const ColumnHeights h = column_heights(H, layout.accordion, layout.presets, content_h, wanted);
  const float S = h.sections;
  const ImRect grip1(ImVec2(rect.Min.x, rect.Min.y + S), ImVec2(rect.Max.x, rect.Min.y + S + grip_h));
  if (grip(grip1, "left-grip", S, h.max_sections, layout.accordion)) result.layout_changed = true;

  const float g = rect.Min.y + S + grip_h;
  const float P = h.presets;
  if (P > 0.0f && in.presets.draw) {
    if (child_area(ImRect(ImVec2(rect.Min.x, g), ImVec2(rect.Max.x, g + P)), "left-presets")) {
      // One gap stays free above and below the card, and it never grows past what the panel asked
      // for: an area of 272 with gaps of 8 gives a card of at most 256.
      const float card_h = std::min(wanted, std::max(P - 2.0f * gap, 0.0f));
      const ImVec2 at(rect.Min.x + gap, g + snap(gap));
      in.presets.draw(ImRect(at, ImVec2(at.x + W - 2.0f * gap, at.y + card_h)));
    }
    end_child_area();
  }
  const ImRect grip2(ImVec2(rect.Min.x, g + P), ImVec2(rect.Max.x, g + P + grip_h));
  if (grip(grip2, "presets-grip", P, h.max_presets, layout.presets)) result.layout_changed = true;
  // The height calculation held back both grips, the bottom gap and the least sheet height, so the
  // sheet keeps that least height unless the column is too short for them: 1000 - 500 - 272 - 20 -
  // 8 = 200.
  result.sheet_rect =
      ImRect(ImVec2(rect.Min.x + gap, g + P + grip_h), ImVec2(rect.Max.x - gap, rect.Max.y - gap));
  return result;
}

std::string folded_summary(LeftSection section, const LeftColumnInput& in) {
  if (section == LeftSection::Info) {
    if (in.facts == nullptr || in.facts->width == 0 || in.facts->height == 0) return {};
    return fmt::format("{} x {}", in.facts->width, in.facts->height);
  }
  return clipped_text(in.luma_histogram);
}

// Without a stored width, the column is a card's width plus a row gap on either side.
float clamp_to_token_bounds(std::optional<float> width, float lower) {
  const float w = width.value_or(metric(&Metrics::card_width) + 2.0f * metric(&Metrics::row_gap));
  return ui::safe_clamp(w, lower, metric(&Metrics::max_sidebar_w));
}

namespace {

// The comparison uses the bounded, rounded width, so a change from 300.2 to 300.4 stores nothing.
// An empty field equals no number, so the first call stores a width and marks the state dirty.
bool store_width(look::SidebarState& state, std::optional<float>& stored, float width, float lower) {
  const float w = std::round(clamp_to_token_bounds(width, lower));
  if (stored == w) return false;
  stored = w;
  state.dirty = true;
  return true;
}

}  // namespace

bool clamp_left_width(look::SidebarState& state, float width) {
  return store_width(state, state.left_w, width, metric(&Metrics::min_left_w));
}

bool clamp_right_width(look::SidebarState& state, float width) {
  return store_width(state, state.right_w, width, metric(&Metrics::min_right_w));
}

}  // namespace tintaver::sidebar::left
