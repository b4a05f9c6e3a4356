// The control layer between the module bodies and the look parameters. A module body
// declares its rows once; the body context decides whether a row draws itself, takes
// a value sent from elsewhere (a menu's reset, the pinned bar, `--set`) or reports
// what it is. The same body code therefore serves the draw, apply and collect passes.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "film_data/stock_catalogue.hpp"
#include "film_simulation/field_table.hpp"
#include "film_simulation/stages/bands/band_stage.hpp"
#include "look/control_id.hpp"
#include "look/enums.hpp"
#include "look/sidebar_layout.hpp"
#include "sidebar/kit/widgets/paint.hpp"
#include "sidebar/kit/widgets/slider.hpp"
#include "sidebar/kit/widgets/track.hpp"
#include "util/result.hpp"

namespace tintaver::film_simulation {
struct MaskData;
}

namespace tintaver::sidebar {

using look::ControlGroup;
using look::ControlId;

enum class BodyPass : std::uint8_t { Draw, Apply, Collect };

// The change record of a body run: the kind of the changes it made, none while unset.
enum class ChangeNote : std::uint8_t { Continuous = 0, Discrete = 1, Unset = 2 };

// A control value sent to a row, or an order to draw or report it. `NotRequested` is
// only ever an answer of `control_request_for`, never sent.
enum class RequestKind : std::uint8_t {
  Num = 0,
  Flag = 1,
  Choice = 2,
  Draw = 3,
  Report = 5,
  NotRequested = 6
};

struct ControlRequest {
  ControlId id;
  RequestKind kind = RequestKind::NotRequested;
  float num = 0.0f;
  bool flag = false;
  std::size_t choice = 0;

  static ControlRequest number(ControlId id, float v) { return {id, RequestKind::Num, v, false, 0}; }
  static ControlRequest switch_to(ControlId id, bool on) { return {id, RequestKind::Flag, 0.0f, on, 0}; }
  static ControlRequest option(ControlId id, std::size_t i) {
    return {id, RequestKind::Choice, 0.0f, false, i};
  }
  static ControlRequest draw(ControlId id) { return {id, RequestKind::Draw, 0.0f, false, 0}; }
  static ControlRequest report(ControlId id) { return {id, RequestKind::Report, 0.0f, false, 0}; }
};

// A value written for diagnostics: its kind's name and its payload, "Flag(true)".
std::string request_diagnostic(const ControlRequest& r);

// The description of one slider, built by the module body for each call.
struct SliderSpec {
  std::string_view label{};
  std::string_view label_prefix{};
  std::string_view unit{};
  std::optional<std::string_view> short_label{};
  float range_min = 0.0f;
  float range_max = 1.0f;
  TrackScale track_scale{};
  std::optional<float> fill_origin{};
  std::optional<float> step{};
  std::size_t decimals = 0;
  float display_scale = 1.0f;
  bool percent = false;
  bool is_signed = false;
  std::uint32_t mark_count = 0;
  TrackColouring track_colouring{};

