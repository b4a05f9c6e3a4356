/*
 * Lays out, draws and reads the window's title bar, and turns the pinned controls into the chips
 * shown on it. Pins are first resolved against the rows their modules report; the resulting items
 * then go in with the rest of the input. Each frame measures the content, decides what to give up
 * when the bar is narrow, and draws the left group, the right group and the pinned strip, whose
 * ends bound the centre text. Nothing is applied here: clicks and edits leave as requests and
 * flags in the response. Measuring and drawing share their width formulas and must change
 * together.
 */
#include "sidebar/panels/titlebar.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "sidebar/controls/module_header.hpp"
#include "sidebar/kit/cards.hpp"
#include "sidebar/kit/icons.hpp"
#include "sidebar/kit/theme.hpp"
#include "sidebar/kit/widgets/paint.hpp"
#include "sidebar/kit/widgets/pin.hpp"
#include "sidebar/kit/widgets/segmented.hpp"
#include "sidebar/kit/widgets/theme_flags.hpp"
#include "sidebar/kit/widgets/toggle.hpp"

namespace tintaver::sidebar::titlebar {

using cards::black_alpha;
using cards::grey;
using cards::pick;
using cards::white_alpha;
using theme::font;
using theme::Fonts;
using theme::metric;
using theme::Metrics;

namespace {

// The folder and the file name are laid out at this size; the fixed gaps between them.
constexpr float kNameSize = 13.5f;
// Counted into the folder's measured width, so the name can start right after that width and an
// absent folder leaves no gap.
constexpr float kFolderGap = 7.0f;
constexpr float kRuleGap = 9.0f;
// The padding applies at both ends of the zoom pill; its width function and its painter both use
// these three values.
constexpr float kReadoutPad = 10.0f;
constexpr float kReadoutGlyph = 12.0f;
constexpr float kReadoutGlyphGap = 6.0f;
constexpr std::string_view kExportLabel = "EXPORT";
// A choice chip's cells are sized as in a title bar.
constexpr widgets::SizeClass kBarCells = widgets::SizeClass::TitleBar;

ImRect square_at(ImVec2 centre, float side) {
  return ImRect(ImVec2(centre.x - side / 2.0f, centre.y - side / 2.0f),
                ImVec2(centre.x + side / 2.0f, centre.y + side / 2.0f));
}

// The width in front of a chip's control. A label takes its own width plus the padding and gap;
// without one, the left margin equals the margin above and below the control, so a 16 high control
// in a 24 high pill gets 4.
float label_part(std::string_view label, float following_h) {
  const float w = label.empty() ? 0.0f : paint::text_width(paint::kProportional, font(&Fonts::note), label);
  if (w > 0.0f) return w + metric(&Metrics::pin_pad_x) + metric(&Metrics::pin_gap);
  return (metric(&Metrics::bar_pill_h) - following_h) / 2.0f;
}

// The views point into the given strings, so the result must not outlive them.
std::vector<std::string_view> views_of(const std::vector<std::string>& texts) {
  return {texts.begin(), texts.end()};
}

// The arguments keep a pointer to `value`, so the caller's variable must live until the widget has
// been measured or shown.
widgets::PinArgs pin_args_of(const SliderChip& c, float& value) {
  return {.default_value = c.default_value,
          .step = c.step,
          .radius = metric(&Metrics::bar_pill_r),
          .scale = c.scale,
          .format = c.format(),
          .value = &value,
          .label = c.label,
          .min = c.min,
          .max = c.max};
}

// The identity comes from the control or action, not from its place in the strip, so an item keeps
// its widget state when its neighbours change.
ImGuiID pin_identity(const BarItem& item) {
  std::array<std::uint8_t, 2> key{};
  if (const auto* a = std::get_if<ActionChip>(&item.chip)) {
    key = a->identity;
  } else {
    const ControlId id = std::visit(
        [](const auto& c) -> ControlId {
          // The test is made at compile time, which lets one visitor also accept a chip type
          // without an `id` member.
          if constexpr (requires { c.id; })
            return c.id;
          else
            return ControlId{};
        },
        item.chip);
    key = {id.group, id.index};
  }
  // Group and index are one byte each, so the product and sum give every pair its own number:
  // group 3, index 7 becomes 775.
  return ui::id_of(ImGuiID{0}, "bar-pin", key[0] * 256 + key[1]);
}

// A round button: hover or on highlight, the glyph, a primary click or keyboard activation.
struct RoundButton {
  std::string_view glyph;
  bool on = false;
  bool enabled = true;
  // Chooses what the look follows: when true, `on` sets the highlight and the tint; when false,
  // there is no lasting highlight and `enabled` sets the tint.
  bool has_on = true;
  bool hand = true;
  bool mirrored = false;
};

// The highlight is painted before the glyph so that it lies beneath it. A button that is on keeps
// its own fill under the pointer, because the hover fill is only the second choice.
bool round_button(ImDrawList* list, ImGuiID id, ImVec2 centre, const RoundButton& b, paint::Colour glyph_on,
                  paint::Colour glyph_off) {
  const float side = metric(&Metrics::bar_button);
  const ui::Response r = ui::interact(id, square_at(centre, side), ui::kClick | ui::kFocus);
  const bool hovered = r.hovered && b.enabled;
  if (b.has_on && b.on)
    paint::fill_circle(list, centre, side / 2.0f, pick(grey(48), grey(228)));
  else if (hovered)
    paint::fill_circle(list, centre, side / 2.0f, pick(grey(38), grey(240)));
  if (hovered && b.hand) ui::set_cursor(ui::Cursor::Hand);
  const ImRect glyph = square_at(centre, metric(&Metrics::bar_glyph));
  const paint::Colour tint = (b.has_on ? b.on : b.enabled) ? glyph_on : glyph_off;
  if (b.mirrored)
    paint_icon_mirrored(list, glyph, b.glyph, tint);
  else
    paint_icon(list, glyph, b.glyph, tint);
  // A disabled button still senses the pointer, but its click is dropped here, so callers need no
  // check of their own.
  return b.enabled && r.clicked;
}

// Builds the pill for both measuring and drawing. With a label its width follows the text; without
// one it is fixed to a round button's width and shows an icon instead.
widgets::PillSpec export_spec(const TitlebarInput& in, bool label) {
  widgets::PillSpec spec;
  spec.job = in.export_job;
  spec.progress = in.export_progress;
  spec.glow = in.export_fill;
  spec.accent = true;
  if (label) {
    spec.text = kExportLabel;
  } else {
    spec.fixed_width = metric(&Metrics::bar_button);
    spec.icon = "export";
  }
  return spec;
}

// Draws one chip into a rectangle that must have the width measured for it, since the label is
// placed from the left edge and the switch or cells from the right. Changes go into the response;
// the item itself stays as it was.
void draw_item(const BarItem& item, const ImRect& rect, TitlebarResponse& out) {
  ImDrawList* list = ImGui::GetWindowDrawList();
  const float pill_h = metric(&Metrics::bar_pill_h);
  const float radius = cards::corner_radius(metric(&Metrics::bar_pill_r));
  const float mid = (rect.Min.y + rect.Max.y) / 2.0f;
  const paint::Colour ground = pick(grey(38), grey(233));
  const paint::Colour ink = pick(grey(163), grey(74));
  const ImGuiID id = pin_identity(item);
  auto label_at = [&](std::string_view label) {
    if (!label.empty())
      paint::text_left_middle(list, ImVec2(rect.Min.x + metric(&Metrics::pin_pad_x), mid),
                              paint::kProportional, font(&Fonts::note), label, ink);
  };
  // Keeps the ids that the inner widgets take from the ID stack apart from one chip to the next.
  ImGui::PushID(static_cast<int>(id));
  if (const auto* s = std::get_if<SliderChip>(&item.chip)) {
    // The widget edits this copy, and a change is sent on as a request carrying the new value.
    float value = s->value;
    widgets::PinArgs args = pin_args_of(*s, value);
    args.id = id;
    if (widgets::pin::show_at(args, rect).changed)
      out.requests.push_back(ControlRequest::number(s->id, value));
  } else if (const auto* w = std::get_if<SwitchChip>(&item.chip)) {
    paint::fill_rect(list, rect, paint::Corners::all(radius), ground);
    label_at(w->label);
    const ImVec2 size = widgets::switch_size();
    // The right margin equals the margin above and below the switch, the same amount the width
    // function adds at that side.
    const float inset = (pill_h - size.y) / 2.0f;
    const ImRect sw(ImVec2(rect.Max.x - inset - size.x, mid - size.y / 2.0f),
                    ImVec2(rect.Max.x - inset, mid + size.y / 2.0f));
    bool value = w->value;
    if (widgets::toggle({.value = &value}, sw).changed)
      out.requests.push_back(ControlRequest::switch_to(w->id, value));
  } else if (const auto* c = std::get_if<ChoiceChip>(&item.chip)) {
    paint::fill_rect(list, rect, paint::Corners::all(radius), ground);
    label_at(c->label);
    const std::vector<std::string_view> options = views_of(c->options);
    // The cells write the newly chosen option into this local index, which the request then
    // carries.
    std::size_t index = c->index;
    widgets::Segmented seg{.size_class = kBarCells, .selected = &index, .options = options};
    const ImVec2 size = widgets::segmented_size(seg);
    const float inset = (pill_h - size.y) / 2.0f;
    const ImRect cells(ImVec2(rect.Max.x - inset - size.x, mid - size.y / 2.0f),
                       ImVec2(rect.Max.x - inset, mid + size.y / 2.0f));
    if (widgets::segmented_show(seg, cells).changed)
      out.requests.push_back(ControlRequest::option(c->id, index));
  } else if (const auto* a = std::get_if<ActionChip>(&item.chip)) {
    const ui::Response r = ui::interact(id, rect, ui::kClick | ui::kFocus);
    paint::fill_rect(list, rect, paint::Corners::all(radius), r.hovered ? pick(grey(77), grey(255)) : ground);
    if (r.hovered) ui::set_cursor(ui::Cursor::Hand);
    const float glyph = metric(&Metrics::bar_glyph);
    const float gx = rect.Min.x + metric(&Metrics::pin_pad_x);
    paint_icon(list, ImRect(ImVec2(gx, mid - glyph / 2.0f), ImVec2(gx + glyph, mid + glyph / 2.0f)), a->icon,
               ink);
    paint::text_left_middle(list, ImVec2(gx + glyph + metric(&Metrics::pin_gap), mid), paint::kProportional,
                            font(&Fonts::note), a->text, ink);
    // Only the action's code is reported; the caller carries it out.
    if (r.clicked) out.actions.push_back(a->action);
  }
  ImGui::PopID();
}

float name_width(std::string_view family, std::string_view text) {
  return paint::text_width(family, kNameSize, text);
}

}  // namespace

// The text that names an item. A choice without a label goes by its current option, or by an empty
// text when its index lies past the options.
std::string item_caption(const BarItem& item) {
  return std::visit(
      [](const auto& c) -> std::string {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, ActionChip>)
          return c.text;
        else if constexpr (std::is_same_v<T, ChoiceChip>) {
          if (!c.label.empty()) return c.label;
          return c.index < c.options.size() ? c.options[c.index] : std::string();
        } else
          return c.label;
      },
      item.chip);
}

