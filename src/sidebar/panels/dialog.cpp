/*
 * Measures and paints a modal card through ImGui, and builds the cards that it is given. `show`
 * wraps the prose, works out content and card height, opens a window, paints shadow, ground and
 * title, puts the body in a scrolling child and ends with the buttons, whose clicked index it
 * returns. The size functions serve both measuring and painting, so a change to a gap or a height
 * has to reach both sides. Nothing is kept here between frames: window, scroll position and button
 * ids hang on the card's title. The builders only fill a `DialogCard`, and the order of their
 * buttons decides what a returned index means.
 */
#include "sidebar/panels/dialog.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "sidebar/kit/cards.hpp"
#include "sidebar/kit/theme.hpp"
#include "sidebar/kit/widgets/interact.hpp"
#include "sidebar/kit/widgets/paint.hpp"
#include "sidebar/kit/widgets/pill.hpp"
#include "sidebar/kit/widgets/theme_flags.hpp"

namespace tintaver::sidebar::dialog {
namespace {

using paint::Colour;
using theme::font;
using theme::Fonts;
using theme::metric;
using theme::Metrics;

using cards::grey;
using cards::pick;

Colour card_fill() {
  return pick(grey(23), grey(255));
}

// The accent triple: dark-theme accent, hover accent, light-theme accent.
Colour accent(bool neutral, std::size_t which) {
  // `which` has to stay within 0 to 2, because the neutral triple follows directly: neutral hover
  // is 3 + 1 = entry 4, while a `which` of 3 would read the other triple.
  return widgets::pill_palette()[(neutral ? 3 : 0) + which];
}
// Hover wins over the theme: both themes share the middle entry of the triple, and only the
// resting colour differs.
Colour primary_fill(bool hovered) {
  const bool neutral = widgets::neutral_accent();
  if (hovered) return accent(neutral, 1);
  return accent(neutral, widgets::light_theme() ? 2 : 0);
}

// The prose broken into lines that fit the inner width, painted line by line, so a
// long text never asks one draw call for more vertices than a draw list holds.
struct Prose {
  ImFont* font = nullptr;
  float size = 0.0f;
  // Views, not copies: the text they point into has to outlive this struct. In `show` that is the
  // caller's card, which stays put for the whole call.
  std::vector<std::string_view> lines;
  // The line pitch is the bare font size. `draw_body` steps by the same amount, so extra leading
  // would have to be added in both places.
  float height() const { return size * static_cast<float>(lines.size()); }
};
Prose lay_out(std::string_view prose) {
  return Prose{paint::family(cards::kProportional), font(&Fonts::note),
               cards::wrap_lines(prose, cards::kProportional, font(&Fonts::note), inner_width())};
}

// What the card needs besides its content. `show` subtracts it from the card's height to find the
// room left for the body.
float fixed_part(const DialogCard& card) {
  return header_h() + metric(&Metrics::dialog_gap) + foot_h(!card.buttons.empty());
}

float radius() {
  return cards::corner_radius(metric(&Metrics::dialog_radius));
}

// Runs inside the scrolling child, so the cursor position it starts from already includes the
// scroll offset.
void draw_body(const DialogCard& card, const Prose& prose, float content_h) {
  ImDrawList* list = ImGui::GetWindowDrawList();
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const float width = inner_width();
  // Painting into a draw list does not advance ImGui's layout. This empty item claims the full
  // content height, which is what gives the child its scroll range.
  ImGui::Dummy(ImVec2(width, content_h));
  const ImU32 ink = paint::ink(pick(grey(163), grey(74)));
  const float clip_top = list->GetClipRectMin().y, clip_bottom = list->GetClipRectMax().y;
  for (std::size_t i = 0; i < prose.lines.size(); ++i) {
    const float y = origin.y + prose.size * static_cast<float>(i);
    // Drops lines wholly outside the clip. With size 12 and a clip from 100 to 200, a line at 80
    // ends at 92 and is skipped, while one at 90 ends at 102 and is painted.
    if (y + prose.size < clip_top || y > clip_bottom) continue;
    const std::string_view line = prose.lines[i];
    // The end pointer is needed because a view into the prose has no terminating zero of its own.
    list->AddText(prose.font, prose.size, ImVec2(origin.x, y), ink, line.data(), line.data() + line.size());
  }
  const float gap = metric(&Metrics::dialog_gap), h = row_h(), pad = metric(&Metrics::dialog_row_pad_x);
  const float size = font(&Fonts::note);
  // Each fact puts its gap above itself, as `content_height` counts it. With prose 24, gap 8 and
  // row 30, two facts fill 32 to 62 and 70 to 100, and the formula gives 24 + 2 × 38 = 100.
  float y = origin.y + prose.height();
  for (const DialogFact& fact : card.facts) {
    const ImRect row(origin.x, y + gap, origin.x + width, y + gap + h);
    paint::fill_rect(list, row, paint::Corners::all(cards::corner_radius(metric(&Metrics::dialog_row_r))),
                     pick(grey(31), grey(245)));
    const float mid = (row.Min.y + row.Max.y) / 2.0f;
    paint::text_left_middle(list, ImVec2(row.Min.x + pad, mid), cards::kProportional, size, fact.label,
                            pick(grey(138), grey(92)));
    const float vw = paint::text_width(cards::kMedium, size, fact.value);
    paint::text_left_middle(list, ImVec2(row.Max.x - pad - vw, mid), cards::kMedium, size, fact.value,
                            pick(grey(240), grey(26)));
    y = row.Max.y;
  }
}

// One button: its fill (or progress bar) and label; true when clicked.
bool draw_button(ImDrawList* list, ImGuiID id, const ImRect& rect, const DialogButton& button,
                 std::optional<float> progress) {
  const ui::Response r = ui::interact(id, rect, ui::kClick | ui::kFocus);
  if (r.hovered) ui::set_cursor(ui::Cursor::Hand);
  const paint::Corners corners = paint::Corners::all(cards::corner_radius(metric(&Metrics::dialog_button_r)));
  const Colour fill = button.primary ? primary_fill(r.hovered)
                                     : (r.hovered ? pick(grey(48), grey(228)) : pick(grey(38), grey(240)));
  paint::fill_rect(list, rect, corners, fill);
  const float size = font(&Fonts::note);
  const float tw = paint::text_width(cards::kMedium, size, button.label);
  const ImVec2 at(rect.GetCenter().x - tw / 2.0f, rect.GetCenter().y);
  // Progress counts only for primary buttons. The accent fill from above is covered with a plain
  // ground, and the label is then painted twice, clipped on either side of the progress edge, so
  // its colour can change in the middle of a letter.
  if (button.primary && progress) {
    paint::fill_rect(list, rect, corners, pick(grey(31), grey(245)));
    const float f = ui::safe_clamp(*progress, 0.0f, 1.0f);
    // A rectangle from 100 to 200 with progress 0.25 puts the edge at 125. A value that is still
    // not finite after the clamp counts as 0 and leaves the bar empty.
    const float edge = rect.Min.x + rect.GetWidth() * (std::isfinite(f) ? f : 0.0f);
    {
      // The inner block ends this clip before the one for the right part begins, so the two do not
      // nest.
      paint::ClipScope clip(list, ImRect(rect.Min, ImVec2(edge, rect.Max.y)));
      // Fills the whole rectangle and lets the clip cut it, so the left corners stay round and the
      // moving edge stays straight.
      paint::fill_rect(list, rect, corners, accent(false, widgets::light_theme() ? 2 : 0));
      paint::text_left_middle(list, at, cards::kMedium, size, button.label, grey(26));
    }
    paint::ClipScope clip(list, ImRect(ImVec2(edge, rect.Min.y), rect.Max));
    paint::text_left_middle(list, at, cards::kMedium, size, button.label, pick(grey(240), grey(26)));
  } else {
    paint::text_left_middle(list, at, cards::kMedium, size, button.label,
                            button.primary ? grey(26) : pick(grey(163), grey(74)));
  }
  return r.clicked;
}

}  // namespace

float title_h() {
  return font(&Fonts::dialog_title) * 1.2f;
}
float row_h() {
  return font(&Fonts::note) * 1.2f + 2.0f * metric(&Metrics::dialog_row_pad_y);
}
// Sets the button off so that an end cap of half its height shares its centre with the card's
// corner: radius 24 and height 32 give 24 - 16 = 8. The radius must be at least half the button
// height, or the inset turns negative.
float button_inset() {
  return metric(&Metrics::dialog_radius) - metric(&Metrics::dialog_button_h) / 2.0f;
}
float inner_width() {
  return metric(&Metrics::dialog_width) - 2.0f * metric(&Metrics::dialog_pad);
}
float header_h() {
  return metric(&Metrics::dialog_pad) + title_h() + metric(&Metrics::dialog_gap);
}
// With buttons the foot is the button and the inset beneath it; without them the ordinary padding
// closes the card.
float foot_h(bool has_buttons) {
  return has_buttons ? metric(&Metrics::dialog_button_h) + button_inset() : metric(&Metrics::dialog_pad);
}

float content_height(const DialogCard& card, float prose_h) {
  return prose_h + static_cast<float>(card.facts.size()) * (metric(&Metrics::dialog_gap) + row_h());
}

// The one-row minimum raises the limit, not the card itself. With fixed part 100, padding 20 and
// row 30, an area of 300 limits the card to 260, and an area of 120 to 130, more than the area
// holds. Content of 10 still gives a card of 110.
float card_height(const DialogCard& card, float content_h, float area_h) {
  const float fixed = fixed_part(card);
  return std::min(fixed + content_h, std::max(area_h - 2.0f * metric(&Metrics::dialog_pad), fixed + row_h()));
}

std::vector<ImRect> button_rects(const DialogCard& card, const ImRect& card_rect) {
  std::vector<ImRect> rects(card.buttons.size());
  const float inset = button_inset(), h = metric(&Metrics::dialog_button_h);
  const float pad = metric(&Metrics::dialog_button_pad_x), gap = metric(&Metrics::dialog_gap);
  const float size = font(&Fonts::note);
  const float bottom = card_rect.Max.y - inset;
  float right = card_rect.Max.x - inset;
  // Goes from the last button to the first, since the right edge is the known one. With the edge
  // at 300, gap 8 and widths 80 and 60, the last takes 240 to 300 and the first 152 to 232. The
  // test before the decrement also copes with an empty list.
  for (std::size_t i = card.buttons.size(); i-- > 0;) {
    const float w = paint::text_width(cards::kMedium, size, card.buttons[i].label) + 2.0f * pad;
    rects[i] = ImRect(right - w, bottom - h, right, bottom);
    right -= w + gap;
  }
  return rects;
}

std::optional<std::size_t> show(const ImRect& area, const DialogCard& card) {
  const Prose prose = lay_out(card.prose);
  const float content_h = content_height(card, prose.height());
  const float pad = metric(&Metrics::dialog_pad);
  const ImVec2 size(std::min(metric(&Metrics::dialog_width), area.GetWidth() - 2.0f * pad),
                    card_height(card, content_h, area.GetHeight()));
  const ImVec2 centre = area.GetCenter();
  const ImRect rect(ImVec2(centre.x - size.x / 2.0f, centre.y - size.y / 2.0f),
                    ImVec2(centre.x + size.x / 2.0f, centre.y + size.y / 2.0f));

  // The title is part of the window's id, so cards with equal titles share one window. The
  // progress, finished and failed cards are all "Updating" and follow each other in the same one.
  const std::string window = fmt::format("##dialog/{}", card.title);
  // Position and size are set again in each frame, so the card stays centred when the area or its
  // content changes.
  ImGui::SetNextWindowPos(rect.Min);
  ImGui::SetNextWindowSize(size);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.0f, 0.0f));
  ImGui::Begin(window.c_str(), nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoFocusOnAppearing |
                   ImGuiWindowFlags_NoNav);
  // Repeated in each frame, so a window that was raised since then does not stay above the card.
  ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
  ImDrawList* list = ImGui::GetWindowDrawList();
  {
    // The shadow reaches past the card, so past the card's own window.
    const ImGuiIO& io = ImGui::GetIO();
    // Passing false replaces the window's clip rectangle instead of intersecting with it.
    list->PushClipRect(ImVec2(0.0f, 0.0f), io.DisplaySize, false);
    cards::paint_card_shadow(list, rect, radius());
    list->PopClipRect();
  }
  const paint::Corners corners = paint::Corners::all(radius());
  paint::fill_rect(list, rect, corners, card_fill());
  paint::stroke_rect(list, rect, corners, pick(paint::argb(6, 6, 6, 6), paint::argb(8, 0, 0, 0)), 1.0f,
                     paint::Stroke::Inside);
  paint::text(list, ImVec2(rect.Min.x + pad, rect.Min.y + pad), cards::kMedium, font(&Fonts::dialog_title),
              card.title, pick(grey(240), grey(26)));

  // An uncapped card leaves exactly the content height here. A card capped at 260 with a fixed
  // part of 100 leaves 160, and the rest is reached by scrolling.
  const float body_h = std::max(size.y - fixed_part(card), 0.0f);
  const ImRect body(rect.Min.x + pad, rect.Min.y + header_h(), rect.Max.x - pad,
                    rect.Min.y + header_h() + body_h);
  ImGui::SetCursorScreenPos(body.Min);
  const std::string scroll = fmt::format("dialog-scroll/{}", card.title);
  // A child of no height would fill the rest of the card (and cover its buttons).
  if (std::min(body_h, content_h) >= 1.0f) {
    ImGui::BeginChild(scroll.c_str(), ImVec2(body.GetWidth(), std::min(body_h, content_h)), false,
                      ImGuiWindowFlags_NoBackground);
    draw_body(card, prose, content_h);
    ImGui::EndChild();
  }
  // Half a pixel of slack keeps float rounding from counting as a cut: 160 against 160.3 still
  // fits, 160 against 400 does not.
  if (body_h < content_h - 0.5f) {
    const float gap = metric(&Metrics::dialog_gap);
    cards::paint_vertical_fade(list, ImRect(body.Min.x, body.Max.y - gap, body.Max.x, body.Max.y),
                               paint::Colour{0}, card_fill());
  }

  std::optional<std::size_t> clicked;
  // Button ids come from the title and the index, not the label, so the progress button keeps its
  // id while its percentage changes.
  const ImGuiID base = ui::id_of(ui::id_of(ImHashStr("dialog-btn"), card.title), "buttons");
  const auto rects = button_rects(card, rect);
  // The buttons come before the card-wide area below, which covers the same pixels and is meant to
  // get only what they leave.
  for (std::size_t i = 0; i < card.buttons.size(); ++i) {
    if (draw_button(list, ui::id_of(base, "button", static_cast<int>(i)), rects[i], card.buttons[i],
                    card.progress)) {
      clicked = i;
    }
  }
  // The rest of the card takes the pointer, so nothing beneath it reacts.
  ui::interact(ui::id_of(ui::id_of(ImHashStr("dialog"), card.title), "card"), rect, ui::kClickDrag);
  ImGui::End();
  // Has to match the number of style variables pushed before `Begin`.
  ImGui::PopStyleVar(3);
  return clicked;
}