  bool operator==(const SliderSpec&) const = default;
};

// The slider widget's input for a spec over `value`, with `default_value` as the reset.
widgets::SliderArgs slider_args(const SliderSpec& spec, float& value, float default_value);

// What a row reports of itself in the collect pass, or for a Report request.
struct SliderRow {
  SliderSpec spec;
  float value = 0.0f;
  float default_value = 0.0f;
  ControlId id;
};
// A switch's and a choice's default is its field's, none for a row over no field.
struct SwitchRow {
  std::string_view label;
  ControlId id;
  bool value = false;
  std::optional<bool> default_value;
};
struct ChoiceRow {
  std::string_view label;
  std::span<const std::string_view> options;
  std::size_t index = 0;
  ControlId id;
  std::optional<std::size_t> default_index;
};
// A choice over a table of option records, drawn as a grid of chips.
struct IndexedChoiceRow {
  std::span<const std::string_view> options;
  std::size_t index = 0;
  ControlId id;
  std::optional<std::size_t> default_index;
};
struct StockRow {
  std::string_view full_name;
  ControlId id;
  std::string_view short_name{};
};
struct TripleRow {
  ControlId id;
};

using CollectedRow = std::variant<SliderRow, SwitchRow, ChoiceRow, IndexedChoiceRow, StockRow, TripleRow>;

ControlId row_id(const CollectedRow& row);

// An entry of the captions a body defers until the first of their rows is shown.
struct DeferredCaption {
  enum class Kind : std::uint8_t { Advanced, Caption, Range };
  Kind kind = Kind::Caption;
  std::string_view text;
  float low = 0.0f, high = 0.0f;
};

// An action a body raises for the panel to carry out after the run: a tag, the list
// it names (a band list: 0 Selective, 1 Colorize) and one word of payload.
struct PanelAction {
  std::uint8_t tag = 0;
  std::uint8_t list = 0;
  std::uint64_t word = 0;
  bool operator==(const PanelAction&) const = default;
};

struct Rect {
  float left = 0, top = 0, right = 0, bottom = 0;
};

// The histograms of the Scanner stage's last analysis: a sample of its input through
// its linear scan, and of its output.
struct ScanHistograms {
  std::array<std::uint32_t, 256> input{};
  std::array<std::uint32_t, 256> output{};
};

// What the application frame knows of the open picture and the last render, which
// some bodies show: refreshed every frame for the draw contexts; every other context
// reads the empty record.
struct BodyFacts {
  std::string cache_summary;             // "Cache: empty", "Cache: 3.5 MB"; empty reads as "Cache: empty"
  std::string auto_radius;               // "0.80 px"; empty while the picture supplies none
  std::string still_note;                // why the still-picture choices do not apply; empty when they do
  std::string view_note;                 // why the chosen view is not what is shown; empty when it is
  std::uint8_t resolved_demosaic = 255;  // the option Auto resolved to; 255 for none
  std::string lut_refusal;               // why the look cannot be baked into a LUT; empty when it can
  std::string lut_destination;           // where a baked LUT goes, or why it cannot go anywhere
  std::string lut_left_out;   // "Not in the LUT: {}." with what the table cannot hold; empty for nothing
  std::string lut_selective;  // the warning while selective or colorize bands travel in the table
  std::shared_ptr<const ScanHistograms> scan;  // none until a render analysed its scan
};

// The cache summary of a byte count: "Cache: empty" for 0, else the count in MiB with
// one decimal, "Cache: 3.5 MB".
std::string cache_summary(std::uint64_t bytes);
// The automatic capture-sharpening radius as shown: two decimals and " px"; empty for none.
std::string auto_radius_note(std::optional<float> radius);
// The note over the still-picture choices for the open file name (none: no picture).
std::string still_picture_note(std::optional<std::string_view> file_name);

// Merges a change note into a record: unset or discrete take the note, continuous stays.
constexpr ChangeNote merged_change(ChangeNote record, bool discrete) {
  return record == ChangeNote::Continuous ? ChangeNote::Continuous
                                          : (discrete ? ChangeNote::Discrete : ChangeNote::Continuous);
}

// The context one body runs in, for one run of one body.
struct BodyCtx {
  std::optional<std::size_t> band_count;
  BodyPass pass = BodyPass::Collect;
  std::span<const ControlRequest> requests;
  std::vector<CollectedRow> rows;
  std::vector<DeferredCaption> deferred;
  std::uint64_t band_pick_value = 0;
  film_simulation::BandStage band_pick = film_simulation::BandStage::None;
  std::optional<PanelAction> body_action;
  const look::SidebarState* sidebar = nullptr;
  std::span<const ControlId> hidden;
  std::string_view label_prefix;
  // The picture's colour distribution and the band stage it was measured for.
  const film_simulation::MaskData* band_sample = nullptr;
  film_simulation::BandStage band_sample_stage = film_simulation::BandStage::None;
  std::optional<std::span<const ControlId>> filter;
  std::optional<Rect> menu_anchor;
  const BodyFacts* facts = nullptr;  // none reads as the empty record
  // The controls the draw pass drew, in order.
  std::vector<ControlId> drawn;
  std::uint32_t dimmed_depth = 0;
  ControlId curate_click;
  ControlId menu_target;
  bool advanced_open = true;
  bool wants_module_list = false;
  bool row_placed = false;
  bool row_shown = false;
  bool advanced_clicked = false;
  look::CurationMode curation = look::CurationMode::Off;
  ChangeNote change = ChangeNote::Unset;
  // The first request a row refused ("{} has no option {}"); the row kept its value.
  std::optional<std::string> refusal;

