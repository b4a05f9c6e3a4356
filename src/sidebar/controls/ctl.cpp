/*
 * Runs the rows of a settings body through three passes with the same calls: Collect lists the
 * rows, Draw shows their widgets, and Apply sets values from queued requests. control_request_for
 * turns the current pass into an answer; the row functions branch on it and return true when they
 * wrote to the caller's value. Before a widget is placed, the drawing path checks visibility,
 * flushes captions, adds the gap and lists the id in ctx.drawn. While the context is curating,
 * rows are drawn inert and no value changes. Choices and stocks are requested by position, so the
 * order of their lists matters.
 */
#include "sidebar/controls/ctl.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "sidebar/controls/editors/stock_picker.hpp"
#include "sidebar/controls/rows.hpp"
#include "sidebar/kit/theme.hpp"
#include "sidebar/kit/widgets/row_frame.hpp"
#include "sidebar/kit/widgets/segmented.hpp"
#include "sidebar/kit/widgets/theme_flags.hpp"
#include "sidebar/kit/widgets/toggle.hpp"
#include "util/log.hpp"
#include "util/stop.hpp"

namespace tintaver::sidebar {
namespace {

constexpr std::string_view kTarget = "tintaver::sidebar";

// These kinds carry a value to store; Draw, Report and NotRequested carry none.
bool is_value(RequestKind k) {
  return k == RequestKind::Num || k == RequestKind::Flag || k == RequestKind::Choice;
}

// The answer for a row that takes one value kind: the value, or the stop for another.
bool takes(const ControlRequest& answer, ControlId id, RequestKind declared, std::string_view declared_name) {
  // NotRequested ends here with false, so a row nobody asked for keeps its value. A value of
  // another kind is not converted: a Flag sent to a slider goes to panic_kind_mismatch.
  if (!is_value(answer.kind)) return false;
  if (answer.kind != declared) panic_kind_mismatch(answer, id, declared_name);
  return true;
}

// An option index a row has no option for is refused; the row keeps its value.
bool option_in_range(BodyCtx& ctx, ControlId id, std::size_t index, std::size_t count) {
  // Positions count from zero, so a row with 3 options takes 0 to 2 and refuses 3. A row without
  // options refuses every index.
  if (index < count) return true;
  ctx.refuse(fmt::format("{} has no option {}", id, index));
  return false;
}

// The label a row draws: the context's prefix joined by " · ", or the label.
std::string drawn_label(const BodyCtx& ctx, std::string_view label) {
  // The prefix "Print" and the label "Contrast" give "Print · Contrast". Slider rows hand the
  // prefix to the widget through label_prefix instead.
  return ctx.label_prefix.empty() ? std::string(label) : fmt::format("{} · {}", ctx.label_prefix, label);
}

// The common head of every row's draw path: false when the row is not shown.
bool begin_row(BodyCtx& ctx, ControlId id) {
  // Visibility is settled before anything is placed, so a hidden row flushes no captions, adds no
  // gap and is not listed in drawn.
  ctx.row_shown = false;
  if (!row_visible(ctx, id)) return false;
  flush_captions(ctx);
  row_gap_before(ctx);
  ctx.drawn.push_back(id);
  return true;
}

// Draws a slider row on a copy of the value; the copy when the user moved it.
std::optional<float> draw_slider(BodyCtx& ctx, ControlId id, float value, const SliderSpec& spec,
                                 float default_value) {
  // The spec is copied because the context's prefix belongs only to the drawn slider; the caller's
  // spec stays as it was.
  SliderSpec shown = spec;
  shown.label_prefix = ctx.label_prefix;
  if (!begin_row(ctx, id)) return std::nullopt;
  // slider_args keeps a pointer to this copy, so it has to outlive the widget call.
  float local = value;
  if (ctx.curating()) {
    // The disabled slider is drawn at the row's curated opacity, and the rect it took is then
    // handed to the overlay. Returning nothing makes the caller keep its value.
    const ImRect rect = disabled_scope(
        curated_opacity(ctx, id), [&] { widgets::slider_widget(slider_args(shown, local, default_value)); });
    curate_overlay(ctx, rect, id);
    return std::nullopt;
  }
  const RowStart start = row_start();
  const widgets::SliderOutcome out = widgets::slider_widget(slider_args(shown, local, default_value));
  note_row_hover(ctx, id, start);
  if (!out.response.changed) return std::nullopt;
  // Sliders and triples pass false where switches and choices pass true; control_request_for makes
  // the same split for requests.
  ctx.note_change(false);
  return local;
}

// A choice row: the label at the left, the options as a group at the right.
bool draw_choice(BodyCtx& ctx, ControlId id, std::string_view label,
                 std::span<const std::string_view> options, std::size_t& index,
                 std::span<const std::string_view> icons) {
  if (!begin_row(ctx, id)) return false;
  // Shared by the curating and live paths. The segmented widget writes the picked option through
  // its pointer to chosen; both calls pass a copy, so the row's own index moves only at the
  // assignment below.
  const auto draw = [&](std::size_t& chosen) {
    const float row_h = theme::metric(&theme::Metrics::row_h);
    const widgets::RowFrame frame =
        widgets::control_response({.height = row_h, .right = widgets::RowInset::PickerGroup});
    const float mid = (frame.row.Min.y + frame.row.Max.y) / 2.0f;
    const bool light = widgets::light_theme();
    paint::text_left_middle(ImGui::GetWindowDrawList(), ImVec2(frame.inner.Min.x, mid), "InterTightMedium",
                            theme::font(&theme::Fonts::label), drawn_label(ctx, label),
                            light ? 0xFF4A4A4Au : 0xFFA3A3A3u);
    const widgets::Segmented seg{.selected = &chosen, .options = options, .badges = icons};
    const ImVec2 size = widgets::segmented_size(seg);
    // The group is measured first, then set flush with the inner right edge and centred on the
    // row: an edge at 300 and a width of 120 put its left side at 180.
    const ImRect group(ImVec2(frame.inner.Max.x - size.x, mid - size.y / 2.0f),
                       ImVec2(frame.inner.Max.x, mid + size.y / 2.0f));
    return widgets::segmented_show(seg, group).changed;
  };
  std::size_t chosen = index;
  if (ctx.curating()) {
    curate_overlay(ctx, disabled_scope(curated_opacity(ctx, id), [&] { draw(chosen); }), id);
    return false;
  }
  const RowStart start = row_start();
  const bool changed = draw(chosen);
  note_row_hover(ctx, id, start);
  if (!changed) return false;
  index = chosen;
  ctx.note_change(true);
  return true;
}

// The grouped picker over the catalogue, the current stock highlighted; a click
// stores the stock at the clicked position.
bool draw_stock_picker(BodyCtx& ctx, ControlId id, bool papers,
                       std::span<const film_data::StockEntry> catalogue, std::string& stock) {
  if (!begin_row(ctx, id)) return false;
  const auto current =
      std::find_if(catalogue.begin(), catalogue.end(), [&](const auto& e) { return e.id == stock; });
  // A stock missing from the catalogue gives the end position, equal to the size, so no entry is
  // highlighted. The bounds test after the click keeps that position from being used as an index.
  std::size_t position = static_cast<std::size_t>(current - catalogue.begin());
  const editors::PickerPlan plan =
      editors::stock_picker_columns(papers, std::max(ImGui::GetContentRegionAvail().x, 0.0f));
  // A stock can be neither starred nor pinned: while curating the picker is faded
  // and takes no click.
  if (ctx.curating()) {
    disabled_scope(kTripleCuratingOpacity, [&] { editors::show_grouped_picker(id, plan, position); });
    return false;
  }
  const RowStart start = row_start();
  const bool clicked = editors::show_grouped_picker(id, plan, position);
  note_row_hover(ctx, id, start);
  if (!clicked || position >= catalogue.size()) return false;
  // The clicked position comes from the picker's plan but is read from the catalogue, so both must
  // list the stocks in the same order. A click on the stock already set still counts as a change.
  stock = std::string(catalogue[position].id);
  ctx.note_change(true);
  return true;
}

}  // namespace

// Reserves a pane across the available width, fills its background and returns the rect for the
// caller to draw in. The height is 0.62 of the width up to 180: a width of 200 gives 124, while
// 400 would give 248 and is held at 180.
ImRect figure_pane() {
  const float width = std::max(ImGui::GetContentRegionAvail().x, 0.0f);
  const ui::Response r =
      ui::allocate(ui::next_auto_id(), ImVec2(width, std::min(0.62f * width, 180.0f)), ui::kHover);
  // Taking the insets off the row's radius lets the pane's corners follow the row's. If the insets
  // are larger than the radius, the clamp gives square corners.
  const float radius = std::clamp(
      std::round(theme::metric(&theme::Metrics::row_r) - theme::metric(&theme::Metrics::group_inset) -
                 theme::metric(&theme::Metrics::cell_gap)),
      0.0f, 255.0f);
  paint::fill_rect(ImGui::GetWindowDrawList(), r.rect, paint::Corners::all(radius),
                   widgets::light_theme() ? 0xFFE9E9E9u : 0xFF1F1F1Fu);
  return r.rect;
}

// Places a switch line with a figure pane below it in one row. The widget works on the caller's
// bool directly; the returned flag says whether it was flipped, and the returned rect is where the
// caller draws the figure.
std::pair<ImRect, bool> switched_figure_row(std::string_view label, bool& on) {
  using theme::metric;
  using theme::Metrics;
  const float pad = metric(&Metrics::stock_pad), row_h = metric(&Metrics::row_h);
  const float width = std::max(ImGui::GetContentRegionAvail().x, 0.0f);
  // The figure is sized before the frame is requested, because the row's height depends on it.
  // With width 220, pad 10 and row_h 36 the figure is 200 * 0.62 = 124 high and the row 10 + 124 +
  // 36 = 170.
  const float figure_h = std::min(std::max(width - 2.0f * pad, 0.0f) * 0.62f, 180.0f);
  const widgets::RowFrame frame = widgets::control_response(
      {.inner_height = row_h, .height = pad + figure_h + row_h, .left = widgets::RowInset::RidingSwitch});
  const ImRect strip(frame.row.Min, ImVec2(frame.row.Max.x, frame.row.Min.y + row_h));
  const bool flipped = widgets::switch_line_content(strip, label, on, frame.inner.Min.x);
  // The figure starts right under the strip and keeps pad at the sides and below, which is the
  // single pad counted in the row's height.
  const ImRect figure(ImVec2(frame.row.Min.x + pad, strip.Max.y),
                      ImVec2(frame.row.Max.x - pad, frame.row.Max.y - pad));
  // The upper corners are 4 points tighter than the lower ones: with row_r 18 and pad 8 they come
  // to 6 and 10.
  const float top = std::clamp(std::round(metric(&Metrics::row_r) - pad - 4.0f), 0.0f, 255.0f);
  const float bottom = std::clamp(std::round(metric(&Metrics::row_r) - pad), 0.0f, 255.0f);
  paint::fill_rect(ImGui::GetWindowDrawList(), figure, paint::Corners{top, top, bottom, bottom},
                   widgets::light_theme() ? 0xFFE9E9E9u : 0xFF1F1F1Fu);
  return {figure, flipped};
}

// Spells out a request for the stop message: a choice of 3 becomes "Choice(3)". Kinds without a
// value give just their name.
std::string request_diagnostic(const ControlRequest& r) {
  switch (r.kind) {
    case RequestKind::Num:
      return fmt::format("Num({})", r.num);
    case RequestKind::Flag:
      return fmt::format("Flag({})", r.flag);
    case RequestKind::Choice:
      return fmt::format("Choice({})", r.choice);
    case RequestKind::Draw:
      return "Draw";
    case RequestKind::Report:
      return "Report";
    case RequestKind::NotRequested:
      break;
  }
  return "NotRequested";
}

// The result holds a pointer to value, so that float must stay alive until the widget has run.
widgets::SliderArgs slider_args(const SliderSpec& spec, float& value, float default_value) {
  widgets::ValueFormat format{.unit = spec.unit,
                              .decimals = spec.decimals,
                              .display_scale = spec.display_scale,
                              .is_signed = spec.is_signed};
  // Percent replaces the whole format: the spec's unit, decimals and display_scale are dropped.
  // The sign flag still reaches the widget through its own field below.
  if (spec.percent) format = widgets::ValueFormat{.percent = true};
  return {.default_value = default_value,
          .fill_origin = spec.fill_origin,
          .step = spec.step,
          .scale = spec.track_scale,
          .format = format,
          .value = &value,
          .label = spec.label,
          .label_prefix = spec.label_prefix,
          .colouring = spec.track_colouring,
          .min = spec.range_min,
          .max = spec.range_max,
          .mark_count = spec.mark_count,
          .is_signed = spec.is_signed};
}

namespace {

ControlId find_control_of_name(std::string_view prefix, std::string_view name) {
  std::array<char, 64> joined{};
  const std::size_t length = prefix.size() + name.size();
  // The test comes before the copies, which would otherwise write past the buffer. The view is
  // built from the length and needs no terminator, so exactly 64 characters still fit.
  if (length > joined.size()) stop("no control is named {}{}", prefix, name);
  std::copy(prefix.begin(), prefix.end(), joined.begin());
  std::copy(name.begin(), name.end(), joined.begin() + static_cast<std::ptrdiff_t>(prefix.size()));
  const std::optional<ControlId> id = look::parse_control_id(std::string_view(joined.data(), length));
  if (!id) stop("no control is named {}{}", prefix, name);
  return *id;
}

}  // namespace

ControlId control_of_name(std::string_view prefix, std::string_view name) {
  // The bodies name nested controls on every pass of every frame, always with the
  // texts of the field rows, which stay where they are: a pair is looked up once per
  // thread and then found first by where its texts lie.
  struct Known {
    // These are views, not copies. Text from a reused buffer must not be passed in: the same
    // address with the same length would find the old entry.
    std::string_view prefix, name;
    ControlId id;
  };
  // One list per thread needs no lock. It gains an entry for each new pair of places, so equal
  // texts stored elsewhere are looked up again and get an entry of their own.
  thread_local std::vector<Known> known;
  // Once the addresses match, comparing the texts settles the length: a view of the first 3
  // characters of a longer name starts at the same place but is another name.
  for (const Known& k : known)
    if (k.prefix.data() == prefix.data() && k.name.data() == name.data() && k.prefix == prefix &&
        k.name == name)
      return k.id;
  const ControlId id = find_control_of_name(prefix, name);
  known.push_back({prefix, name, id});
  return id;
}

// Each row type in the variant must have an id field; a new type without one will not compile.
ControlId row_id(const CollectedRow& row) {
  return std::visit([](const auto& r) { return r.id; }, row);
}

// In Draw and Collect each row gets the same kind of answer. In Apply it gets the request queued
// under its id, or NotRequested, which leaves the value alone.
ControlRequest control_request_for(BodyCtx& ctx, ControlId id) {
  switch (ctx.pass) {
    case BodyPass::Draw:
      return ControlRequest::draw(id);
    case BodyPass::Collect:
      return ControlRequest::report(id);
    case BodyPass::Apply:
      break;
  }
  // The first request for an id wins; a later one for the same id is not reached.
  for (const ControlRequest& r : ctx.requests) {
    if (r.id != id) continue;
    // The change is noted here for the apply pass, so the rows call note_change themselves only
    // when drawing.
    ctx.note_change(r.kind != RequestKind::Num);
    return r;
  }
  return ControlRequest{id, RequestKind::NotRequested};
}

// declared is the widget's name in words, so a message reads "... is declared as a slider, but a
// Flag(true) arrived for it".
void panic_kind_mismatch(const ControlRequest& arrived, ControlId id, std::string_view declared) {
  stop("{} is declared as a {}, but a {} arrived for it", id, declared, request_diagnostic(arrived));
}

// Sets the pattern for the single-value rows: report and leave, draw and write back what the user
// moved, or take the requested number. The result is false for a collect pass and for a row
// without a request.
bool slider_row(BodyCtx& ctx, ControlId id, float& value, const SliderSpec& spec, float default_value) {
  const ControlRequest answer = control_request_for(ctx, id);
  if (answer.kind == RequestKind::Report) {
    ctx.rows.push_back(SliderRow{spec, value, default_value, id});
    return false;
  }
  if (answer.kind == RequestKind::Draw) {
    const std::optional<float> moved = draw_slider(ctx, id, value, spec, default_value);
    if (moved) value = *moved;
    return moved.has_value();
  }
  if (!takes(answer, id, RequestKind::Num, "slider")) return false;
  value = answer.num;
  return true;
}

template <typename T>
bool integer_slider_row(BodyCtx& ctx, ControlId id, T& value, const SliderSpec& spec, T default_value) {
  const ControlRequest answer = control_request_for(ctx, id);
  if (answer.kind == RequestKind::Report) {
    ctx.rows.push_back(SliderRow{spec, static_cast<float>(value), static_cast<float>(default_value), id});
    return false;
  }
  if (answer.kind == RequestKind::Draw) {
    // The slider works in float, so the integer is widened here and brought back by whole_number.
    // A change is judged on the float: a move that ends on the same whole number still returns
    // true.
    const std::optional<float> moved =
        draw_slider(ctx, id, static_cast<float>(value), spec, static_cast<float>(default_value));
    if (moved) value = whole_number<T>(*moved);
    return moved.has_value();
  }
  if (!takes(answer, id, RequestKind::Num, "slider")) return false;
  value = whole_number<T>(answer.num);
  return true;
}

// The template's body is in this file, so code elsewhere can link only against the types named
// here. Another integer type needs its own line.
template bool integer_slider_row<std::uint8_t>(BodyCtx&, ControlId, std::uint8_t&, const SliderSpec&,
                                               std::uint8_t);
template bool integer_slider_row<std::uint32_t>(BodyCtx&, ControlId, std::uint32_t&, const SliderSpec&,
                                                std::uint32_t);

bool switch_row(BodyCtx& ctx, ControlId id, std::string_view label, bool& value,
                std::optional<bool> default_value) {
  const ControlRequest answer = control_request_for(ctx, id);
  if (answer.kind == RequestKind::Report) {
    // The default is reported as an optional, so a switch without a default can be told from one
    // whose default is off.
    ctx.rows.push_back(SwitchRow{label, id, value, default_value});
    return false;
  }
  if (answer.kind == RequestKind::Draw) {
    if (!begin_row(ctx, id)) return false;
    const std::string text = drawn_label(ctx, label);
    if (ctx.curating()) {
      bool copy = value;
      curate_overlay(ctx, disabled_scope(curated_opacity(ctx, id), [&] { widgets::switch_line(text, copy); }),
                     id);
      return false;
    }
    const RowStart start = row_start();
    // The live switch works on value itself, which is already flipped when the call returns; the
    // curating path above hands over a copy to keep value untouched.
    const bool flipped = widgets::switch_line(text, value);
    note_row_hover(ctx, id, start);
    if (flipped) ctx.note_change(true);
    return flipped;
  }
  if (!takes(answer, id, RequestKind::Flag, "switch")) return false;
  value = answer.flag;
  return true;
}

namespace {

// The shared apply and collect paths of the two choice forms.
template <typename Row, typename Draw>
bool option_choice(BodyCtx& ctx, ControlId id, std::size_t count, std::size_t& index, Row&& report,
                   Draw&& draw) {
  // report and draw are callables, so the row record is built only in the collect pass and the
  // widget only in the draw pass. They may capture by reference, since they run before this call
  // returns.
  const ControlRequest answer = control_request_for(ctx, id);
  if (answer.kind == RequestKind::Report) {
    ctx.rows.push_back(report());
    return false;
  }
  if (answer.kind == RequestKind::Draw) return draw();
  if (!takes(answer, id, RequestKind::Choice, "segmented control")) return false;
  // Checked before the assignment, so a refused index leaves the old one in place and the row
  // reports no change.
  if (!option_in_range(ctx, id, answer.choice, count)) return false;
  index = answer.choice;
  return true;
}

}  // namespace

bool choice_row(BodyCtx& ctx, ControlId id, std::string_view label, std::span<const std::string_view> options,
                std::size_t& index, std::span<const std::string_view> icons,
                std::optional<std::size_t> default_index) {
  return option_choice(
      ctx, id, options.size(), index,
      [&] {
        return ChoiceRow{label, options, index, id, default_index};
      },
      [&] { return draw_choice(ctx, id, label, options, index, icons); });
}

// Goes through the same passes as choice_row, but the options fill the available width as a grid
// under an optional caption, and the report carries no label.
bool chip_choice_row(BodyCtx& ctx, ControlId id, std::span<const std::string_view> options,
                     std::size_t& index, const ChipGrid& grid, std::optional<std::size_t> default_index) {
  return option_choice(
      ctx, id, options.size(), index,
      [&] {
        return IndexedChoiceRow{options, index, id, default_index};
      },
      [&] {
        if (!begin_row(ctx, id)) return false;
        if (!grid.caption.empty()) rows::caption_row(grid.caption);
        std::size_t chosen = index;
        const widgets::Segmented seg{.marked = grid.mark,
                                     .size_class = widgets::SizeClass::ChipGrid,
                                     .columns = grid.columns,
                                     .selected = &chosen,
                                     .options = options,
                                     .badges = grid.badges};
        // The place is read before ItemSize, which moves the cursor past the grid. The hover start
        // is built from it too, since the cursor has moved on by then.
        const ImVec2 at = ImGui::GetCursorScreenPos();
        const ImVec2 size(std::max(ImGui::GetContentRegionAvail().x, 0.0f), widgets::segmented_size(seg).y);
        const ImRect rect(at, ImVec2(at.x + size.x, at.y + size.y));
        ImGui::ItemSize(size, 0.0f);
        const RowStart start{at.x, at.y, at.x + size.x};
        if (ctx.curating()) {
          // Both scopes must be alive while segmented_show runs. The grid is faded by one fixed
          // opacity and gets no overlay, unlike a choice_row.
          paint::OpacityScope faded(kTripleCuratingOpacity);
          paint::DisabledScope inert;
          widgets::segmented_show(seg, rect);
          return false;
        }
        const bool changed = widgets::segmented_show(seg, rect).changed;
        note_row_hover(ctx, id, start);
        if (!changed) return false;
        index = chosen;
        ctx.note_change(true);
        return true;
      });
}

// Edits three numbers as one row. The collect pass reports only the id, not the numbers.
bool triple_row(BodyCtx& ctx, ControlId id, std::string_view label, float (&value)[3]) {
  const ControlRequest answer = control_request_for(ctx, id);
  if (answer.kind == RequestKind::Report) {
    ctx.rows.push_back(TripleRow{id});
    return false;
  }
  if (answer.kind == RequestKind::Draw) {
    // The strip edits a copy, and all three numbers are written back together once one has
    // changed.
    float local[3] = {value[0], value[1], value[2]};
    const std::string text = drawn_label(ctx, label);
    if (!begin_row(ctx, id)) return false;
    if (ctx.curating()) {
      disabled_scope(kTripleCuratingOpacity, [&] { widgets::triple_strip(text, local); });
      return false;
    }
    const RowStart start = row_start();
    const bool changed = widgets::triple_strip(text, local);
    note_row_hover(ctx, id, start);
    if (!changed) return false;
    ctx.note_change(false);
    std::copy(std::begin(local), std::end(local), std::begin(value));
    return true;
  }
  // No request kind carries three numbers, so a Num, Flag or Choice for this id ends in the stop,
  // while NotRequested returns false.
  if (is_value(answer.kind)) panic_kind_mismatch(answer, id, "triple");
  return false;
}

namespace {

// A row holding a switch and a second control: the collect pass reports both halves,
// the apply pass sets the switch and then hands the second half its own answer.
template <typename Second>
bool switch_pair(BodyCtx& ctx, ControlId switch_id, std::string_view label, bool& on,
                 std::optional<bool> on_default, CollectedRow second_row, Second&& second) {
  // The switch is listed ahead of the second control. Callers build second_row whatever the pass,
  // but it is used only here.
  if (ctx.pass == BodyPass::Collect) {
    ctx.rows.push_back(SwitchRow{label, switch_id, on, on_default});
    ctx.rows.push_back(std::move(second_row));
    return false;
  }
  // Callers finish the draw pass before they get here, so only Apply is left to handle.
  if (ctx.pass != BodyPass::Apply) return false;
  bool changed = false;
  if (const ControlRequest s = control_request_for(ctx, switch_id);
      takes(s, switch_id, RequestKind::Flag, "switch")) {
    on = s.flag;
    changed = true;
  }
  // Unlike ||, the |= runs second even when the switch was set, so requests for both halves are
  // taken in one pass.
  changed |= second();
  return changed;
}

}  // namespace

// One widget draws both halves, so the draw pass is handled here as a single row; the other passes
// go to switch_pair, which treats the halves as two controls with their own ids.
bool switched_slider_row(BodyCtx& ctx, ControlId switch_id, bool& on, ControlId slider_id, float& value,
                         const SliderSpec& spec, float default_value, std::optional<bool> on_default) {
  if (ctx.pass == BodyPass::Draw) {
    // The slider decides: hiding it hides the row, hiding the switch alone hides nothing.
    ctx.row_shown = false;
    if (!row_visible(ctx, slider_id)) return false;
    flush_captions(ctx);
    row_gap_before(ctx);
    ctx.drawn.insert(ctx.drawn.end(), {switch_id, slider_id});
    SliderSpec shown = spec;
    shown.label_prefix = ctx.label_prefix;
    float local = value;
    if (ctx.curating()) {
      const float switch_opacity = curated_opacity(ctx, switch_id),
                  slider_opacity = curated_opacity(ctx, slider_id);
      // At opacity 1 this scope only disables. The fading is left to the two values passed to the
      // widget, since each half can have its own.
      const ImRect rect = disabled_scope(1.0f, [&] {
        widgets::row_switch(slider_args(shown, local, default_value), on, switch_opacity, slider_opacity);
      });
      // The row is split at the switch's edge so that each id gets its own overlay. With the edge
      // at 60 and an inset of 4, the switch's part ends at 60 and the slider's starts at 64.
      const float edge = widgets::switch_edge(rect.Min.x);
      curate_overlay(ctx, ImRect(rect.Min, ImVec2(edge, rect.Max.y)), switch_id);
      curate_overlay(ctx,
                     ImRect(ImVec2(edge + theme::metric(&theme::Metrics::puck_inset), rect.Min.y), rect.Max),
                     slider_id);
      return false;
    }
    const RowStart start = row_start();
    const widgets::SliderOutcome out =
        widgets::row_switch(slider_args(shown, local, default_value), on, 1.0f, 1.0f);
    note_pair_row_hover(ctx, switch_id, slider_id, start);
    bool changed = false;
    if (out.response.changed) {
      value = local;
      // When the switch was clicked in the same frame, the note below stands for both, so the
      // change is noted once, with true.
      if (!out.switch_clicked) ctx.note_change(false);
      changed = true;
    }
    // The widget only reports the click and the flip is made here, unlike switch_line, which
    // writes to the bool it is given.
    if (out.switch_clicked) {
      on = !on;
      ctx.note_change(true);
      changed = true;
    }
    return changed;
  }
  // The switch is listed under the spec's short label when there is one, otherwise under the full
  // label.
  return switch_pair(ctx, switch_id, spec.short_label.value_or(spec.label), on, on_default,
                     SliderRow{spec, value, default_value, slider_id}, [&] {
                       const ControlRequest l = control_request_for(ctx, slider_id);
                       if (!takes(l, slider_id, RequestKind::Num, "slider")) return false;
                       value = l.num;
                       return true;
                     });
}

bool switch_choice_row(BodyCtx& ctx, ControlId switch_id, bool& on, ControlId choice_id,
                       std::string_view label, std::span<const std::string_view> options, std::size_t& index,
                       std::optional<bool> on_default, std::optional<std::size_t> default_index) {
  if (ctx.pass == BodyPass::Draw) {
    ctx.row_shown = false;
    // Either visible half brings up the whole row, where switched_slider_row asks only about its
    // slider. Both ids are then listed as drawn.
    if (!row_visible(ctx, switch_id) && !row_visible(ctx, choice_id)) return false;
    flush_captions(ctx);
    row_gap_before(ctx);
    ctx.drawn.insert(ctx.drawn.end(), {switch_id, choice_id});
    // Both halves work on copies, so the curating path can share the drawing below without
    // touching the row's values.
    bool flip = on;
    std::size_t chosen = index;
    // The switch at the left with the label after it, the choice at the right, live
    // only while the switch is on.
    const auto draw = [&](float switch_opacity, float choice_opacity) {
      const float row_h = theme::metric(&theme::Metrics::row_h);
      const widgets::RowFrame frame = widgets::control_response({.height = row_h,
                                                                 .left = widgets::RowInset::RidingSwitch,
                                                                 .right = widgets::RowInset::PickerGroup});
      bool flipped = false;
      {
        // This fade ends with its block, before the choice's own fade begins, so it covers only
        // the switch and its label.
        paint::OpacityScope faded(switch_opacity);
        flipped = widgets::switch_line_content(frame.row, drawn_label(ctx, label), flip, frame.inner.Min.x);
      }
      const widgets::Segmented seg{.selected = &chosen, .options = options};
      const ImVec2 size = widgets::segmented_size(seg);
      const float mid = (frame.row.Min.y + frame.row.Max.y) / 2.0f;
      const ImRect group(ImVec2(frame.inner.Max.x - size.x, mid - size.y / 2.0f),
                         ImVec2(frame.inner.Max.x, mid + size.y / 2.0f));
      // The switch is drawn first, so flip already holds this frame's click and the choice dims or
      // wakes at once. Its opacity is multiplied by kDimmedOpacity while the switch is off.
      paint::OpacityScope faded(flip ? choice_opacity : choice_opacity * kDimmedOpacity);
      paint::DisabledScope inert(!flip);
      const bool picked = widgets::segmented_show(seg, group).changed;
      return std::pair{flipped, picked};
    };
    if (ctx.curating()) {
      const float so = curated_opacity(ctx, switch_id), co = curated_opacity(ctx, choice_id);
      const ImRect rect = disabled_scope(1.0f, [&] { draw(so, co); });
      const float edge = widgets::switch_edge(rect.Min.x);
      curate_overlay(ctx, ImRect(rect.Min, ImVec2(edge, rect.Max.y)), switch_id);
      curate_overlay(ctx,
                     ImRect(ImVec2(edge + theme::metric(&theme::Metrics::puck_inset), rect.Min.y), rect.Max),
                     choice_id);
      return false;
    }
    const RowStart start = row_start();
    const auto [flipped, picked] = draw(1.0f, 1.0f);
    note_pair_row_hover(ctx, switch_id, choice_id, start);
    if (!flipped && !picked) return false;
    // Both copies are written back after either change; the half that was not touched gets its old
    // value again.
    on = flip;
    index = chosen;
    ctx.note_change(true);
    return true;
  }
  return switch_pair(ctx, switch_id, label, on, on_default,
                     ChoiceRow{label, options, index, choice_id, default_index}, [&] {
                       // The requested option is stored whether the switch is on or off; only the
                       // drawn choice depends on it.
                       const ControlRequest c = control_request_for(ctx, choice_id);
                       if (!takes(c, choice_id, RequestKind::Choice, "segmented control")) return false;
                       if (!option_in_range(ctx, choice_id, c.choice, options.size())) return false;
                       index = c.choice;
                       return true;
                     });
}

// Builds the list that stock positions refer to: films or papers, by group in the order named
// below and by table order within a group. Reordering the groups changes which stock a given
// Choice number means. An entry whose group is not named is left out.
std::vector<film_data::StockEntry> stock_catalogue(bool papers) {
  static constexpr std::string_view kFilmGroups[] = {"Kodak Pro", "Kodak Consumer", "Kodak Cine", "Fujifilm",
                                                     "Slide Film"};
  static constexpr std::string_view kPaperGroups[] = {"Kodak Pro", "Kodak Consumer", "Kodak Cine",
                                                      "Fujifilm"};
  const auto all = film_data::stock_catalogue();
  // The shared table holds the camera films first and the papers after them, so one count splits
  // it.
  const auto table =
      papers ? all.subspan(film_data::kCameraFilmCount) : all.first(film_data::kCameraFilmCount);
  std::vector<film_data::StockEntry> out;
  // The arrays have five and four names and so differ in type; the spans give the conditional a
  // common one. If the table holds X of the second group and then Y of the first, the result is Y,
  // X.
  for (std::string_view group : papers ? std::span<const std::string_view>(kPaperGroups)
                                       : std::span<const std::string_view>(kFilmGroups))
    for (const film_data::StockEntry& e : table)
      if (e.group == group) out.push_back(e);
  return out;
}

// The row stores a stock's id but is set by position in the catalogue. That list is built anew on
// each call, and current points into it, so the pointer must not outlive the call.
bool stock_row(BodyCtx& ctx, ControlId id, bool papers, std::string& stock) {
  const auto catalogue = stock_catalogue(papers);
  const film_data::StockEntry* current = nullptr;
  for (const film_data::StockEntry& e : catalogue)
    if (e.id == stock) current = &e;
  const ControlRequest answer = control_request_for(ctx, id);
  if (answer.kind == RequestKind::Report) {
    // An id the catalogue does not hold is logged, and the row is still reported, with an empty
    // name.
    if (!current) log::warn(kTarget, "{} is set to {}, which no profile answers to", id, stock);
    ctx.rows.push_back(current ? StockRow{current->full_name, id, current->short_name} : StockRow{{}, id});
    return false;
  }
  if (answer.kind == RequestKind::Draw) return draw_stock_picker(ctx, id, papers, catalogue, stock);
  if (!takes(answer, id, RequestKind::Choice, "segmented control")) return false;
  // Choice 0 means the first stock in the catalogue; a position past its end is refused and the
  // stock stays as it was.
  if (!option_in_range(ctx, id, answer.choice, catalogue.size())) return false;
  stock = std::string(catalogue[answer.choice].id);
  return true;
}

}  // namespace tintaver::sidebar