// The centre of the first window button, relative to the bar's top left corner: half a button in
// from the left padding, at half the bar's height.
ImVec2 titlebar_metrics() {
  return ImVec2(metric(&Metrics::bar_pad_l) + metric(&Metrics::bar_light) / 2.0f,
                metric(&Metrics::bar_height) / 2.0f);
}

// The right edge of the third window button, measured from the bar's left. With a padding of 12,
// buttons 12 wide and a pitch of 20, that is 12 + 12 + 40 = 64.
float after_the_buttons() {
  return metric(&Metrics::bar_pad_l) + metric(&Metrics::bar_light) + 2.0f * metric(&Metrics::bar_light_pitch);
}

ImRect lights_rect(ImVec2 origin) {
  const float half = metric(&Metrics::bar_light) / 2.0f, mid = origin.y + metric(&Metrics::bar_height) / 2.0f;
  return ImRect(ImVec2(origin.x + metric(&Metrics::bar_pad_l), mid - half),
                ImVec2(origin.x + after_the_buttons(), mid + half));
}

// The buttons' rectangle with a margin for reaching them, clipped so that the zone cannot extend
// beyond the bar.
ImRect lights_hit_rect(ImVec2 origin, const ImRect& bar) {
  ImRect r = lights_rect(origin);
  r.Expand(metric(&Metrics::bar_reach));
  r.ClipWithFull(bar);
  return r;
}