  bool curating() const { return curation != look::CurationMode::Off; }
  const BodyFacts& facts_record() const;
  void note_change(bool discrete) { change = merged_change(change, discrete); }
  void refuse(std::string text) {
    if (!refusal) refusal = std::move(text);
  }
};

// What a row learns of itself: Draw in the draw pass, Report in the collect pass, and
// in the apply pass the first request addressed to it (noting the change record) or
// NotRequested.
ControlRequest control_request_for(BodyCtx& ctx, ControlId id);

// Stops the program: a request of another kind than the row declares is a broken
// invariant of its sender.
[[noreturn]] void panic_kind_mismatch(const ControlRequest& arrived, ControlId id, std::string_view declared);

// Defers a caption (or the Advanced pill) for the rows declared inside the scope and
// cuts the list back when the scope ends, so a caption none of whose rows showed is
// dropped.
class CaptionScope {
 public:
  CaptionScope(BodyCtx& ctx, DeferredCaption caption) : ctx_(ctx), length_(ctx.deferred.size()) {
    ctx.deferred.push_back(caption);
  }
  ~CaptionScope() {
    if (ctx_.deferred.size() >= length_) ctx_.deferred.resize(length_);
  }
  CaptionScope(const CaptionScope&) = delete;
  CaptionScope& operator=(const CaptionScope&) = delete;

