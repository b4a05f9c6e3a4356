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

void merge_json(json::Value& current, const json::Value& stored) {
  if (current.kind() != json::Kind::Object || stored.kind() != json::Kind::Object) {
    current = stored;
    return;
  }
  json::Object& into = current.as_object();
  for (const json::Member& m : stored.as_object()) {
    if (json::Value* existing = into.find(m.key)) {
      merge_json(*existing, m.value);
    } else {
      into.insert_or_assign(m.key, m.value);
    }
  }
}

namespace {

json::Value without(json::Value v, std::span<const std::string_view> keys) {
  if (v.kind() == json::Kind::Object) {
    for (std::string_view k : keys) v.as_object().erase(k);
  }
  return v;
}

PaperStockModule paper_stock_of(const DevelopState& s) {
  return {s.modules.paper_stock, find_stage_settings<fs::EnlargerSettings>(s.stages).route};
}

CropModule crop_of(const DevelopState& s) {
  CropModule m{s.crop.ratio, std::nullopt};
  if (s.modules.crop_enabled) m.rect = s.modules.crop_rect;
  return m;
}

void set_crop(DevelopState& s, const CropModule& m) {
  s.crop.ratio = m.ratio;
  s.modules.crop_enabled = m.rect.has_value();
  s.modules.crop_rect = m.rect.value_or(kWholePicture);
}

NegativeConversionModule negative_conversion_of(const DevelopState& s) {
  const auto& scanner = find_stage_settings<fs::ScannerSettings>(s.stages);
  return {find_stage_settings<fs::EnlargerSettings>(s.stages).route, scanner.negative_exposure_ev, scanner.negative_contrast,
          scanner.negative_shadow_ramp, scanner.negative_flare};
}

void set_paper_stock(DevelopState& s, const PaperStockModule& m) {
  s.modules.paper_stock = m.stock;
  find_stage_settings<fs::EnlargerSettings>(s.stages).route = m.route;
}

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

fs::ScannerSettings keeping_carried(fs::ScannerSettings read, const fs::ScannerSettings& current) {
  read.negative_exposure_ev = current.negative_exposure_ev;
  read.negative_contrast = current.negative_contrast;
  read.negative_shadow_ramp = current.negative_shadow_ramp;
  read.negative_flare = current.negative_flare;
  return read;
}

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
  merge_json(current, stored);
  auto record = read(current);
  if (!record) return record.error();
  store(std::move(*record));
  return success();
}

template <typename R>
Status apply_stage(DevelopState& s, const json::Value& stored, json::Value (*write)(const R&),
                   Result<R> (*read)(const json::Value&)) {
  R& record = find_stage_settings<R>(s.stages);
  return merge_and_read(write(record), stored, read, [&](R r) { record = std::move(r); });
}

template <typename R>
Status apply_params(R& record, const json::Value& stored, json::Value (*write)(const R&),
                    Result<R> (*read)(const json::Value&)) {
  return merge_and_read(write(record), stored, read, [&](R r) { record = r; });
}

// The modules without settings hold null: a stored value merged over null must stay
// null, anything else is refused naming the unit record.
Status apply_unit(const json::Value& stored, std::string_view record) {
  json::Value merged(nullptr);
  merge_json(merged, stored);
  if (merged.is_null()) return success();
  return invalid_type(merged, fmt::format("unit struct {}", record));
}

}  // namespace