// Tries ever smaller sets of content and returns the first that fits, so what is given up earlier
// stays given up later. The order is undo and redo, the folder, pinned items from the last down to
// one, the zoom readout, the last pinned item, and finally the compact form. The sums must match
// the advances of the drawing functions, or groups would overlap or leave room unused.
Fit fit_titlebar(const FitWidths& w) {
  const float gap = metric(&Metrics::bar_gap), button = metric(&Metrics::bar_button);
  // U is the undo and redo buttons with the divider before them, D the divider of the right group,
  // and R the zoom readout with three buttons: left panel, right panel and gear.
  const float U = 2.0f * button + gap + 1.0f;
  const float D = gap + 1.0f;
  const float R = w.zoom + 3.0f * (button + gap);
  // Each item's width already includes a gap, so the items are summed without adding more.
  const float all = std::accumulate(w.items.begin(), w.items.end(), 0.0f);
  const std::size_t n = w.items.size();
  auto first = [&](std::size_t k) {
    return std::accumulate(w.items.begin(), w.items.begin() + std::ptrdiff_t(k), 0.0f);
  };
  const float base = w.start + gap + w.name + gap;
  Fit fit;
  fit.items = n;
  // With base 246, U 65, folder 60, two items of 100, D 9, R 178 and an export pill of 90,
  // everything needs 848. A bar of 800 drops undo and redo and needs 783; one of 750 also drops
  // the folder and needs 723; one of 700 keeps a single item and needs 623.
  if (base + U + w.folder + all + D + R + w.export_pill <= w.bar) return fit;
  fit.undo = false;
  fit.level = 2;
  if (base + w.folder + all + D + R + w.export_pill <= w.bar) return fit;
  fit.folder = false;
  fit.level = 3;
  // Stops at two items, because one and none have levels of their own; with fewer than two items
  // the loop does not run.
  for (std::size_t k = n; k >= 2; --k) {
    fit.items = k;
    if (base + first(k) + D + R + w.export_pill <= w.bar) return fit;
  }
  fit.level = 4;
  // The minimum keeps the count at zero when nothing is pinned.
  fit.items = std::min<std::size_t>(n, 1);
  if (base + first(fit.items) + D + R + w.export_pill <= w.bar) return fit;
  fit.level = 5;
  fit.zoom = false;
  if (base + first(fit.items) + D + (R - w.zoom) + w.export_pill <= w.bar) return fit;
  fit.level = 6;
  fit.items = 0;
  if (base + D + (R - w.zoom) + w.export_pill <= w.bar) return fit;
  // The last resort is returned whether or not it fits. One overflow button replaces the three
  // others, and the export pill keeps its label only if there is room. A name still too wide is
  // cut when it is drawn.
  fit.level = 7;
  fit.compact = true;
  fit.export_label = base + D + (button + gap) + w.export_pill <= w.bar;
  return fit;
}