 private:
  BodyCtx& ctx_;
  std::size_t length_;
};

inline DeferredCaption caption(std::string_view text) {
  return {DeferredCaption::Kind::Caption, text};
}
inline DeferredCaption range_caption(std::string_view text, float low, float high) {
  return {DeferredCaption::Kind::Range, text, low, high};
}
// The value text of a range caption: "{} – {}", each end with two decimals, or "0"
// for zero of either sign.
std::string range_caption_text(float low, float high);
inline DeferredCaption advanced_pill() {
  return {DeferredCaption::Kind::Advanced, {}};
}

// ---- Draw-pass services -------------------------------------------------------

// The opacity of a switched-off module's rows, and of controls outside the set being
// curated.
inline constexpr float kDimmedOpacity = 0.42f;
inline constexpr float kUncuratedOpacity = 0.45f;
inline constexpr float kTripleCuratingOpacity = 0.25f;

// Whether the row of `id` is drawn: not hidden, and listed when a filter is present.
bool row_visible(const BodyCtx& ctx, ControlId id);
// Shows the deferred captions above the row about to be drawn (none in other passes
// or under a filter) and empties the list.
void flush_captions(BodyCtx& ctx);
// The Advanced pill of a body whose advanced rows are closed, in the draw pass
// without a filter; a click sets `advanced_clicked`.
void closed_advanced_pill(BodyCtx& ctx);
// The row gap, snapped to 1/32, before every placed row but the first.
void row_gap_before(BodyCtx& ctx);

// Where a row's drawing began: the layout cursor and the body's right edge.
struct RowStart {
  float left = 0.0f, top = 0.0f, right = 0.0f;
};
RowStart row_start();
// Records the menu anchor of the row when its control's menu is open, and the
// control under a secondary click completed over the row this frame. The pair form
// takes the first control left of the riding switch's edge, else the second.
void note_row_hover(BodyCtx& ctx, ControlId id, const RowStart& start);
void note_pair_row_hover(BodyCtx& ctx, ControlId first, ControlId second, const RowStart& start);
// The click area of a control while curating; a click names it in `curate_click`.
void curate_overlay(BodyCtx& ctx, const ImRect& rect, ControlId id);
// 1 for a control in the set being curated, else 0.45.
float curated_opacity(const BodyCtx& ctx, ControlId id);

// Draws `draw` faded to `opacity` and inert; the rectangle the drawing took.
template <typename Draw>
ImRect disabled_scope(float opacity, Draw&& draw) {
  const RowStart start = row_start();
  {
    paint::OpacityScope faded(opacity);
    paint::DisabledScope inert;
    draw();
  }
  return ImRect(ImVec2(start.left, start.top), ImVec2(start.right, ImGui::GetCursorScreenPos().y));
}

// A small table of rows, each a label and two pickers under two column titles. A
// cell reports the option its field's default shows, when it has one.
struct MatrixCell {
  std::string_view label;
  std::span<const std::string_view> options;
  std::size_t* value = nullptr;
  ControlId id;
  std::optional<std::size_t> default_index{};
};
struct MatrixRow {
  MatrixCell first, second;
  std::string_view label;
};
bool matrix(BodyCtx& ctx, std::string_view first_title, std::string_view second_title,
            std::span<const MatrixRow> rows);

// A note under the row above, drawn only in the draw pass without a filter and while
// that row was shown.
void row_note(BodyCtx& ctx, std::string_view text);

// A slider shown but not editable, faded to 0.42 with `note` in place of its value;
// it never writes the value. The caller handles the passes, the gap and the hover.
struct InertSlider {
  SliderSpec spec;
  float value = 0.0f;
  float default_value = 0.0f;
  std::optional<std::string_view> note;
};
ImRect inert_slider_row(const InertSlider& row);

// One slider of a row holding several side by side: the cell `column` of width
// `cell_width` in `row` (cells `tight_gap` apart). It only draws; the caller handles
// the passes. While curating it is inert and its rectangle takes the curation click.
std::pair<bool, float> slider_cell(const ImRect& row, float cell_width, BodyCtx& ctx, ControlId id,
                                   const SliderSpec& spec, float column, float value, float default_value);

// ---- Rows -------------------------------------------------------------------
// Each returns true when this call set the value (a request applied, even one equal
// to the current value).

bool slider_row(BodyCtx& ctx, ControlId id, float& value, const SliderSpec& spec, float default_value);

// A record held inside another, whose fields' controls are named by the outer field's
// prefix words and their own names: the enlarger's diffusion filter, whose strength is
// "print_" + "diffusion". A record the panel edits at the top carries no prefix.
template <typename R>
struct Nested {
  R* record = nullptr;
  std::string_view prefix;
};

// The record in `outer`'s member `M`, with the prefix its row gives.
template <auto M>
Nested<typename film_simulation::MemberOf<M>::Type> nested(
    typename film_simulation::MemberOf<M>::Record& outer) {
  static constexpr auto row = film_simulation::field_row<M>();
  return {&(outer.*M), row.control_prefix_words};
}

// The control named `prefix` + `name`; a name no control has stops the program.
ControlId control_of_name(std::string_view prefix, std::string_view name);

// The control of member `M`'s row, found when the program is compiled: a row naming
// no control, or a name no control has, does not compile.
template <auto M>
consteval ControlId field_control() {
  constexpr auto row = film_simulation::field_row<M>();
  if (row.control_name.empty()) throw "the member's row names no control";
  return look::control_named(row.control_name);
}

// A slider over one field of a record: the field, its control, its `SliderSpec`
// holding the label, unit, decimals and range of the field's row, and the field's
// default as the reset. A setting's control, range, default, label, unit and decimals
// live in its row alone; the `SliderSpec` the card hands in adds the rest of how the
// slider shows the value (short label, step, track, percent, sign) and never sets those.
template <typename T>
struct FieldSlider {
  ControlId id;
  T* value = nullptr;
  SliderSpec spec;
  T default_value{};
};

template <typename R, typename T>
FieldSlider<T> field_slider(ControlId id, R& record, const film_simulation::Field<R, T>& row,
                            SliderSpec spec) {
  if (!row.range) stop("the field {} has no range for its slider", row.key);
  spec.label = row.slider_label;
  spec.unit = row.slider_unit;
  spec.decimals = row.slider_decimals;
  spec.range_min = row.range->lo;
  spec.range_max = row.range->hi;
  return {id, &(record.*row.member), spec, film_simulation::field_default(row)};
}

// The slider over `record`'s member `M`, whose row is found when the program is compiled.
template <auto M>
FieldSlider<typename film_simulation::MemberOf<M>::Type> field_slider(
    typename film_simulation::MemberOf<M>::Record& record, const SliderSpec& spec) {
  static constexpr auto row = film_simulation::field_row<M>();
  static_assert(row.range.has_value(), "a slider's field has a range in its row");
  static_assert(!row.slider_label.empty(), "a slider's field has a label in its row");
  return field_slider(field_control<M>(), record, row, spec);
}

// The same over a record held inside another.
template <auto M>
FieldSlider<typename film_simulation::MemberOf<M>::Type> field_slider(
    const Nested<typename film_simulation::MemberOf<M>::Record>& in, const SliderSpec& spec) {
  static constexpr auto row = film_simulation::field_row<M>();
  static_assert(row.range.has_value(), "a slider's field has a range in its row");
  static_assert(!row.slider_label.empty(), "a slider's field has a label in its row");
  return field_slider(control_of_name(in.prefix, row.control_name), *in.record, row, spec);
}

// The slider over `in`'s member `member`, for members picked while the body runs.
template <typename R, typename T>
FieldSlider<T> field_slider(const Nested<R>& in, T R::*member, const SliderSpec& spec) {
  const auto row = film_simulation::find_field_row(member);
  if (!row) stop("a slider's member has no row in its record's field table");
  return field_slider(control_of_name(in.prefix, row->control_name), *in.record, *row, spec);
}
template <typename R, typename T>
FieldSlider<T> field_slider(R& record, T R::*member, const SliderSpec& spec) {
  return field_slider(Nested<R>{&record, {}}, member, spec);
}

// An unsigned whole number from a slider's float: rounded half away from zero,
// negative values and NaN give 0, saturating at the type's largest value.
template <typename T>
T whole_number(float v) {
  if (!(v > 0.0f)) return 0;
  const double r = std::round(static_cast<double>(v));
  if (r >= static_cast<double>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
  return static_cast<T>(r);
}

// A slider over an unsigned whole number, which arrives as `whole_number` makes it.
template <typename T>
bool integer_slider_row(BodyCtx& ctx, ControlId id, T& value, const SliderSpec& spec, T default_value);

// The slider row of a field: a float's, or an unsigned whole number's.
template <typename T>
bool slider_row(BodyCtx& ctx, const FieldSlider<T>& s) {
  if constexpr (std::is_same_v<T, float>) {
    return slider_row(ctx, s.id, *s.value, s.spec, s.default_value);
  } else {
    return integer_slider_row<T>(ctx, s.id, *s.value, s.spec, s.default_value);
  }
}

// A switch or a choice over one field of a record: the field, its control, and the
// field's default as the row's default. The options of an enumeration's choice are
// its variants.
template <typename T>
struct FieldValue {
  ControlId id;
  T* value = nullptr;
  T default_value{};
};

// The switch or choice over `record`'s member `M`, whose row is found when the
// program is compiled.
template <auto M>
FieldValue<typename film_simulation::MemberOf<M>::Type> field_value(
    typename film_simulation::MemberOf<M>::Record& record) {
  static constexpr auto row = film_simulation::field_row<M>();
  static_assert(!row.range.has_value(), "a ranged field is a slider's");
  return {field_control<M>(), &(record.*row.member), film_simulation::field_default(row)};
}

// The same over a record held inside another.
template <auto M>
FieldValue<typename film_simulation::MemberOf<M>::Type> field_value(
    const Nested<typename film_simulation::MemberOf<M>::Record>& in) {
  static constexpr auto row = film_simulation::field_row<M>();
  static_assert(!row.range.has_value(), "a ranged field is a slider's");
  return {control_of_name(in.prefix, row.control_name), &(*in.record.*row.member),
          film_simulation::field_default(row)};
}

bool switch_row(BodyCtx& ctx, ControlId id, std::string_view label, bool& value,
                std::optional<bool> default_value = std::nullopt);
inline bool switch_row(BodyCtx& ctx, std::string_view label, const FieldValue<bool>& f) {
  return switch_row(ctx, f.id, label, *f.value, f.default_value);
}

// A slider row that, while `inert` holds and the draw pass is not curating, is drawn
// by `inert_slider_row` under `note`; every other pass and case is `slider_row`.
bool disabled_slider_row(BodyCtx& ctx, ControlId id, float& value, const SliderSpec& spec,
                         float default_value, bool inert, std::string_view note);
inline bool disabled_slider_row(BodyCtx& ctx, const FieldSlider<float>& s, bool inert,
                                std::string_view note) {
  return disabled_slider_row(ctx, s.id, *s.value, s.spec, s.default_value, inert, note);
}

// Two sliders side by side in one row, each (width - tight_gap) / 2 wide; when one is
// hidden the other is an ordinary slider row. The passes see two slider rows.
struct PairedSlider {
  ControlId id;
  float* value = nullptr;
  SliderSpec spec;
  float default_value = 0.0f;
};
inline PairedSlider paired(const FieldSlider<float>& s) {
  return {s.id, s.value, s.spec, s.default_value};
}
bool slider_pair_row(BodyCtx& ctx, const PairedSlider& first, const PairedSlider& second);

// A choice over option labels; `index` is the option shown. An index at or past the
// end is refused with "{} has no option {}" and changes nothing.
// With `icons` each cell carries the icon named for its option.
bool choice_row(BodyCtx& ctx, ControlId id, std::string_view label, std::span<const std::string_view> options,
                std::size_t& index, std::span<const std::string_view> icons = {},
                std::optional<std::size_t> default_index = std::nullopt);

// A choice whose option i stores `table[i]`; the option shown is the one storing the
// value, none when no option stores it (the value then stays until a choice).
template <typename V>
bool choice_control(BodyCtx& ctx, std::string_view label, std::span<const std::string_view> options,
                    std::span<const V> table, const FieldValue<V>& f,
                    std::span<const std::string_view> icons = {}) {
  const auto index_of = [&](const V& v) {
    return static_cast<std::size_t>(std::find(table.begin(), table.end(), v) - table.begin());
  };
  std::size_t index = index_of(*f.value);
  if (!choice_row(ctx, f.id, label, options, index, icons, index_of(f.default_value))) return false;
  *f.value = table[index];
  return true;
}

// A choice over an enumeration field whose option i is its i-th value: one option per
// variant of the field's type.
template <typename E, std::size_t N>
bool enum_choice_row(BodyCtx& ctx, std::string_view label, const std::string_view (&options)[N],
                     const FieldValue<E>& f) {
  static_assert(N == look::variant_names<E>().size(), "one option per variant of the field's enumeration");
  std::size_t index = static_cast<std::size_t>(*f.value);
  if (!choice_row(ctx, f.id, label, options, index, {}, static_cast<std::size_t>(f.default_value)))
    return false;
  *f.value = static_cast<E>(index);
  return true;
}

// A choice drawn as a grid of chips (the crop ratio, the demosaic algorithm): it
// reports no label and cannot be curated.
// Its columns, a badge icon per cell (an empty name for none), a cell marked beside
// the chosen one, and a caption drawn above the grid.
struct ChipGrid {
  std::uint32_t columns = 4;
  std::span<const std::string_view> badges{};
  std::optional<std::size_t> mark{};
  std::string_view caption{};
};
bool chip_choice_row(BodyCtx& ctx, ControlId id, std::span<const std::string_view> options,
                     std::size_t& index, const ChipGrid& grid = {},
                     std::optional<std::size_t> default_index = std::nullopt);

// The ground of a drawing the caller paints into the returned rectangle: the available
// width by min(0.62 × width, 180), rounded, hover-sensitive only.
ImRect figure_pane();
// A switch line with a figure pane under it in one block; the figure's rectangle and
// whether the switch flipped.
std::pair<ImRect, bool> switched_figure_row(std::string_view label, bool& on);

// Three values edited as one control; no request can set it.
bool triple_row(BodyCtx& ctx, ControlId id, std::string_view label, float (&value)[3]);
// The same over `record`'s member `M`, with the control its row names.
template <auto M>
bool triple_row(BodyCtx& ctx, std::string_view label, typename film_simulation::MemberOf<M>::Record& record) {
  return triple_row(ctx, field_control<M>(), label, record.*M);
}

// A switch and a slider in one row: the switch rides at the row's left.
bool switched_slider_row(BodyCtx& ctx, ControlId switch_id, bool& on, ControlId slider_id, float& value,
                         const SliderSpec& spec, float default_value,
                         std::optional<bool> on_default = std::nullopt);
inline bool switched_slider_row(BodyCtx& ctx, const FieldValue<bool>& on, const FieldSlider<float>& s) {
  return switched_slider_row(ctx, on.id, *on.value, s.id, *s.value, s.spec, s.default_value,
                             on.default_value);
}

// A switch and a choice in one row, the choice enabled by the switch.
bool switch_choice_row(BodyCtx& ctx, ControlId switch_id, bool& on, ControlId choice_id,
                       std::string_view label, std::span<const std::string_view> options, std::size_t& index,
                       std::optional<bool> on_default = std::nullopt,
                       std::optional<std::size_t> default_index = std::nullopt);
// The same over a switch field and an enumeration field, one option per variant.
template <typename E, std::size_t N>
bool switch_choice_row(BodyCtx& ctx, const FieldValue<bool>& on, std::string_view label,
                       const std::string_view (&options)[N], const FieldValue<E>& choice) {
  static_assert(N == look::variant_names<E>().size(), "one option per variant of the field's enumeration");
  std::size_t index = static_cast<std::size_t>(*choice.value);
  if (!switch_choice_row(ctx, on.id, *on.value, choice.id, label, options, index, on.default_value,
                         static_cast<std::size_t>(choice.default_value)))
    return false;
  *choice.value = static_cast<E>(index);
  return true;
}

// The film stocks (or, with `papers`, the print materials) in display order: the
// groups in their heading order, table order within a group. The position of an
// entry is its option index.
std::vector<film_data::StockEntry> stock_catalogue(bool papers);

// The stock choice row over the stock id text. A `Choice` past the catalogue's end is
// refused with "{} has no option {}"; an id no entry answers to is reported as it
// stands and left alone.
bool stock_row(BodyCtx& ctx, ControlId id, bool papers, std::string& stock);

// The rows of a module whose effect can be switched off: faded and inert only when
// drawn for editing while off; every other pass runs them plainly.
template <typename Rows>
bool dimmed_body(BodyCtx& ctx, bool live, Rows&& rows) {
  if (live || ctx.curating() || ctx.pass != BodyPass::Draw) return rows();
  ++ctx.dimmed_depth;
  bool changed = false;
  {
    paint::OpacityScope faded(kDimmedOpacity);
    paint::DisabledScope inert;
    changed = rows();
  }
  --ctx.dimmed_depth;
  return changed;
}

// ---- Pass entry points --------------------------------------------------------

struct CollectedBody {
  std::optional<std::size_t> band_count;
  std::vector<CollectedRow> rows;
};

struct AppliedBody {
  ChangeNote change = ChangeNote::Unset;
  std::optional<std::string> refusal;
};

template <typename Body>
CollectedBody collect_body_rows(const look::SidebarState& sidebar, Body&& body) {
  BodyCtx ctx;
  ctx.pass = BodyPass::Collect;
  ctx.sidebar = &sidebar;
  body(ctx);
  return {ctx.band_count, std::move(ctx.rows)};
}

template <typename Body>
AppliedBody apply_body_requests(const look::SidebarState& sidebar, std::span<const ControlRequest> requests,
                                Body&& body) {
  BodyCtx ctx;
  ctx.pass = BodyPass::Apply;
  ctx.sidebar = &sidebar;
  ctx.requests = requests;
  body(ctx);
  return {ctx.change, std::move(ctx.refusal)};
}

// The apply pass with its change record dropped; a refused request is the error.
template <typename Body>
Status run_body_with_settings(const look::SidebarState& sidebar, std::span<const ControlRequest> requests,
                              Body&& body) {
  AppliedBody applied = apply_body_requests(sidebar, requests, std::forward<Body>(body));
  if (applied.refusal) return Error{*applied.refusal};
  return success();
}

}  // namespace tintaver::sidebar
