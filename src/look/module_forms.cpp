// The persisted forms of the module parameter records and of the preference members
// of the settings file.
#include "look/module_forms.hpp"

#include <algorithm>
#include <limits>

namespace tintaver::look {

// Turns parameter records into JSON and back, driven by a field table per record. The plain pairs
// hand that table to the shared record writer and reader, while crop, export and performance add
// steps of their own. Values travel on two roads: as a value tree for the modules, and as members
// of the settings file's root object. Both roads use the same `RecordDefOf` table, so a change to
// a record's fields reaches both. The tables stand ahead of the functions because a specialization
// must be declared before its first use.
TINTAVER_TABLE_FORM(DemosaicParams, "DemosaicParams", false)
TINTAVER_TABLE_FORM(InputParams, "InputParams", false)
TINTAVER_TABLE_FORM(CropRatioParams, "CropRatioParams", false)
TINTAVER_TABLE_FORM(ChromaDenoiseParams, "ChromaDenoiseParams", false)
TINTAVER_TABLE_FORM(CaptureSharpenParams, "CaptureSharpenParams", false)
TINTAVER_TABLE_FORM(WhiteBalanceParams, "WhiteBalanceParams", false)
TINTAVER_TABLE_FORM(ExportParams, "ExportParams", false)
TINTAVER_TABLE_FORM(BehaviourParams, "BehaviourParams", false)
TINTAVER_TABLE_FORM(LutExportParams, "LutExportParams", false)
TINTAVER_TABLE_FORM(ViewingParams, "ViewingParams", false)
TINTAVER_TABLE_FORM(PerformanceParams, "PerformanceParams", false)

// The export module's value.
struct ExportModule {
  // Joins the two records only for the length of one write or read; callers pass them separately
  // and get a pair back.
  ExportParams params;
  BehaviourParams behaviour;
};

template <>
struct RecordDefOf<ExportModule> {
  using R = ExportModule;
  // These strings are the keys in stored values; renaming one leaves existing export values
  // without a required member.
  static constexpr FieldDef<R> kFields[] = {
      field<&R::params>("params"),
      field<&R::behaviour>("behaviour"),
  };
  static constexpr RecordDef<R> def() { return {"Wire", true, kFields}; }
};

json::Value serialize_input_params(const InputParams& p) {
  return write_field(p);
}
Result<InputParams> deserialize_input_params(const json::Value& v) {
  return read_record(v, RecordDefOf<InputParams>::def());
}

json::Value serialize_crop_ratio_params(const CropRatioParams& p) {
  return write_field(p);
}
Result<CropRatioParams> deserialize_crop_ratio_params(const json::Value& v) {
  return read_record(v, RecordDefOf<CropRatioParams>::def());
}

// The rectangle sits beside the ratio's members, not in an object of its own. An uncropped picture
// leaves the key out instead of writing null.
json::Value serialize_crop_module(const CropModule& m) {
  json::Value v = serialize_crop_ratio_params(m.ratio);
  if (m.rect) v.as_object().insert_or_assign(std::string(kCropRectKey), write_field(*m.rect));
  return v;
}

namespace {

bool inside_picture(const std::array<float, 4>& r) {
  // Both ends count, so x 0 with width 1 passes. NaN fails either comparison and needs no test of
  // its own.
  const auto fraction = [](float f) { return f >= 0.0f && f <= 1.0f; };
  return fraction(r[0]) && fraction(r[1]) && fraction(r[2]) && fraction(r[3]) && r[2] > 0.0f && r[3] > 0.0f;
}

}  // namespace

// The ratio is read first, from the whole value, and its failure ends the read. A bad rectangle
// fails the module too, so a good ratio is not returned alone.
Result<CropModule> deserialize_crop_module(const json::Value& v) {
  auto ratio = deserialize_crop_ratio_params(v);
  if (!ratio) return ratio.error();
  CropModule m{*ratio, std::nullopt};
  // The kind is asked first because `as_object` throws on any other kind.
  const json::Value* stored = v.kind() == json::Kind::Object ? v.as_object().find(kCropRectKey) : nullptr;
  if (!stored || stored->is_null()) return m;
  // A null element leaves its place at NaN, which no picture holds.
  std::array<float, 4> rect;
  rect.fill(std::numeric_limits<float>::quiet_NaN());
  if (auto s = read_float_array<4>(*stored, rect); !s) return s.error();
  // For `[0.25,0.25,0,0.5]` the four fractions are in range, but the width is not above 0, so it
  // is refused. The message quotes the stored JSON, not the filled array, so a null element shows
  // as null.
  if (!inside_picture(rect))
    return error("invalid value: {} `{}`, expected a rectangle inside the picture", kCropRectKey,
                 json::write_compact(*stored));
  m.rect = rect;
  return m;
}

json::Value serialize_chroma_denoise_params(const ChromaDenoiseParams& p) {
  return write_field(p);
}
Result<ChromaDenoiseParams> deserialize_chroma_denoise_params(const json::Value& v) {
  return read_record(v, RecordDefOf<ChromaDenoiseParams>::def());
}
json::Value serialize_capture_sharpen_params(const CaptureSharpenParams& p) {
  return write_field(p);
}
Result<CaptureSharpenParams> deserialize_capture_sharpen_params(const json::Value& v) {
  return read_record(v, RecordDefOf<CaptureSharpenParams>::def());
}
json::Value serialize_white_balance_params(const WhiteBalanceParams& p) {
  return write_field(p);
}
Result<WhiteBalanceParams> deserialize_white_balance_params(const json::Value& v) {
  return read_record(v, RecordDefOf<WhiteBalanceParams>::def());
}

json::Value serialize_export_module(const ExportParams& params, const BehaviourParams& behaviour) {
  return write_field(ExportModule{params, behaviour});
}
// If either record fails to read, neither is returned.
Result<std::pair<ExportParams, BehaviourParams>> deserialize_export_module(const json::Value& v) {
  auto read = read_record(v, RecordDefOf<ExportModule>::def());
  if (!read) return read.error();
  return std::pair{read->params, read->behaviour};
}
json::Value serialize_lut_export_params(const LutExportParams& p) {
  return write_field(p);
}
Result<LutExportParams> deserialize_lut_export_params(const json::Value& v) {
  return read_record(v, RecordDefOf<LutExportParams>::def());
}
json::Value serialize_viewing_params(const ViewingParams& p) {
  return write_field(p);
}
Result<ViewingParams> deserialize_viewing_params(const json::Value& v) {
  return read_record(v, RecordDefOf<ViewingParams>::def());
}
json::Value serialize_performance_params(const PerformanceParams& p) {
  return write_field(p);
}
Result<PerformanceParams> deserialize_performance_params(const json::Value& v) {
  auto read = read_record(v, RecordDefOf<PerformanceParams>::def());
  if (!read) return read.error();
  PerformanceParams p = *read;
  // Too large a count is lowered, not refused, so the other preferences in the record survive.
  // Only the upper end is held here, and the writer does not apply the limit.
  p.cache_entries_per_stage = std::min(p.cache_entries_per_stage, kMaxCacheEntries);
  return p;
}

// The record's members go straight into the root with no object around them, so records written
// this way share one set of keys and their field names must not clash.
void serialize_viewing_params_flat(const ViewingParams& p, TextObjectWriter& root) {
  root.record(p, RecordDefOf<ViewingParams>::def());
}
void serialize_performance_params_flat(const PerformanceParams& p, TextObjectWriter& root) {
  root.record(p, RecordDefOf<PerformanceParams>::def());
}
// Chosen over the value-tree overload by its argument type. It is handed all the root's members,
// including those that belong to other records.
MemberResult<ViewingParams> deserialize_viewing_params(std::span<const json::TextMember> root) {
  return read_record_members(root, RecordDefOf<ViewingParams>::def());
}
// The record that the export module nests under `behaviour` is read here from the root's own
// members.
MemberResult<BehaviourParams> deserialize_behaviour_params(std::span<const json::TextMember> root) {
  return read_record_members(root, RecordDefOf<BehaviourParams>::def());
}
MemberResult<PerformanceParams> deserialize_performance_params(std::span<const json::TextMember> root) {
  MemberResult<PerformanceParams> read = read_record_members(root, RecordDefOf<PerformanceParams>::def());
  // The result is returned whole, not just its error as on the value road, since the return type
  // is the same.
  if (!read) return read;
  PerformanceParams p = *read;
  // Repeats the limit of the value road; the two must change together, or one stored number would
  // read differently by road.
  p.cache_entries_per_stage = std::min(p.cache_entries_per_stage, kMaxCacheEntries);
  return p;
}

}  // namespace tintaver::look
