// The persisted forms of the module parameter records and of the preference members
// of the settings file.
#include "look/module_forms.hpp"

#include <algorithm>

namespace tintaver::look {

template <>
struct RecordDefOf<DemosaicParams> {
  using R = DemosaicParams;
  static constexpr FieldDef<R> kFields[] = {
      field<&R::algorithm>("algorithm"),
      field<&R::wavelet_threshold>("wavelet_threshold"),
      field<&R::fbdd>("fbdd"),
      field<&R::median_passes>("median_passes"),
      field<&R::four_color_rgb>("four_color_rgb"),
      field<&R::ca_red>("ca_red"),
      field<&R::ca_blue>("ca_blue"),
      field<&R::green_matching>("green_matching"),
      field<&R::highlight_ceiling>("highlight_ceiling"),
      field<&R::dcb_iterations>("dcb_iterations"),
      field<&R::dcb_enhance>("dcb_enhance"),
  };
  static constexpr RecordDef<R> def() { return {"DemosaicParams", false, kFields}; }
};

template <>
struct RecordDefOf<InputParams> {
  using R = InputParams;
  static constexpr FieldDef<R> kFields[] = {
      field<&R::display_mode>("display_mode"),
      field<&R::highlight_recovery>("highlight_recovery"),
      field<&R::highlight_mode>("highlight_mode"),
      field<&R::resolution_mode>("resolution_mode"),
      field<&R::demosaic>("demosaic"),
      field<&R::interpolation>("interpolation"),
      field<&R::still_gamut>("still_gamut"),
      field<&R::still_gamma>("still_gamma"),
  };
  static constexpr RecordDef<R> def() { return {"InputParams", false, kFields}; }
};

template <>
struct RecordDefOf<CropRatioParams> {
  using R = CropRatioParams;
  static constexpr FieldDef<R> kFields[] = {
      field<&R::aspect_preset>("aspect_preset"),
      field<&R::custom_ratio_w>("custom_ratio_w"),
      field<&R::custom_ratio_h>("custom_ratio_h"),
      field<&R::ratio_landscape>("ratio_landscape"),
  };
  static constexpr RecordDef<R> def() { return {"CropRatioParams", false, kFields}; }
};

template <>
struct RecordDefOf<ChromaDenoiseParams> {
  using R = ChromaDenoiseParams;
  static constexpr FieldDef<R> kFields[] = {
      field<&R::enabled>("enabled"),
      field<&R::strength>("strength"),
      field<&R::radius>("radius"),
      field<&R::threshold>("threshold"),
  };
  static constexpr RecordDef<R> def() { return {"ChromaDenoiseParams", false, kFields}; }
};

template <>
struct RecordDefOf<CaptureSharpenParams> {
  using R = CaptureSharpenParams;
  static constexpr FieldDef<R> kFields[] = {
      field<&R::enabled>("enabled"),
      field<&R::auto_radius>("auto_radius"),
      field<&R::radius>("radius"),
      field<&R::iterations>("iterations"),
      field<&R::contrast>("contrast"),
  };
  static constexpr RecordDef<R> def() { return {"CaptureSharpenParams", false, kFields}; }
};

template <>
struct RecordDefOf<WhiteBalanceParams> {
  using R = WhiteBalanceParams;
  static constexpr FieldDef<R> kFields[] = {
      field<&R::temperature_k>("temperature_k"),
      field<&R::tint>("tint"),
      field<&R::red>("red"),
      field<&R::green>("green"),
      field<&R::blue>("blue"),
  };
  static constexpr RecordDef<R> def() { return {"WhiteBalanceParams", false, kFields}; }
};

template <>
struct RecordDefOf<ExportParams> {
  using R = ExportParams;
  static constexpr FieldDef<R> kFields[] = {
      field<&R::format>("format"),
      field<&R::jpeg_quality>("jpeg_quality"),
      field<&R::resolution>("resolution"),
      field<&R::precision>("precision"),
  };
  static constexpr RecordDef<R> def() { return {"ExportParams", false, kFields}; }
};

template <>
struct RecordDefOf<BehaviourParams> {
  using R = BehaviourParams;
  static constexpr FieldDef<R> kFields[] = {
      field<&R::export_overwrite>("export_overwrite"),
  };
  static constexpr RecordDef<R> def() { return {"BehaviourParams", false, kFields}; }
};

template <>
struct RecordDefOf<LutExportParams> {
  using R = LutExportParams;
  static constexpr FieldDef<R> kFields[] = {
      field<&R::input_gamut>("input_gamut"),
      field<&R::input_gamma>("input_gamma"),
      field<&R::output_gamut>("output_gamut"),
      field<&R::output_gamma>("output_gamma"),
      field<&R::size>("size"),
      field<&R::destination>("destination"),
  };
  static constexpr RecordDef<R> def() { return {"LutExportParams", false, kFields}; }
};

template <>
struct RecordDefOf<ViewingParams> {
  using R = ViewingParams;
  static constexpr FieldDef<R> kFields[] = {
      field<&R::enable_iso_viewing_conditions>("enable_iso_viewing_conditions"),
      field<&R::iso_border_percent>("iso_border_percent"),
      field<&R::main_area_margin>("main_area_margin"),
      field<&R::zoom_nearest>("zoom_nearest"),
      field<&R::fade>("fade"),
      field<&R::show_tone_curve>("show_tone_curve"),
      field<&R::neutral_accent>("neutral_accent"),
  };
  static constexpr RecordDef<R> def() { return {"ViewingParams", false, kFields}; }
};

template <>
struct RecordDefOf<PerformanceParams> {
  using R = PerformanceParams;
  static constexpr FieldDef<R> kFields[] = {
      field<&R::preview_resolution>("preview_resolution"),
      field<&R::draft_precision>("draft_precision"),
      field<&R::clean_precision>("clean_precision"),
      field<&R::cache_entries_per_stage>("cache_entries_per_stage"),
      field<&R::enable_cache>("enable_cache"),
      field<&R::enable_buffer_pooling>("enable_buffer_pooling"),
      field<&R::gpu>("gpu"),
      field<&R::frame_meter>("frame_meter"),
  };
  static constexpr RecordDef<R> def() { return {"PerformanceParams", false, kFields}; }
};

// The export module's value; nothing reads it back.
struct ExportModule {
  ExportParams params;
  BehaviourParams behaviour;
};

template <>
struct RecordDefOf<ExportModule> {
  using R = ExportModule;
  static constexpr FieldDef<R> kFields[] = {
      field<&R::params>("params"),
      field<&R::behaviour>("behaviour"),
  };
  static constexpr RecordDef<R> def() { return {"Wire", true, kFields}; }
};

json::Value serialize_input_params(const InputParams& p) { return write_field(p); }
json::Value serialize_demosaic_params(const DemosaicParams& p) { return write_field(p); }

json::Value serialize_crop_ratio_params(const CropRatioParams& p) { return write_field(p); }
Result<CropRatioParams> deserialize_crop_ratio_params(const json::Value& v) {
  return read_record(v, RecordDefOf<CropRatioParams>::def());
}
json::Value serialize_chroma_denoise_params(const ChromaDenoiseParams& p) { return write_field(p); }
Result<ChromaDenoiseParams> deserialize_chroma_denoise_params(const json::Value& v) {
  return read_record(v, RecordDefOf<ChromaDenoiseParams>::def());
}
json::Value serialize_capture_sharpen_params(const CaptureSharpenParams& p) { return write_field(p); }
Result<CaptureSharpenParams> deserialize_capture_sharpen_params(const json::Value& v) {
  return read_record(v, RecordDefOf<CaptureSharpenParams>::def());
}
json::Value serialize_white_balance_params(const WhiteBalanceParams& p) { return write_field(p); }
Result<WhiteBalanceParams> deserialize_white_balance_params(const json::Value& v) {
  return read_record(v, RecordDefOf<WhiteBalanceParams>::def());
}

json::Value serialize_export_module(const ExportParams& params, const BehaviourParams& behaviour) {
  return write_field(ExportModule{params, behaviour});
}
json::Value serialize_export_params(const ExportParams& p) { return write_field(p); }
json::Value serialize_behaviour_params(const BehaviourParams& p) { return write_field(p); }
json::Value serialize_lut_export_params(const LutExportParams& p) { return write_field(p); }
json::Value serialize_viewing_params(const ViewingParams& p) { return write_field(p); }
json::Value serialize_performance_params(const PerformanceParams& p) { return write_field(p); }

void serialize_viewing_params_flat(const ViewingParams& p, TextObjectWriter& root) {
  root.record(p, RecordDefOf<ViewingParams>::def());
}
void serialize_performance_params_flat(const PerformanceParams& p, TextObjectWriter& root) {
  root.record(p, RecordDefOf<PerformanceParams>::def());
}
MemberResult<ViewingParams> deserialize_viewing_params(std::span<const json::TextMember> root) {
  return read_record_members(root, RecordDefOf<ViewingParams>::def());
}
MemberResult<BehaviourParams> deserialize_behaviour_params(std::span<const json::TextMember> root) {
  return read_record_members(root, RecordDefOf<BehaviourParams>::def());
}
MemberResult<PerformanceParams> deserialize_performance_params(std::span<const json::TextMember> root) {
  MemberResult<PerformanceParams> read = read_record_members(root, RecordDefOf<PerformanceParams>::def());
  if (!read) return read;
  PerformanceParams p = *read;
  p.cache_entries_per_stage = std::min(p.cache_entries_per_stage, kMaxCacheEntries);
  return p;
}

}  // namespace tintaver::look