DialogCard update_offer(std::string_view version, std::string_view notes, std::string_view released,
                        std::string_view running, std::string_view download_size) {
  // The views are copied into strings, so the card may outlive the arguments. Index 0 is "Later"
  // and 1 is "Update now".
  return DialogCard{std::nullopt,
                    fmt::format("Tintaver {} is available", version),
                    std::string(notes),
                    {{"Released", std::string(released)},
                     {"You are running", std::string(running)},
                     {"Download", std::string(download_size)}},
                    {{"Later", false}, {"Update now", true}}};
}

DialogCard update_progress(std::string_view step,
                           std::optional<std::pair<std::string, std::string>> downloaded,
                           std::optional<float> fraction) {
  // Progress is set even without a fraction, so the primary button is drawn as an empty bar rather
  // than as a full accent button.
  DialogCard card{fraction.value_or(0.0f), "Updating", std::string(step), {}, {}};
  if (downloaded)
    card.facts.push_back({"Downloaded", fmt::format("{} / {}", downloaded->first, downloaded->second)});
  // A fraction of 0.256 reads "26%"; without one the label stays empty.
  const std::string label =
      fraction ? fmt::format("{:.0f}%", static_cast<double>(*fraction) * 100.0) : std::string();
  // The bar is a button too: a click on it comes back as index 1, and only 0 means "Cancel".
  card.buttons = {{"Cancel", false}, {label, true}};
  return card;
}