float readout_pill_width(std::string_view text) {
  return paint::text_width(paint::kProportional, font(&Fonts::chip), text) + 2.0f * kReadoutPad +
         kReadoutGlyph + kReadoutGlyphGap;
}

// Must give the width that the drawing code fills for the same chip, without the gap to its
// neighbour. Slider chips leave the measuring to the pin widget.
float bar_item_width(const BarItem& item) {
  const float pill_h = metric(&Metrics::bar_pill_h);
  if (const auto* s = std::get_if<SliderChip>(&item.chip)) {
    float value = s->value;
    return widgets::pin::width(pin_args_of(*s, value));
  }
  if (const auto* w = std::get_if<SwitchChip>(&item.chip)) {
    const ImVec2 size = widgets::switch_size();
    return size.x + label_part(w->label, size.y) + (pill_h - size.y) / 2.0f;
  }
  if (const auto* c = std::get_if<ChoiceChip>(&item.chip)) {
    const std::vector<std::string_view> options = views_of(c->options);
    std::size_t index = c->index;
    const ImVec2 size = widgets::segmented_size(
        widgets::Segmented{.size_class = kBarCells, .selected = &index, .options = options});
    return size.x + label_part(c->label, size.y) + (pill_h - size.y) / 2.0f;
  }
  // `std::get` throws if the chip holds another type, so a new kind of chip needs its own branch
  // before this line.
  const auto& a = std::get<ActionChip>(item.chip);
  return 2.0f * metric(&Metrics::pin_pad_x) + metric(&Metrics::bar_glyph) + metric(&Metrics::pin_gap) +
         paint::text_width(paint::kProportional, font(&Fonts::note), a.text);
}

// One gap is added to each item to match the step between items when drawing: widths of 90 and 60
// with a gap of 8 become 98 and 68.
std::vector<float> bar_item_widths(std::span<const BarItem> items) {
  std::vector<float> widths;
  widths.reserve(items.size());
  for (const BarItem& item : items) widths.push_back(bar_item_width(item) + metric(&Metrics::bar_gap));
  return widths;
}

// The line is 1 wide and centred on the given point, so callers leave their gap plus 1 after it.
void paint_bar_divider(ImDrawList* list, ImVec2 centre) {
  const float h = metric(&Metrics::bar_divider_h);
  paint::fill_rect(
      list,
      ImRect(ImVec2(centre.x - 0.5f, centre.y - h / 2.0f), ImVec2(centre.x + 0.5f, centre.y + h / 2.0f)), {},
      pick(white_alpha(6), black_alpha(8)));
}