json::Value module_settings_json(ModuleId id, const DevelopState& s) {
  const SettingsList& st = s.stages;
  switch (id) {
    case ModuleId::Input: return serialize_input_params(s.modules.input);
    case ModuleId::Crop: return serialize_crop_module(crop_of(s));
    case ModuleId::Denoise: return serialize_chroma_denoise_params(s.modules.denoise);
    case ModuleId::CaptureSharpen: return serialize_capture_sharpen_params(s.modules.capture_sharpen);
    case ModuleId::Export: return serialize_export_module(s.modules.export_params, s.modules.behaviour);
    case ModuleId::LutExport: return serialize_lut_export_params(s.modules.lut_export);
    case ModuleId::Exposure: return serialize_exposure_settings(find_stage_settings<fs::ExposureSettings>(st));
    case ModuleId::WhiteBalance: return serialize_white_balance_params(s.modules.white_balance);
    case ModuleId::Hdr: return serialize_hdr_settings(find_stage_settings<fs::HdrSettings>(st));
    case ModuleId::FilmStock: return json::Value(s.modules.film_stock);
    case ModuleId::Spectral: return serialize_spectral_settings(find_stage_settings<fs::SpectralSettings>(st));
    case ModuleId::Optical: return serialize_optical_settings(find_stage_settings<fs::OpticalSettings>(st));
    case ModuleId::FilmDensity: return serialize_density_settings(find_stage_settings<fs::DensitySettings>(st));
    case ModuleId::Grain: return serialize_grain_settings(find_stage_settings<fs::GrainSettings>(st));
    case ModuleId::Enlarger:
      return without(serialize_enlarger_settings(find_stage_settings<fs::EnlargerSettings>(st)), kEnlargerCarried);
    case ModuleId::Selective: return serialize_selective_settings(find_stage_settings<fs::SelectiveSettings>(st));
    case ModuleId::Colorize: return serialize_colorize_settings(find_stage_settings<fs::ColorizeSettings>(st));
    case ModuleId::PaperStock: return serialize_paper_stock_module(paper_stock_of(s));
    case ModuleId::PaperDevelopment: return serialize_paper_settings(find_stage_settings<fs::PaperSettings>(st));
    case ModuleId::NegativeConversion: return serialize_negative_conversion(negative_conversion_of(s));
    case ModuleId::Scanner:
      return without(serialize_scanner_settings(find_stage_settings<fs::ScannerSettings>(st)), kScannerCarried);
    case ModuleId::Sharpen: return serialize_sharpen_settings(find_stage_settings<fs::SharpenSettings>(st));
    case ModuleId::Interface: return serialize_viewing_params(s.modules.viewing);
    case ModuleId::Performance: return serialize_performance_params(s.modules.performance);
    case ModuleId::Modules:
    case ModuleId::Debug:
    case ModuleId::About: return json::Value(nullptr);
  }
  return json::Value(nullptr);
}

Status apply_module_settings_json(ModuleId id, DevelopState& s, const json::Value& stored) {
  switch (id) {
    case ModuleId::Input:
      return apply_params(s.modules.input, stored, serialize_input_params, deserialize_input_params);
    case ModuleId::Export:
      return merge_and_read(module_settings_json(id, s), stored, deserialize_export_module,
                            [&](std::pair<ExportParams, BehaviourParams> m) {
                              s.modules.export_params = m.first;
                              s.modules.behaviour = m.second;
                            });
    case ModuleId::LutExport:
      return apply_params(s.modules.lut_export, stored, serialize_lut_export_params, deserialize_lut_export_params);
    case ModuleId::Interface:
      return apply_params(s.modules.viewing, stored, serialize_viewing_params, deserialize_viewing_params);
    case ModuleId::Performance:
      return apply_params(s.modules.performance, stored, serialize_performance_params,
                          deserialize_performance_params);
    case ModuleId::Modules: return apply_unit(stored, "ModuleList");
    case ModuleId::Debug: return apply_unit(stored, "Debug");
    case ModuleId::About: return apply_unit(stored, "About");
    case ModuleId::Crop:
      return merge_and_read(module_settings_json(id, s), stored, deserialize_crop_module,
                            [&](CropModule m) { set_crop(s, m); });
    case ModuleId::Denoise:
      return apply_params(s.modules.denoise, stored, serialize_chroma_denoise_params,
                          deserialize_chroma_denoise_params);
    case ModuleId::CaptureSharpen:
      return apply_params(s.modules.capture_sharpen, stored, serialize_capture_sharpen_params,
                          deserialize_capture_sharpen_params);
    case ModuleId::WhiteBalance:
      return apply_params(s.modules.white_balance, stored, serialize_white_balance_params,
                          deserialize_white_balance_params);
    case ModuleId::FilmStock:
      return merge_and_read(json::Value(s.modules.film_stock), stored, read_stock,
                            [&](std::string stock) { s.modules.film_stock = std::move(stock); });
    case ModuleId::Exposure: return apply_stage(s, stored, serialize_exposure_settings, deserialize_exposure_settings);
    case ModuleId::Hdr: return apply_stage(s, stored, serialize_hdr_settings, deserialize_hdr_settings);
    case ModuleId::Spectral: return apply_stage(s, stored, serialize_spectral_settings, deserialize_spectral_settings);
    case ModuleId::Optical: return apply_stage(s, stored, serialize_optical_settings, deserialize_optical_settings);
    case ModuleId::FilmDensity:
      return apply_stage(s, stored, serialize_density_settings, deserialize_density_settings);
    case ModuleId::Grain: return apply_stage(s, stored, serialize_grain_settings, deserialize_grain_settings);
    case ModuleId::Selective:
      return apply_stage(s, stored, serialize_selective_settings, deserialize_selective_settings);
    case ModuleId::Colorize: return apply_stage(s, stored, serialize_colorize_settings, deserialize_colorize_settings);
    case ModuleId::PaperDevelopment:
      return apply_stage(s, stored, serialize_paper_settings, deserialize_paper_settings);
    case ModuleId::Sharpen: return apply_stage(s, stored, serialize_sharpen_settings, deserialize_sharpen_settings);
    case ModuleId::Enlarger: {
      auto& record = find_stage_settings<fs::EnlargerSettings>(s.stages);
      return merge_and_read(module_settings_json(id, s), without(stored, kEnlargerCarried),
                            deserialize_enlarger_settings,
                            [&](fs::EnlargerSettings r) { record = keeping_carried(std::move(r), record); });
    }
    case ModuleId::Scanner: {
      auto& record = find_stage_settings<fs::ScannerSettings>(s.stages);
      return merge_and_read(module_settings_json(id, s), without(stored, kScannerCarried),
                            deserialize_scanner_settings,
                            [&](fs::ScannerSettings r) { record = keeping_carried(std::move(r), record); });
    }
    case ModuleId::PaperStock:
      return merge_and_read(module_settings_json(id, s), stored, deserialize_paper_stock_module,
                            [&](PaperStockModule m) { set_paper_stock(s, m); });
    case ModuleId::NegativeConversion:
      return merge_and_read(module_settings_json(id, s), stored, deserialize_negative_conversion,
                            [&](NegativeConversionModule m) { set_negative_conversion(s, m); });
  }
  return success();
}