DialogCard update_finished() {
  return DialogCard{std::nullopt, "Updating", "The update is installed", {}, {{"Restart now", true}}};
}

// "Close" is not primary, so this card has no accent button.
DialogCard update_failed(std::string_view error) {
  return DialogCard{std::nullopt, "Updating", std::string(error), {}, {{"Close", false}}};
}

DialogCard open_failed(std::string_view reason) {
  return DialogCard{
      std::nullopt, "This file did not open", std::string(reason), {}, {{"Open another", true}}};
}

DialogCard catalogue_held() {
  return DialogCard{
      std::nullopt,
      "The catalogue is open in another window",
      "Until that window closes, this one lists no contact sheet. The looks edited here are kept and "
      "stored in the catalogue as soon as the other window lets it go, while this one is still open.",
      {},
      {{"OK", true}}};
}

// Here the primary button stands first: 0 overwrites, 1 saves under another name and 2 cancels,
// unlike the cards that start with the harmless choice.
DialogCard preset_overwrite(std::string_view name, std::size_t modules) {
  return DialogCard{
      std::nullopt,
      fmt::format("Overwrite {}?", name),
      fmt::format("Its {} module{} are replaced by this frame's values. Frames already carrying it keep "
                  "what they have.",
                  modules, modules == 1 ? "" : "s"),
      {},
      {{"OVERWRITE", true}, {"Save As...", false}, {"Cancel", false}}};
}

// `ask` relies on this order, reading index 1 as the confirmation.
DialogCard question_card(const Question& question) {
  return DialogCard{
      std::nullopt, question.title, question.prose, {}, {{"Cancel", false}, {question.confirm, true}}};
}

// Empty means that no button was clicked in this frame, so the question is still open and has to
// be shown again in the next.
std::optional<bool> ask(const ImRect& area, const Question& question) {
  const auto clicked = show(area, question_card(question));
  if (!clicked) return std::nullopt;
  return *clicked == 1;
}

}  // namespace tintaver::sidebar::dialog