namespace {

// What the bar's groups draw with: the list, the bar's mid line, the gap and button
// sizes, the glyph tints of a round button and the bar's identity.
struct BarPen {
  ImDrawList* list = nullptr;
  float y = 0.0f, gap = 0.0f, button = 0.0f;
  paint::Colour glyph_on = 0, glyph_off = 0;
  ImGuiID bar_id = 0;
};

// The bar's card: rounded at the top, a shadow below it in the light theme.
void paint_bar_card(ImDrawList* list, const ImRect& bar, bool light) {
  const float r = cards::corner_radius(metric(&Metrics::bar_radius));
  const paint::Corners corners{r, r, 0.0f, 0.0f};
  if (light) {
    ImRect shadow = bar;
    // The shadow is moved down by 1 and painted first, so the card covers all but its rim.
    shadow.Translate(ImVec2(0.0f, 1.0f));
    paint::drop_shadow(list, shadow, 0.0f, 3.0f, black_alpha(13));
  }
  paint::fill_rect(list, bar, corners, pick(grey(23), grey(255)));
  paint::stroke_rect(list, bar, corners, pick(white_alpha(6), black_alpha(13)), 1.0f,
                     light ? paint::Stroke::Outside : paint::Stroke::Inside);
}

// The widths the fit weighs, the bar's items starting at `start`.
FitWidths bar_fit_widths(const TitlebarInput& in, const ImRect& bar, float start, float name_w) {
  const float gap = metric(&Metrics::bar_gap);
  FitWidths widths;
  widths.bar = bar.GetWidth();
  // The fit adds widths up from the bar's left edge, so the screen position is made relative to
  // it.
  widths.start = start - bar.Min.x;
  widths.folder =
      !in.folder.empty() ? paint::text_width(paint::kProportional, kNameSize, in.folder) + kFolderGap : 0.0f;
  // Room for the progress rule is counted even when no progress is shown, so the name does not
  // move when the rule appears or goes.
  widths.name = name_w + metric(&Metrics::bar_rule_w) + kRuleGap;
  widths.items = bar_item_widths(in.items);
  widths.zoom = in.zoom.empty() ? 0.0f : readout_pill_width(in.zoom) + gap;
  // Measured with its label; only the compact form weighs doing without it.
  widths.export_pill = widgets::pill_width(export_spec(in, true)) + metric(&Metrics::bar_pad_r);
  return widths;
}

// The left group from `x` rightwards: the left panel's button unless compact, then the
// undo and redo buttons behind a divider while they fit. Returns the group's right end.
float draw_left_group(const BarPen& pen, const TitlebarInput& in, const Fit& fit, float x,
                      TitlebarResponse& out, std::vector<ImRect>& items) {
  const float y = pen.y, gap = pen.gap, button = pen.button;
  // When the bar is compact the fit has already dropped undo and redo, so this group then draws
  // nothing and returns `x` unchanged.
  if (!fit.compact) {
    const ImVec2 c(x + button / 2.0f, y);
    if (round_button(pen.list, ui::id_of(pen.bar_id, "left"), c,
                     {.glyph = "sidebar-simple", .on = in.left_shown}, pen.glyph_on, pen.glyph_off))
      out.panel_toggle = PanelToggle::Left;
    items.push_back(square_at(c, button));
    x += button + gap;
  }
  if (fit.undo) {
    paint_bar_divider(pen.list, ImVec2(x, y));
    // The step past the divider and the two adjoining buttons add up to the width the fit reserves
    // for undo and redo.
    x += gap + 1.0f;
    const paint::Colour on = pick(grey(212), grey(26)), off = pick(grey(92), grey(189));
    for (int i = 0; i < 2; ++i) {
      // Index 0 is undo and 1 is redo; each follows its own flag for tint and click.
      const bool enabled = i == 0 ? in.can_undo : in.can_redo;
      const ImVec2 c(x + button / 2.0f, y);
      if (round_button(
              pen.list, ui::id_of(pen.bar_id, "step", i), c,
              {.glyph = i == 0 ? "arrow-u-up-left" : "arrow-u-up-right", .enabled = enabled, .has_on = false},
              on, off))
        out.step = i == 0 ? Step::Undo : Step::Redo;
      items.push_back(square_at(c, button));
      x += button;
    }
  }
  return x;
}

// The zoom readout pill ending at `right`: the magnifier and the zoom text.
ImRect paint_zoom_readout(ImDrawList* list, std::string_view zoom, float right, float y) {
  const float w = readout_pill_width(zoom), h = metric(&Metrics::bar_pill_h);
  const ImRect pill_r(ImVec2(right - w, y - h / 2.0f), ImVec2(right, y + h / 2.0f));
  paint::fill_rect(list, pill_r, paint::Corners::all(cards::corner_radius(metric(&Metrics::bar_pill_r))),
                   pick(grey(38), grey(240)));
  const paint::Colour ink = pick(grey(212), grey(26));
  const float gx = pill_r.Min.x + kReadoutPad;
  paint_icon(
      list,
      ImRect(ImVec2(gx, y - kReadoutGlyph / 2.0f), ImVec2(gx + kReadoutGlyph, y + kReadoutGlyph / 2.0f)),
      "magnifying-glass", ink);
  const float tw = paint::text_width(paint::kProportional, font(&Fonts::chip), zoom);
  // Placing the text from the right edge leaves exactly the glyph gap after the magnifier, because
  // the pill's width was summed from the same parts.
  paint::text_left_middle(list, ImVec2(pill_r.Max.x - kReadoutPad - tw, y), paint::kProportional,
                          font(&Fonts::chip), zoom, ink);
  return pill_r;
}

// The right group from `x` leftwards: the export pill, then the overflow button when
// compact, else the gear, the right panel's button and the zoom readout while it fits;
// a divider ends it. Returns where the pinned items begin, leftwards.
float draw_right_group(const BarPen& pen, const TitlebarInput& in, const Fit& fit, float x,
                       TitlebarResponse& out, std::vector<ImRect>& items) {
  const float y = pen.y, gap = pen.gap, button = pen.button;
  // Uses the fit's choice of label, so the pill's width may be less than the one first measured.
  const widgets::PillSpec pill = export_spec(in, fit.export_label);
  const float pill_w = widgets::pill_width(pill);
  const ImRect pill_rect(ImVec2(x - pill_w, y - button / 2.0f), ImVec2(x, y + button / 2.0f));
  ImGui::PushID("export");
  if (widgets::pill_show(pill, pill_rect).clicked) out.actions.push_back(kExport);
  ImGui::PopID();
  items.push_back(pill_rect);
  x -= pill_w + gap;
  if (fit.compact) {
    const ImVec2 c(x - button / 2.0f, y);
    const bool open = in.open_popup.kind == BarPopup::Kind::Columns;
    if (round_button(pen.list, ui::id_of(pen.bar_id, "overflow"), c, {.glyph = "dots-three", .on = open},
                     pen.glyph_on, pen.glyph_off))
      out.popup_request = BarPopup{BarPopup::Kind::Columns, 0};
    // While its popup is open, the button's rectangle is reported as the anchor each frame, so the
    // popup can follow it when the bar is resized.
    if (open) {
      out.anchor_shown = true;
      out.anchor = square_at(c, button);
    }
    items.push_back(square_at(c, button));
    x -= button + gap;
  } else {
    ImVec2 c(x - button / 2.0f, y);
    if (round_button(pen.list, ui::id_of(pen.bar_id, "gear"), c,
                     {.glyph = "gear", .on = in.tab == look::SidebarTab::App, .hand = false}, pen.glyph_on,
                     pen.glyph_off))
      out.gear_clicked = true;
    items.push_back(square_at(c, button));
    x -= button + gap;
    c = ImVec2(x - button / 2.0f, y);
    if (round_button(pen.list, ui::id_of(pen.bar_id, "right"), c,
                     {.glyph = "sidebar-simple", .on = in.right_shown, .mirrored = true}, pen.glyph_on,
                     pen.glyph_off))
      out.panel_toggle = PanelToggle::Right;
    items.push_back(square_at(c, button));
    x -= button + gap;
    // The readout needs both a text and the fit's consent; the width used for the step is the one
    // the pill was painted with.
    if (!in.zoom.empty() && fit.zoom) {
      items.push_back(paint_zoom_readout(pen.list, in.zoom, x, y));
      x -= readout_pill_width(in.zoom) + gap;
    }
  }
  paint_bar_divider(pen.list, ImVec2(x, y));
  // The gap plus 1 for the divider is the D that the fit counted.
  return x - (gap + 1.0f);
}

// The pinned items that fit, from `x` leftwards, the last first; a right click on one
// asks for its menu. Returns the left end of the strip.
float draw_pinned_items(const BarPen& pen, const TitlebarInput& in, const Fit& fit, float x,
                        TitlebarResponse& out, std::vector<ImRect>& items) {
  float left_end = x;
  const ImVec2 mouse = ImGui::GetIO().MousePos;
  // Testing before decrementing lets the unsigned index run down to 0 without wrapping. Items from
  // `fit.items` onwards are those the fit dropped, so the first pins stay longest.
  for (std::size_t k = fit.items; k-- > 0;) {
    const BarItem& item = in.items[k];
    const float w = bar_item_width(item), h = metric(&Metrics::bar_pill_h);
    const ImRect rect(ImVec2(x - w, pen.y - h / 2.0f), ImVec2(x, pen.y + h / 2.0f));
    draw_item(item, rect, out);
    // The right click is tested against the whole chip rather than its widget, so it also works
    // over the label and the margins.
    if (ImGui::IsMouseClicked(ImGuiMouseButton_Right) && rect.Contains(mouse)) {
      // The menu is tied to the item's entry in the pinned list, which can differ from its index
      // here when some pins gave no item.
      out.popup_request = BarPopup{BarPopup::Kind::Item, item.entry};
      cards::press_opens_menu();
    }
    if (in.open_popup.kind == BarPopup::Kind::Item && in.open_popup.item == item.entry) {
      out.anchor_shown = true;
      out.anchor = rect;
    }
    items.push_back(rect);
    x -= w + pen.gap;
    // The end includes the gap left of the last item drawn, so the centre text needs no extra
    // margin; with no items it stays at the starting `x`.
    left_end = x;
  }
  return left_end;
}

// The centre text between the limits: centred while it fits, else against the pinned
// strip, never left of the left limit; a name wider than the room left is cut with
// "…". The progress rule follows the name. Returns the rectangle the text takes.
ImRect draw_centre_text(ImDrawList* list, const TitlebarInput& in, const ImRect& bar, float y, const Fit& fit,
                        const FitWidths& widths, float name_w, float left_limit, float right_limit) {
  const float folder_w = fit.folder ? widths.folder : 0.0f;
  const float rule_w = metric(&Metrics::bar_rule_w), room = std::max(right_limit - left_limit, 0.0f);
  std::string name = in.name;
  float shown_name_w = name_w;
  // The name's width here includes the rule and its gap. Only the name is shortened, to what the
  // folder and the rule leave over, and it is measured again for placing the text.
  if (folder_w + widths.name > room) {
    name = cards::elide_to_width(in.name, kNameSize, room - folder_w - rule_w - kRuleGap, cards::kMedium);
    shown_name_w = name_width(cards::kMedium, name);
  }
  // If even the folder, the rule and its gap exceed the room, neither text nor rule is drawn and
  // the returned rectangle has no width.
  const bool rule_fits = folder_w + rule_w + kRuleGap <= room;
  const float T = rule_fits ? folder_w + shown_name_w + rule_w + kRuleGap : 0.0f;
  const float cx = (bar.Min.x + bar.Max.x) / 2.0f;
  // The upper limit is raised to the left one where needed, since `std::clamp` requires ordered
  // bounds. In a bar from 0 to 1000, a text of 200 would start at 400; with a right limit of 560
  // it starts at 360 instead.
  float tx = std::clamp(cx - T / 2.0f, left_limit, std::max(right_limit - T, left_limit));
  const float text_left = tx;
  if (rule_fits) {
    if (fit.folder && !in.folder.empty()) {
      paint::text_left_middle(list, ImVec2(tx, y), paint::kProportional, kNameSize, in.folder,
                              pick(grey(138), grey(92)));
      tx += widths.folder;
    }
    paint::text_left_middle(list, ImVec2(tx, y), cards::kMedium, kNameSize, name, pick(grey(240), grey(26)));
  }
  const float rule_x = tx + shown_name_w + kRuleGap;
  if (in.progress_shown && rule_fits) {
    paint::fill_rect(list, ImRect(ImVec2(rule_x, y - 1.0f), ImVec2(rule_x + rule_w, y + 1.0f)),
                     paint::Corners::all(1.0f), pick(grey(38), grey(240)));
    // Progress that is not finite counts as 0 and the rest is held between 0 and 1, so the filled
    // part cannot leave the rule.
    const float p = std::isfinite(in.progress) ? std::clamp(in.progress, 0.0f, 1.0f) : 0.0f;
    if (p > 0.0f)
      paint::fill_rect(list, ImRect(ImVec2(rule_x, y - 1.0f), ImVec2(rule_x + p * rule_w, y + 1.0f)),
                       paint::Corners::all(1.0f), widgets::pill_palette()[widgets::light_theme() ? 2 : 0]);
  }
  return ImRect(ImVec2(text_left, y - kNameSize / 2.0f), ImVec2(text_left + T, y + kNameSize / 2.0f));
}

// The bar's own gestures outside the window buttons' zone: a drag moves the window,
// a double click maximises it.
void read_bar_gestures(const ui::Response& own, ImVec2 origin, const ImRect& bar, TitlebarResponse& out) {
  const ImVec2 mouse = ImGui::GetIO().MousePos;
  const ImRect zone = lights_hit_rect(origin, bar);
  const bool hover_in_zone = ImGui::IsMousePosValid(&mouse) && zone.Contains(mouse);
  out.bar_hovered = own.hovered && !hover_in_zone;
  // A drag is judged by where the press began, not by where the pointer is now, so a press on the
  // window buttons cannot turn into a window move by leaving their zone.
  const bool press_in_zone = zone.Contains(own.press_origin);
  if (own.drag_started && !press_in_zone) out.start_window_move = true;
  if (own.double_clicked && !zone.Contains(ImGui::GetIO().MouseClickedPos[0])) out.toggle_maximised = true;
}

}  // namespace

