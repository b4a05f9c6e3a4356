// The JSON value of each develop module taken from the develop state, and the merge by
// which a stored value is applied over the current one.
#include "look/module_values.hpp"

#include <span>
#include <string_view>
#include <utility>

#include "look/module_forms.hpp"
#include "look/record_form.hpp"
#include "look/stage_forms.hpp"

namespace tintaver::look {

// A stored object names just what differs. Over {"a": 1, "b": {"c": 2, "d": 3}}, a stored {"b":
// {"c": 5}, "e": 7} gives {"a": 1, "b": {"c": 5, "d": 3}, "e": 7}: `a` and `d` survive because
// nothing stored mentions them. No key is ever removed by a merge.
void merge_json(json::Value& current, const json::Value& stored) {
  if (current.kind() != json::Kind::Object || stored.kind() != json::Kind::Object) {
    // A mismatch of kinds ends the recursion here, so an array is swapped whole and not joined
    // element by element, and a stored null overwrites the current value instead of deleting its
    // key.
    current = stored;
    return;
  }
  json::Object& into = current.as_object();
  for (const json::Member& m : stored.as_object()) {
    // The lookup is made afresh for each member, so no pointer into the object is kept across an
    // insertion.
    if (json::Value* existing = into.find(m.key)) {
      merge_json(*existing, m.value);
    } else {
      into.insert_or_assign(m.key, m.value);
    }
  }
}

namespace {

// Works on its own copy, so a const stored value can be filtered too. Keys are erased at the top
// level only; a value that is not an object passes through as it is, which leaves its refusal to
// the reader.
json::Value without(json::Value v, std::span<const std::string_view> keys) {
  if (v.kind() == json::Kind::Object) {
    for (std::string_view k : keys) v.as_object().erase(k);
  }
  return v;
}

// The print route lives in the enlarger stage's record and not beside the paper stock, so the
// value is gathered from two places; set_paper_stock writes back to the same two.
PaperStockModule paper_stock_of(const DevelopState& s) {
  return {s.modules.paper_stock, find_stage_settings<fs::EnlargerSettings>(s.stages).route};
}

// A switched-off crop is given as no rectangle even if `crop_rect` still holds one, so the
// disabled rectangle reaches neither the JSON value nor a write back through set_crop.
CropModule crop_of(const DevelopState& s) {
  CropModule m{s.crop.ratio, std::nullopt};
  if (s.modules.crop_enabled) m.rect = s.modules.crop_rect;
  return m;
}

void set_crop(DevelopState& s, const CropModule& m) {
  s.crop.ratio = m.ratio;
  s.modules.crop_enabled = m.rect.has_value();
  // With no rectangle the old bounds are overwritten by the whole picture, so they cannot return
  // when `crop_enabled` is set later.
  s.modules.crop_rect = m.rect.value_or(kWholePicture);
}

// The values are matched to the record's members by position: route, exposure, contrast, shadow
// ramp, flare. Reordering that record would move values between members of the same type without a
// compile error.
NegativeConversionModule negative_conversion_of(const DevelopState& s) {
  const auto& scanner = find_stage_settings<fs::ScannerSettings>(s.stages);
  return {find_stage_settings<fs::EnlargerSettings>(s.stages).route, scanner.negative_exposure_ev,
          scanner.negative_contrast, scanner.negative_shadow_ramp, scanner.negative_flare};
}

void set_paper_stock(DevelopState& s, const PaperStockModule& m) {
  s.modules.paper_stock = m.stock;
  find_stage_settings<fs::EnlargerSettings>(s.stages).route = m.route;
}

// The route is the one set_paper_stock also writes, so when both modules are applied the later one
// decides it. Of the scanner record only these four values change.
void set_negative_conversion(DevelopState& s, const NegativeConversionModule& m) {
  find_stage_settings<fs::EnlargerSettings>(s.stages).route = m.route;
  auto& scanner = find_stage_settings<fs::ScannerSettings>(s.stages);
  scanner.negative_exposure_ev = m.exposure;
  scanner.negative_contrast = m.contrast;
  scanner.negative_shadow_ramp = m.shadow_ramp;
  scanner.negative_flare = m.flare;
}

// The enlarger record read from a value without `route` keeps the current route.
fs::EnlargerSettings keeping_carried(fs::EnlargerSettings read, const fs::EnlargerSettings& current) {
  read.route = current.route;
  return read;
}

// The scanner's counterpart: the four values belonging to the negative conversion come from the
// current record, whatever the reader put in their place.
fs::ScannerSettings keeping_carried(fs::ScannerSettings read, const fs::ScannerSettings& current) {
  read.negative_exposure_ev = current.negative_exposure_ev;
  read.negative_contrast = current.negative_contrast;
  read.negative_shadow_ramp = current.negative_shadow_ramp;
  read.negative_flare = current.negative_flare;
  return read;
}

// Gives read_string the shape merge_and_read expects of a reader. Only the kind is checked, not
// whether a stock of that name exists.
Result<std::string> read_stock(const json::Value& v) {
  std::string stock;
  if (auto s = read_string(v, stock); !s) return s.error();
  return stock;
}

// Merges `stored` over `current` and reads the result with `read`; on success the
// record is handed to `store`.
template <typename R, typename Store>
Status merge_and_read(json::Value current, const json::Value& stored, Result<R> (*read)(const json::Value&),
                      Store&& store) {
  // Merging comes before reading because the reader is handed nothing but the merged value: a key
  // missing from `stored` must already carry its current value. For the same reason a stored null
  // cannot bring the current number back.
  merge_json(current, stored);
  auto record = read(current);
  if (!record) return record.error();
  store(std::move(*record));
  return success();
}

// R is deduced from the writer and the reader, which must therefore agree on one record type; that
// type also picks the stage in `s.stages`.
template <typename R>
Status apply_stage(DevelopState& s, const json::Value& stored, json::Value (*write)(const R&),
                   Result<R> (*read)(const json::Value&)) {
  R& record = find_stage_settings<R>(s.stages);
  // The writer's JSON is a separate value, so `record` stays untouched until the reader has
  // accepted the whole merge.
  return merge_and_read(write(record), stored, read, [&](R r) { record = std::move(r); });
}

// Like apply_stage, but for a record the caller passes directly, since it is a member of
// `s.modules` and not found by type.
template <typename R>
Status apply_params(R& record, const json::Value& stored, json::Value (*write)(const R&),
                    Result<R> (*read)(const json::Value&)) {
  return merge_and_read(write(record), stored, read, [&](R r) { record = r; });
}

// The writer is never called: its signature alone tells which stage record is wanted, so a module
// row needs to name only its form.
template <typename R>
const R& stage_of(const DevelopState& s, json::Value (*)(const R&)) {
  return find_stage_settings<R>(s.stages);
}

template <typename T>
void reset_stage(DevelopState& s) {
  find_stage_settings<T>(s.stages).reset_to_default();
}

// Turns the writer's signature into the record type, as stage_of does, and leaves the reset to
// reset_stage.
template <typename R>
void reset_stage_of(DevelopState& s, json::Value (*)(const R&)) {
  reset_stage<R>(s);
}

// The modules without settings hold null: a stored value merged over null must stay
// null, anything else is refused naming the unit record.
Status apply_unit(const json::Value& stored, std::string_view record) {
  json::Value merged(nullptr);
  merge_json(merged, stored);
  // An empty object is refused as well: merged over null it replaces the null whole.
  if (merged.is_null()) return success();
  return invalid_type(merged, fmt::format("unit struct {}", record));
}

// The value of a module whose row says `OWN`, how a stored value is applied over it and
// its reset: one specialisation each for every such module.
template <ModuleId M>
json::Value own_json(const DevelopState&) = delete;
// Deleting the general template makes an `OWN` row without its specialisation fail to compile.
template <ModuleId M>
Status apply_own(DevelopState&, const json::Value&) = delete;
template <ModuleId M>
void reset_own(DevelopState&) = delete;

template <>
json::Value own_json<ModuleId::Crop>(const DevelopState& s) {
  return serialize_crop_module(crop_of(s));
}
// One JSON value covers two records here, the export parameters and the export behaviour.
template <>
json::Value own_json<ModuleId::Export>(const DevelopState& s) {
  return serialize_export_module(s.modules.export_params, s.modules.behaviour);
}
template <>
json::Value own_json<ModuleId::FilmStock>(const DevelopState& s) {
  return json::Value(s.modules.film_stock);
}
// The carried keys are dropped because the route is shown by the paper stock and the negative
// conversion, so the enlarger's value does not give it a second time.
template <>
json::Value own_json<ModuleId::Enlarger>(const DevelopState& s) {
  return without(serialize_enlarger_settings(find_stage_settings<fs::EnlargerSettings>(s.stages)),
                 kEnlargerCarried);
}
template <>
json::Value own_json<ModuleId::PaperStock>(const DevelopState& s) {
  return serialize_paper_stock_module(paper_stock_of(s));
}
template <>
json::Value own_json<ModuleId::NegativeConversion>(const DevelopState& s) {
  return serialize_negative_conversion(negative_conversion_of(s));
}
template <>
json::Value own_json<ModuleId::Scanner>(const DevelopState& s) {
  return without(serialize_scanner_settings(find_stage_settings<fs::ScannerSettings>(s.stages)),
                 kScannerCarried);
}

// The own_json specialisations stand above these because each must be declared before its first
// use.
template <>
Status apply_own<ModuleId::Crop>(DevelopState& s, const json::Value& stored) {
  return merge_and_read(own_json<ModuleId::Crop>(s), stored, deserialize_crop_module,
                        [&](CropModule m) { set_crop(s, m); });
}
template <>
Status apply_own<ModuleId::Export>(DevelopState& s, const json::Value& stored) {
  return merge_and_read(own_json<ModuleId::Export>(s), stored, deserialize_export_module,
                        [&](std::pair<ExportParams, BehaviourParams> m) {
                          // Both records are assigned after the one read succeeds, so they change
                          // together or not at all.
                          s.modules.export_params = m.first;
                          s.modules.behaviour = m.second;
                        });
}
// The value is a bare string, so the merge amounts to replacement and a stored object fails in
// read_stock.
template <>
Status apply_own<ModuleId::FilmStock>(DevelopState& s, const json::Value& stored) {
  return merge_and_read(json::Value(s.modules.film_stock), stored, read_stock,
                        [&](std::string stock) { s.modules.film_stock = std::move(stock); });
}
// Carried keys are removed from the stored value too, so a `route` in it is ignored, even a
// malformed one, and cannot override the live route.
template <>
Status apply_own<ModuleId::Enlarger>(DevelopState& s, const json::Value& stored) {
  auto& record = find_stage_settings<fs::EnlargerSettings>(s.stages);
  return merge_and_read(own_json<ModuleId::Enlarger>(s), without(stored, kEnlargerCarried),
                        deserialize_enlarger_settings,
                        [&](fs::EnlargerSettings r) { record = keeping_carried(std::move(r), record); });
}
template <>
Status apply_own<ModuleId::PaperStock>(DevelopState& s, const json::Value& stored) {
  return merge_and_read(own_json<ModuleId::PaperStock>(s), stored, deserialize_paper_stock_module,
                        [&](PaperStockModule m) { set_paper_stock(s, m); });
}
template <>
Status apply_own<ModuleId::NegativeConversion>(DevelopState& s, const json::Value& stored) {
  return merge_and_read(own_json<ModuleId::NegativeConversion>(s), stored, deserialize_negative_conversion,
                        [&](NegativeConversionModule m) { set_negative_conversion(s, m); });
}
template <>
Status apply_own<ModuleId::Scanner>(DevelopState& s, const json::Value& stored) {
  auto& record = find_stage_settings<fs::ScannerSettings>(s.stages);
  return merge_and_read(own_json<ModuleId::Scanner>(s), without(stored, kScannerCarried),
                        deserialize_scanner_settings,
                        [&](fs::ScannerSettings r) { record = keeping_carried(std::move(r), record); });
}

template <>
void reset_own<ModuleId::Crop>(DevelopState& s) {
  // Going through set_crop keeps the flag and the rectangle in step.
  set_crop(s, CropModule{});
}
template <>
void reset_own<ModuleId::Export>(DevelopState& s) {
  s.modules.export_params = {};
  s.modules.behaviour = {};
}
template <>
void reset_own<ModuleId::FilmStock>(DevelopState& s) {
  default_film_stock(s.modules.film_stock);
}
template <>
void reset_own<ModuleId::Enlarger>(DevelopState& s) {
  reset_stage<fs::EnlargerSettings>(s);
}
// The paper's reset leaves the print route alone; the enlarger and the negative
// conversion reset it.
template <>
void reset_own<ModuleId::PaperStock>(DevelopState& s) {
  s.modules.paper_stock = std::string(kDefaultPaperStock);
}
template <>
void reset_own<ModuleId::NegativeConversion>(DevelopState& s) {
  // Resets the four negative values and the route, while the rest of the scanner record keeps its
  // settings; the scanner's own reset covers the whole record.
  set_negative_conversion(s, NegativeConversionModule{});
}
template <>
void reset_own<ModuleId::Scanner>(DevelopState& s) {
  reset_stage<fs::ScannerSettings>(s);
}

}  // namespace

// Each function below is one switch over the module list, reading each row's value column.
#define TINTAVER_MODULE_CASE(id, name, title, icon, tab, group, look, value) \
  case ModuleId::id: {                                                       \
    [[maybe_unused]] constexpr ModuleId kId = ModuleId::id;                  \
    value;                                                                   \
  }

json::Value module_settings_json(ModuleId id, const DevelopState& s) {
// The row macros are defined just before the list expands and undefined after it, so the same rows
// yield different code in each function. The form is named twice: once as the writer called, once
// to select the stage.
#define STAGE(form) return serialize_##form(stage_of(s, serialize_##form))
#define PARAMS(member, form) return serialize_##form(s.modules.member)
#define UNIT(record) return json::Value(nullptr)
#define OWN return own_json<kId>(s)
  switch (id) { TINTAVER_MODULES(TINTAVER_MODULE_CASE) }
#undef STAGE
#undef PARAMS
#undef UNIT
#undef OWN
  // Reached only for an id that matches no row.
  return json::Value(nullptr);
}

Status apply_module_settings_json(ModuleId id, DevelopState& s, const json::Value& stored) {
// The form's name is pasted onto both prefixes, so each form needs a writer and a reader named
// alike.
#define STAGE(form) return apply_stage(s, stored, serialize_##form, deserialize_##form)
#define PARAMS(member, form) \
  return apply_params(s.modules.member, stored, serialize_##form, deserialize_##form)
#define UNIT(record) return apply_unit(stored, record)
#define OWN return apply_own<kId>(s, stored)
  switch (id) { TINTAVER_MODULES(TINTAVER_MODULE_CASE) }
#undef STAGE
#undef PARAMS
#undef UNIT
#undef OWN
  // An id matching no row changes nothing and still counts as success.
  return success();
}

void reset_module(ModuleId id, DevelopState& s) {
#define STAGE(form) return reset_stage_of(s, serialize_##form)
// Two statements fit in one row because the case macro wraps them in braces and adds the last
// semicolon. Without the closing `return`, control would run on into the next module's case and
// reset that too.
#define PARAMS(member, form) \
  s.modules.member = {};     \
  return
#define UNIT(record) return
#define OWN return reset_own<kId>(s)
  switch (id) { TINTAVER_MODULES(TINTAVER_MODULE_CASE) }
#undef STAGE
#undef PARAMS
#undef UNIT
#undef OWN
}

#undef TINTAVER_MODULE_CASE

}  // namespace tintaver::look
