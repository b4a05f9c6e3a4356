/*
 * Each row function asks `control_request_for` what the current pass wants of its control and acts
 * on the answer. In the collect pass it appends a description of the row to `ctx.rows`; in the
 * apply pass it writes an arriving value through the caller's reference; in the draw pass these
 * functions change nothing. They return true only when a value was stored, so a module body can
 * run the same calls in every pass. The value's kind is checked first and an option index next,
 * both before anything is written.
 */
#include "sidebar/ctl.hpp"

#include <cmath>
#include <limits>

#include "util/log.hpp"
#include "util/stop.hpp"

namespace tintaver::sidebar {
namespace {

constexpr std::string_view kTarget = "tintaver::sidebar";

// The three kinds that carry a value. Draw, Report and NotRequested carry none, which is why
// `takes` answers false for them instead of treating them as a mismatch.
bool is_value(RequestKind k) {
  return k == RequestKind::Num || k == RequestKind::Flag || k == RequestKind::Choice;
}

// The answer for a row that takes one value kind: the value, or the stop for another.
bool takes(const ControlRequest& answer, ControlId id, RequestKind declared, std::string_view declared_name) {
  // Draw and NotRequested leave here, so a row without a request keeps its value. Callers deal
  // with Report before they get this far.
  if (!is_value(answer.kind)) return false;
  // A value of the wrong kind, such as a Flag for a slider, is a programming error and not a
  // refusable input, so it does not go through `ctx.refuse`.
  if (answer.kind != declared) panic_kind_mismatch(answer, id, declared_name);
  return true;
}

// An option index a row has no option for is refused; the row keeps its value.
bool option_in_range(BodyCtx& ctx, ControlId id, std::size_t index, std::size_t count) {
  // With three options the indices 0 to 2 pass and 3 is refused; an empty option list refuses
  // every index.
  if (index < count) return true;
  ctx.refuse(fmt::format("{} has no option {}", id, index));
  return false;
}

// Turns a slider's float into an unsigned integer, rounding halves away from zero and saturating
// at the limits of T: for a byte, 2.5 gives 3, -4 gives 0 and 300 gives 255.
template <typename T>
T whole_number(float v) {
  // Written as a negated comparison so that NaN, which compares false with everything, also
  // becomes 0 and never reaches the cast.
  if (!(v > 0.0f)) return 0;
  const double r = std::round(static_cast<double>(v));
  // The test is >= because the largest 64-bit value rounds up to 2^64 as a double; a number equal
  // to that would not fit T, and casting it would be undefined. Infinity ends here too.
  if (r >= static_cast<double>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
  return static_cast<T>(r);
}

}  // namespace

// Names a request together with its value for the mismatch message, for example `Flag(true)`;
// kinds without a value give their name alone.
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

// The result holds the address of `value`, so the referenced variable must outlive the use of the
// returned arguments.
widgets::SliderArgs slider_args(const SliderSpec& spec, float& value, float default_value) {
  widgets::ValueFormat format{.unit = spec.unit, .decimals = spec.decimals, .display_scale = spec.display_scale,
                              .is_signed = spec.is_signed};
  // Replaces the whole format, so the unit, decimals, display scale and sign set just above no
  // longer apply to a percent slider's text. The `is_signed` of the arguments themselves still
  // comes from the spec.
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

// The generic lambda compiles only if each alternative of `CollectedRow` has an `id` member, which
// a new row type must therefore supply.
ControlId row_id(const CollectedRow& row) {
  return std::visit([](const auto& r) { return r.id; }, row);
}

// Draw and Collect answer every control alike; only Apply looks at the queued requests.
ControlRequest control_request_for(BodyCtx& ctx, ControlId id) {
  switch (ctx.pass) {
    case BodyPass::Draw:
      return ControlRequest::draw(id);
    case BodyPass::Collect:
      return ControlRequest::report(id);
    case BodyPass::Apply:
      break;
  }
  // The first request with this id wins; a later one for the same id is not reached by this call.
  // The flag given to `note_change` is false for Num and true for the other kinds.
  for (const ControlRequest& r : ctx.requests) {
    if (r.id != id) continue;
    ctx.note_change(r.kind != RequestKind::Num);
    return r;
  }
  // No request names this control, which is the usual case for most rows when a single control is
  // being changed.
  return ControlRequest{id, RequestKind::NotRequested};
}

void panic_kind_mismatch(const ControlRequest& arrived, ControlId id, std::string_view declared) {
  stop("{} is declared as a {}, but a {} arrived for it", id, declared, request_diagnostic(arrived));
}

// The report carries the value as it stands before any change. True means that a number arrived,
// even if it equals the old value.
bool slider_row(BodyCtx& ctx, ControlId id, float& value, const SliderSpec& spec, float default_value) {
  const ControlRequest answer = control_request_for(ctx, id);
  if (answer.kind == RequestKind::Report) {
    ctx.rows.push_back(SliderRow{spec, value, default_value, id});
    return false;
  }
  if (!takes(answer, id, RequestKind::Num, "slider")) return false;
  value = answer.num;
  return true;
}

// Same course as `slider_row`, but the value travels as a float both ways and comes back through
// `whole_number`, so T has to be an unsigned type.
template <typename T>
bool integer_slider_row(BodyCtx& ctx, ControlId id, T& value, const SliderSpec& spec, T default_value) {
  const ControlRequest answer = control_request_for(ctx, id);
  if (answer.kind == RequestKind::Report) {
    ctx.rows.push_back(SliderRow{spec, static_cast<float>(value), static_cast<float>(default_value), id});
    return false;
  }
  if (!takes(answer, id, RequestKind::Num, "slider")) return false;
  value = whole_number<T>(answer.num);
  return true;
}

// The template's body is visible only in this source file, so each integer type used elsewhere
// needs its own instantiation here or the link fails.
template bool integer_slider_row<std::uint8_t>(BodyCtx&, ControlId, std::uint8_t&, const SliderSpec&,
                                               std::uint8_t);
template bool integer_slider_row<std::uint32_t>(BodyCtx&, ControlId, std::uint32_t&, const SliderSpec&,
                                                std::uint32_t);
template bool integer_slider_row<std::size_t>(BodyCtx&, ControlId, std::size_t&, const SliderSpec&,
                                              std::size_t);

bool switch_row(BodyCtx& ctx, ControlId id, std::string_view label, bool& value) {
  const ControlRequest answer = control_request_for(ctx, id);
  if (answer.kind == RequestKind::Report) {
    ctx.rows.push_back(SwitchRow{label, id, value});
    return false;
  }
  if (!takes(answer, id, RequestKind::Flag, "switch")) return false;
  value = answer.flag;
  return true;
}

namespace {

// The shared apply and collect paths of the two choice forms.
template <typename Row>
bool option_choice(BodyCtx& ctx, ControlId id, std::size_t count, std::size_t& index, Row&& report) {
  const ControlRequest answer = control_request_for(ctx, id);
  if (answer.kind == RequestKind::Report) {
    // The row is built by a callable so that the work happens only in the collect pass; it
    // captures by reference and runs before the caller returns.
    ctx.rows.push_back(report());
    return false;
  }
  if (!takes(answer, id, RequestKind::Choice, "segmented control")) return false;
  // Checked before the assignment, so a refused index leaves the old choice in place.
  if (!option_in_range(ctx, id, answer.choice, count)) return false;
  index = answer.choice;
  return true;
}

}  // namespace

bool choice_row(BodyCtx& ctx, ControlId id, std::string_view label, std::span<const std::string_view> options,
                std::size_t& index) {
  return option_choice(ctx, id, options.size(), index, [&] { return ChoiceRow{label, options, index, id}; });
}

bool chip_choice_row(BodyCtx& ctx, ControlId id, std::span<const std::string_view> options,
                     std::size_t& index) {
  return option_choice(ctx, id, options.size(), index, [&] { return IndexedChoiceRow{options, index, id}; });
}

// A triple cannot be set by a request: any value kind counts as a mismatch, and its report holds
// nothing but the id.
bool triple_row(BodyCtx& ctx, ControlId id, std::string_view, float (&)[3]) {
  const ControlRequest answer = control_request_for(ctx, id);
  if (answer.kind == RequestKind::Report) {
    ctx.rows.push_back(TripleRow{id});
    return false;
  }
  if (is_value(answer.kind)) panic_kind_mismatch(answer, id, "triple");
  return false;
}

namespace {

// A row holding a switch and a second control: the collect pass reports both halves,
// the apply pass sets the switch and then hands the second half its own answer.
template <typename Second>
bool switch_pair(BodyCtx& ctx, ControlId switch_id, std::string_view label, bool& on, CollectedRow second_row,
                 Second&& second) {
  // The pass is tested directly because one call has to report two rows, the switch always ahead
  // of its partner.
  if (ctx.pass == BodyPass::Collect) {
    ctx.rows.push_back(SwitchRow{label, switch_id, on});
    ctx.rows.push_back(std::move(second_row));
    return false;
  }
  if (ctx.pass != BodyPass::Apply) return false;
  bool changed = false;
  if (const ControlRequest s = control_request_for(ctx, switch_id);
      takes(s, switch_id, RequestKind::Flag, "switch")) {
    on = s.flag;
    changed = true;
  }
  // `|=` evaluates `second()` even when the switch has already changed; a short-circuiting `||`
  // would drop the second half's request whenever both arrive together.
  changed |= second();
  return changed;
}

}  // namespace

bool switched_slider_row(BodyCtx& ctx, ControlId switch_id, bool& on, ControlId slider_id, float& value,
                         const SliderSpec& spec, float default_value) {
  // The switch takes the short label if the spec has one and otherwise shares the slider's label.
  return switch_pair(ctx, switch_id, spec.short_label.value_or(spec.label), on,
                     SliderRow{spec, value, default_value, slider_id}, [&] {
                       const ControlRequest l = control_request_for(ctx, slider_id);
                       if (!takes(l, slider_id, RequestKind::Num, "slider")) return false;
                       value = l.num;
                       return true;
                     });
}

bool switch_choice_row(BodyCtx& ctx, ControlId switch_id, bool& on, ControlId choice_id,
                       std::string_view label, std::span<const std::string_view> options,
                       std::size_t& index) {
  return switch_pair(ctx, switch_id, label, on, ChoiceRow{label, options, index, choice_id}, [&] {
    const ControlRequest c = control_request_for(ctx, choice_id);
    if (!takes(c, choice_id, RequestKind::Choice, "segmented control")) return false;
    if (!option_in_range(ctx, choice_id, c.choice, options.size())) return false;
    index = c.choice;
    return true;
  });
}

// The order of the group names decides the order of the result, and within a group the table's
// order is kept. An entry whose group is not listed is left out. Option indices of a stock row are
// positions in this result, so changing the groups changes what an index means.
std::vector<film_data::StockEntry> stock_catalogue(bool papers) {
  static constexpr std::string_view kFilmGroups[] = {"Kodak Pro", "Kodak Consumer", "Kodak Cine", "Fujifilm",
                                                     "Slide Film"};
  static constexpr std::string_view kPaperGroups[] = {"Kodak Pro", "Kodak Consumer", "Kodak Cine",
                                                      "Fujifilm"};
  const auto all = film_data::stock_catalogue();
  // The split relies on the table holding its camera films first, `kCameraFilmCount` of them, and
  // the papers after.
  const auto table =
      papers ? all.subspan(film_data::kCameraFilmCount) : all.first(film_data::kCameraFilmCount);
  std::vector<film_data::StockEntry> out;
  for (std::string_view group : papers ? std::span<const std::string_view>(kPaperGroups)
                                       : std::span<const std::string_view>(kFilmGroups))
    for (const film_data::StockEntry& e : table)
      if (e.group == group) out.push_back(e);
  return out;
}

// The catalogue must be built with the same `papers` value the sender of the index used, since a
// Choice is resolved by position.
bool stock_row(BodyCtx& ctx, ControlId id, bool papers, std::string& stock) {
  const auto catalogue = stock_catalogue(papers);
  const film_data::StockEntry* current = nullptr;
  for (const film_data::StockEntry& e : catalogue)
    if (e.id == stock) current = &e;
  const ControlRequest answer = control_request_for(ctx, id);
  if (answer.kind == RequestKind::Report) {
    // An unknown stock is no error here: it is logged, the row is reported with an empty name, and
    // `stock` stays as it was.
    if (!current) log::warn(kTarget, "{} is set to {}, which no profile answers to", id, stock);
    ctx.rows.push_back(StockRow{current ? current->full_name : std::string_view(), id});
    return false;
  }
  if (!takes(answer, id, RequestKind::Choice, "segmented control")) return false;
  if (!option_in_range(ctx, id, answer.choice, catalogue.size())) return false;
  stock = std::string(catalogue[answer.choice].id);
  return true;
}

}  // namespace tintaver::sidebar