// Runs one frame of the bar for both entry points. The order matters: the card goes under
// everything, the fit must be known before any group is drawn, the right group gives the pinned
// strip its right end, and the centre text needs the limits from both sides.
void draw(const TitlebarInput& in, const ImRect& bar, const ui::Response& own, ImVec2 origin,
          TitlebarResponse& out) {
  const BarPen pen{.list = ImGui::GetWindowDrawList(),
                   .y = (bar.Min.y + bar.Max.y) / 2.0f,
                   .gap = metric(&Metrics::bar_gap),
                   .button = metric(&Metrics::bar_button),
                   .glyph_on = pick(grey(240), grey(26)),
                   .glyph_off = pick(grey(110), grey(92)),
                   .bar_id = own.id};
  if (own.visible) paint_bar_card(pen.list, bar, widgets::light_theme());

  // The content starts after the window buttons, or at the bar's own padding if that is further
  // right. With the buttons ending at 64 and a gap of 8, a bar at 0 starts at 72, while a bar at
  // 300 with a padding of 12 starts at 312.
  const float start =
      std::max(origin.x + after_the_buttons() + pen.gap, bar.Min.x + metric(&Metrics::bar_pad_l));
  const float name_w = name_width(cards::kMedium, in.name);
  const FitWidths widths = bar_fit_widths(in, bar, start, name_w);
  const Fit fit = fit_titlebar(widths);

  std::vector<ImRect> left_items, right_items;
  const float left_limit = draw_left_group(pen, in, fit, start, out, left_items) + pen.gap;
  const float strip_right =
      draw_right_group(pen, in, fit, bar.Max.x - metric(&Metrics::bar_pad_r), out, right_items);
  const float right_limit = draw_pinned_items(pen, in, fit, strip_right, out, right_items);
  const ImRect text =
      draw_centre_text(pen.list, in, bar, pen.y, fit, widths, name_w, left_limit, right_limit);

  // The right side was collected from right to left, so it is added in reverse and the layout
  // reads from left to right.
  out.layout = std::move(left_items);
  out.layout.push_back(text);
  out.layout.insert(out.layout.end(), right_items.rbegin(), right_items.rend());
  read_bar_gestures(own, origin, bar, out);
}