namespace {

template <typename T>
void reset_stage(DevelopState& s) {
  find_stage_settings<T>(s.stages).reset_to_default();
}

}  // namespace

void reset_module(ModuleId id, DevelopState& s) {
  switch (id) {
    case ModuleId::Input: s.modules.input = {}; break;
    case ModuleId::Crop: set_crop(s, CropModule{}); break;
    case ModuleId::Denoise: s.modules.denoise = {}; break;
    case ModuleId::CaptureSharpen: s.modules.capture_sharpen = {}; break;
    case ModuleId::Export:
      s.modules.export_params = {};
      s.modules.behaviour = {};
      break;
    case ModuleId::LutExport: s.modules.lut_export = {}; break;
    case ModuleId::Exposure: reset_stage<fs::ExposureSettings>(s); break;
    case ModuleId::WhiteBalance: s.modules.white_balance = {}; break;
    case ModuleId::Hdr: reset_stage<fs::HdrSettings>(s); break;
    case ModuleId::FilmStock: default_film_stock(s.modules.film_stock); break;
    case ModuleId::Spectral: reset_stage<fs::SpectralSettings>(s); break;
    case ModuleId::Optical: reset_stage<fs::OpticalSettings>(s); break;
    case ModuleId::FilmDensity: reset_stage<fs::DensitySettings>(s); break;
    case ModuleId::Grain: reset_stage<fs::GrainSettings>(s); break;
    case ModuleId::Enlarger: reset_stage<fs::EnlargerSettings>(s); break;
    case ModuleId::Selective: reset_stage<fs::SelectiveSettings>(s); break;
    case ModuleId::Colorize: reset_stage<fs::ColorizeSettings>(s); break;
    // The paper's reset leaves the print route alone; the enlarger and the negative
    // conversion reset it.
    case ModuleId::PaperStock: s.modules.paper_stock = std::string(kDefaultPaperStock); break;
    case ModuleId::PaperDevelopment: reset_stage<fs::PaperSettings>(s); break;
    case ModuleId::NegativeConversion: set_negative_conversion(s, NegativeConversionModule{}); break;
    case ModuleId::Scanner: reset_stage<fs::ScannerSettings>(s); break;
    case ModuleId::Sharpen: reset_stage<fs::SharpenSettings>(s); break;
    case ModuleId::Interface: s.modules.viewing = {}; break;
    case ModuleId::Performance: s.modules.performance = {}; break;
    case ModuleId::Modules:
    case ModuleId::Debug:
    case ModuleId::About: break;
  }
}

}  // namespace tintaver::look