// Draws the bar across the remaining width at the cursor and takes that space in the window. The
// window buttons are placed from the main viewport's corner, not the bar's.
TitlebarResponse show_titlebar(const TitlebarInput& in) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImVec2 pos = window->DC.CursorPos;
  const ImRect bar(pos,
                   ImVec2(pos.x + ImGui::GetContentRegionAvail().x, pos.y + metric(&Metrics::bar_height)));
  // The bar's own sense lies under its items, which take the pointer from it.
  const ui::Response own = ui::allocate(ui::next_auto_id(), bar.GetSize(), ui::kClickDrag | ui::kOverlap);
  TitlebarResponse out;
  draw(in, bar, own, ImGui::GetMainViewport()->Pos, out);
  return out;
}

// Draws into a given rectangle without moving the cursor, with the window buttons measured from
// that rectangle. The rounded width is part of the identity, so bars of different widths in one
// window do not share state; 800.4 counts as 800.
TitlebarResponse show_scratch_titlebar(const TitlebarInput& in, const ImRect& rect) {
  const ui::Response own =
      ui::interact(ui::id_of(ui::id_of("bar"), "bar", static_cast<int>(std::lround(rect.GetWidth()))), rect,
                   ui::kClickDrag | ui::kOverlap);
  TitlebarResponse out;
  draw(in, rect, own, rect.Min, out);
  return out;
}

// Turns one pinned entry into an item with the control's current values. It gives nothing when the
// module's rows were not collected, when the control is not among them, or when its row is no
// slider, switch or choice.
std::optional<BarItem> bar_item_for(std::span<const std::pair<ModuleId, ModuleRows>> collected,
                                    look::BarItem pinned, std::size_t entry) {
  // The reset entry belongs to no module row, so it is handled before the lookup.
  if (pinned.is_reset_all())
    return BarItem{
        ActionChip{kResetAll, "arrow-counter-clockwise", "Reset", {pinned.id.group, pinned.id.index}}, entry};
  const ModuleId module = look::group_module(pinned.id.control_group());
  const auto found =
      std::find_if(collected.begin(), collected.end(), [&](const auto& p) { return p.first == module; });
  if (found == collected.end()) return std::nullopt;
  const auto row = std::find_if(found->second.rows.begin(), found->second.rows.end(),
                                [&](const CollectedRow& r) { return row_id(r) == pinned.id; });
  if (row == found->second.rows.end()) return std::nullopt;
  if (const auto* s = std::get_if<SliderRow>(&*row)) {
    SliderChip c;
    c.id = s->id;
    c.value = s->value;
    c.default_value = s->default_value;
    c.min = s->spec.range_min;
    c.max = s->spec.range_max;
    c.step = s->spec.step;
    c.scale = s->spec.track_scale;
    c.label = std::string(s->spec.short_label.value_or(s->spec.label));
    // A percent slider leaves the unit, decimals, display scale and sign at the chip's defaults
    // and sets only the percent flag.
    if (!s->spec.percent) {
      c.unit = std::string(s->spec.unit);
      c.decimals = s->spec.decimals;
      c.display_scale = s->spec.display_scale;
      c.is_signed = s->spec.is_signed;
    } else {
      c.percent = true;
    }
    return BarItem{std::move(c), entry};
  }
  if (const auto* w = std::get_if<SwitchRow>(&*row))
    return BarItem{SwitchChip{w->id, std::string(w->label), w->value}, entry};
  if (const auto* ch = std::get_if<ChoiceRow>(&*row)) {
    ChoiceChip c{ch->id, std::string(ch->label), {}, ch->index};
    // The option texts are copied into strings the chip owns, so it does not depend on the
    // collected rows, which are gone once the strip has been built.
    for (std::string_view o : ch->options) c.options.emplace_back(o);
    return BarItem{std::move(c), entry};
  }
  return std::nullopt;
}

// Works in two passes: first the rows of every module that has a pin are collected, then each pin
// is looked up in them. The result keeps the order of the pins.
std::vector<BarItem> show_pinned_strip(ModuleSources& sources, const look::SidebarState& sidebar) {
  std::vector<BarItem> items;
  if (sidebar.bar_pinned.empty()) return items;
  std::vector<std::pair<ModuleId, ModuleRows>> collected;
  for (const look::BarItem& pinned : sidebar.bar_pinned) {
    if (pinned.is_reset_all()) continue;
    const ModuleId module = look::group_module(pinned.id.control_group());
    // A module's body runs once however many of its controls are pinned: three pins from two
    // modules run two bodies.
    if (std::any_of(collected.begin(), collected.end(), [&](const auto& p) { return p.first == module; }))
      continue;
    collected.emplace_back(module, run_module_body(module, sources, sidebar));
  }
  // The index passed on is the pin's place in the layout's list, even after skipped pins: if pin 1
  // of 0 to 2 gives no item, the items carry entries 0 and 2.
  for (std::size_t i = 0; i < sidebar.bar_pinned.size(); ++i)
    if (auto item = bar_item_for(collected, sidebar.bar_pinned[i], i)) items.push_back(std::move(*item));
  return items;
}

}  // namespace tintaver::sidebar::titlebar
