#include "sidebar/controls/modules/mod.hpp"

#include "film_simulation/stages/colorize/colorize_settings.hpp"
#include "film_simulation/stages/density/density_settings.hpp"
#include "film_simulation/stages/enlarger/enlarger_settings.hpp"
#include "film_simulation/stages/exposure/exposure_settings.hpp"
#include "film_simulation/stages/grain/grain_settings.hpp"
#include "film_simulation/stages/hdr/hdr_settings.hpp"
#include "film_simulation/stages/optical/optical_settings.hpp"
#include "film_simulation/stages/paper/paper_settings.hpp"
#include "film_simulation/stages/scanner/scanner_settings.hpp"
#include "film_simulation/stages/selective/selective_settings.hpp"
#include "film_simulation/stages/sharpen/sharpen_settings.hpp"
#include "film_simulation/stages/spectral/spectral_settings.hpp"
#include "look/stage_forms.hpp"
#include "sidebar/controls/modules/bodies.hpp"

namespace tintaver::sidebar {
namespace {

namespace fs = film_simulation;
using K = HeadItem::Kind;

constexpr ModuleDescriptor kDescriptors[kModuleCount] = {
    {"Input", "image", ModuleId::Input},
    {"Crop", "crop", ModuleId::Crop},
    {"Denoise", "broom", ModuleId::Denoise},
    {"Capture Sharpen", "diamond", ModuleId::CaptureSharpen},
    {"Export", "export", ModuleId::Export},
    {"LUT", "cube", ModuleId::LutExport},
    {"Exposure", "sun", ModuleId::Exposure},
    {"White Balance", "thermometer", ModuleId::WhiteBalance},
    {"HDR", "circle-half", ModuleId::Hdr},
    {"Film", "film-reel", ModuleId::FilmStock},
    {"Spectral", "rainbow", ModuleId::Spectral},
    {"Optical", "aperture", ModuleId::Optical},
    {"Film Density", "film-strip", ModuleId::FilmDensity},
    {"Grain", "dots-nine", ModuleId::Grain},
    {"Enlarger", "lightbulb", ModuleId::Enlarger},
    {"Selective", "palette", ModuleId::Selective},
    {"Colorize", "paint-bucket", ModuleId::Colorize},
    {"Paper", "swatches", ModuleId::PaperStock},
    {"Paper Development", "scroll", ModuleId::PaperDevelopment},
    {"Negative Conversion", "intersect-three", ModuleId::NegativeConversion},
    {"Scanner", "scan", ModuleId::Scanner},
    {"Sharpen", "wave-triangle", ModuleId::Sharpen},
    {"Interface", "sliders-horizontal", ModuleId::Interface},
    {"Performance", "lightning", ModuleId::Performance},
    {"Modules", "squares-four", ModuleId::Modules},
    {"Debug", "bug", ModuleId::Debug},
    {"About", "info", ModuleId::About},
};

constexpr const ModuleDescriptor& d(ModuleId id) {
  return kDescriptors[static_cast<std::size_t>(id)];
}

constexpr ModuleDescriptor kFile[] = {d(ModuleId::Input), d(ModuleId::Denoise), d(ModuleId::CaptureSharpen),
                                      d(ModuleId::Export), d(ModuleId::LutExport)};
constexpr ModuleDescriptor kGeometry[] = {d(ModuleId::Crop)};
constexpr ModuleDescriptor kTone[] = {d(ModuleId::Exposure), d(ModuleId::WhiteBalance), d(ModuleId::Hdr)};
constexpr ModuleDescriptor kFilm[] = {d(ModuleId::FilmStock),   d(ModuleId::Spectral), d(ModuleId::Optical),
                                      d(ModuleId::FilmDensity), d(ModuleId::Grain),    d(ModuleId::Enlarger),
                                      d(ModuleId::Selective),   d(ModuleId::Colorize)};
constexpr ModuleDescriptor kPrint[] = {d(ModuleId::PaperStock), d(ModuleId::PaperDevelopment),
                                       d(ModuleId::NegativeConversion), d(ModuleId::Scanner),
                                       d(ModuleId::Sharpen)};
constexpr ModuleDescriptor kApplication[] = {d(ModuleId::Interface), d(ModuleId::Performance),
                                             d(ModuleId::Modules), d(ModuleId::Debug), d(ModuleId::About)};

constexpr SidebarSection kSections[] = {
    {"File", kFile, look::SidebarTab::File},    {"Geometry", kGeometry, look::SidebarTab::Geom},
    {"Tone", kTone, look::SidebarTab::Tone},    {"Film", kFilm, look::SidebarTab::Film},
    {"Print", kPrint, look::SidebarTab::Print}, {"Application", kApplication, look::SidebarTab::App},
};

// Seeds and Basic lists, by module.
constexpr ControlId kInputStarred[] = {control(look::InputControl::highlight_recovery)};
constexpr ControlId kCropStarred[] = {control(look::CropControl::crop_ratio)};
constexpr ControlId kDenoiseSeed[] = {control(look::DenoiseControl::denoise_strength),
                                      control(look::DenoiseControl::denoise_radius)};
constexpr ControlId kDenoiseBasic[] = {control(look::DenoiseControl::denoise_strength)};
constexpr ControlId kCaptureStarred[] = {control(look::CaptureSharpenControl::capture_radius),
                                         control(look::CaptureSharpenControl::capture_contrast)};
constexpr ControlId kCapturePinned[] = {control(look::CaptureSharpenControl::capture_radius)};
constexpr ControlId kExportStarred[] = {control(look::ExportControl::export_quality),
                                        control(look::ExportControl::export_resolution),
                                        control(look::ExportControl::export_overwrite)};
constexpr ControlId kLutStarred[] = {control(look::LutExportControl::lut_input_gamma),
                                     control(look::LutExportControl::lut_output_gamma)};
constexpr ControlId kExposureSeed[] = {control(look::ExposureControl::input_ev)};
constexpr ControlId kWhiteBalanceSeed[] = {control(look::WhiteBalanceControl::white_balance_temperature),
                                           control(look::WhiteBalanceControl::white_balance_tint)};
constexpr ControlId kHdrSeed[] = {control(look::HdrControl::hdr_shadow_lift),
                                  control(look::HdrControl::hdr_mix)};
constexpr ControlId kFilmStockBasic[] = {control(look::FilmStockControl::film_stock)};
constexpr ControlId kSpectralStarred[] = {control(look::SpectralControl::spectral_lut_resolution)};
constexpr ControlId kOpticalSeed[] = {control(look::OpticalControl::lens_blur),
                                      control(look::OpticalControl::halation)};
constexpr ControlId kOpticalBasic[] = {control(look::OpticalControl::halation)};
constexpr ControlId kDensitySeed[] = {control(look::FilmDensityControl::dir_amount),
                                      control(look::FilmDensityControl::film_gamma)};
constexpr ControlId kGrainSeed[] = {control(look::GrainControl::grain_amount),
                                    control(look::GrainControl::grain_mix)};
constexpr ControlId kGrainBasic[] = {control(look::GrainControl::grain_amount)};
constexpr ControlId kEnlargerSeed[] = {control(look::EnlargerControl::print_exposure)};
constexpr ControlId kPaperStockBasic[] = {control(look::PaperStockControl::paper_stock)};
constexpr ControlId kPaperDevSeed[] = {control(look::PaperDevelopmentControl::print_gamma)};
constexpr ControlId kNegativeSeed[] = {
    control(look::NegativeConversionControl::negative_conversion_exposure),
    control(look::NegativeConversionControl::negative_conversion_contrast)};
constexpr ControlId kScannerSeed[] = {control(look::ScannerControl::print_black_level),
                                      control(look::ScannerControl::print_white_level)};
constexpr ControlId kSharpenSeed[] = {control(look::SharpenControl::sharpen_amount),
                                      control(look::SharpenControl::sharpen_radius)};
constexpr ControlId kInterfaceStarred[] = {control(look::InterfaceControl::fade)};
constexpr ControlId kPerformanceStarred[] = {control(look::PerformanceControl::draft_resolution),
                                             control(look::PerformanceControl::clean_resolution)};

constexpr std::uint16_t act(std::uint8_t action, std::uint8_t argument = 0) {
  return static_cast<std::uint16_t>(argument << 8 | action);
}

constexpr std::string_view kFormatLabels[] = {"PNG", "JPEG"};
constexpr std::string_view kLutSizeLabels[] = {"17", "33", "65"};
constexpr std::string_view kMeteringLabels[] = {"Median", "Center"};

constexpr HeadItem text_item(std::uint8_t source, std::string_view text) {
  return {.kind = K::Text, .text = text, .source = source};
}
constexpr HeadItem arrows(std::uint8_t a, std::uint8_t b) {
  return {.kind = K::Arrows, .actions = {act(a), act(b)}};
}
constexpr HeadItem icon_button(std::uint8_t slot, std::string_view icon, std::uint16_t action) {
  return {.kind = K::IconButton, .text = icon, .flag = slot, .actions = {action, 0}};
}
constexpr HeadItem module_switch(ControlId id) {
  return {.kind = K::ModuleSwitch, .control = id};
}
constexpr HeadItem readout(ControlId id, std::uint8_t flag = 1) {
  return {.kind = K::Readout, .control = id, .flag = flag};
}
constexpr HeadItem picker(ControlId id, std::span<const std::string_view> labels) {
  return {.kind = K::Picker, .control = id, .labels = labels};
}
constexpr HeadItem button(std::string_view label, std::uint8_t action) {
  return {.kind = K::Button, .text = label, .flag = 1, .actions = {act(action), 0}};
}
constexpr HeadItem label_item(std::string_view text) {
  return {.kind = K::Label, .text = text};
}
constexpr HeadItem count(std::string_view noun) {
  return {.kind = K::Count, .text = noun};
}
constexpr HeadItem stock_item() {
  return {.kind = K::Stock, .source = 0};
}

constexpr HeadItem kInputHead[] = {text_item(0, "No image"), arrows(1, 2),
                                   icon_button(255, "folder-open", act(0))};
constexpr HeadItem kCropHead[] = {{.kind = K::Chips, .source = 4, .actions = {act(14), act(17)}},
                                  icon_button(1, "crop", act(14))};
constexpr HeadItem kDenoiseHead[] = {module_switch(control(look::DenoiseControl::denoise_enabled)),
                                     readout(control(look::DenoiseControl::denoise_strength))};
constexpr HeadItem kCaptureHead[] = {module_switch(control(look::CaptureSharpenControl::capture_enabled))};
constexpr HeadItem kExportHead[] = {picker(control(look::ExportControl::export_format), kFormatLabels),
                                    button("EXPORT", 7)};
constexpr HeadItem kLutHead[] = {picker(control(look::LutExportControl::lut_size), kLutSizeLabels),
                                 button("BAKE", 8)};
constexpr HeadItem kExposureHead[] = {
    picker(control(look::ExposureControl::auto_exposure_mode), kMeteringLabels), label_item("Auto"),
    module_switch(control(look::ExposureControl::auto_exposure))};
constexpr HeadItem kWhiteBalanceHead[] = {
    readout(control(look::WhiteBalanceControl::white_balance_temperature), 0),
    readout(control(look::WhiteBalanceControl::white_balance_tint), 0),
    icon_button(0, "eyedropper", act(10))};
constexpr HeadItem kHdrHead[] = {module_switch(control(look::HdrControl::hdr_enabled)),
                                 readout(control(look::HdrControl::hdr_mix))};
constexpr HeadItem kFilmStockHead[] = {stock_item(), arrows(3, 4)};
constexpr HeadItem kSpectralHead[] = {label_item("LUT"),
                                      module_switch(control(look::SpectralControl::spectral_lut))};
constexpr HeadItem kOpticalHead[] = {readout(control(look::OpticalControl::lens_blur)),
                                     readout(control(look::OpticalControl::halation))};
constexpr HeadItem kDensityHead[] = {readout(control(look::FilmDensityControl::dir_amount))};
constexpr HeadItem kGrainHead[] = {module_switch(control(look::GrainControl::grain_enabled)),
                                   readout(control(look::GrainControl::grain_amount))};
constexpr HeadItem kEnlargerHead[] = {readout(control(look::EnlargerControl::print_exposure))};
constexpr HeadItem kSelectiveHead[] = {module_switch(control(look::SelectiveControl::selective_enabled)),
                                       count("band"), icon_button(2, "eyedropper", act(11, 0)),
                                       icon_button(3, "eye", act(12))};
constexpr HeadItem kColorizeHead[] = {module_switch(control(look::ColorizeControl::colorize_enabled)),
                                      count("tint"), icon_button(2, "eyedropper", act(11, 1)),
                                      icon_button(3, "eye", act(12))};
constexpr HeadItem kPaperStockHead[] = {module_switch(control(look::PaperStockControl::paper_enabled)),
                                        stock_item(), arrows(5, 6)};
constexpr HeadItem kPaperDevHead[] = {readout(control(look::PaperDevelopmentControl::print_gamma))};
constexpr HeadItem kNegativeHead[] = {
    module_switch(control(look::NegativeConversionControl::negative_conversion_enabled)),
    readout(control(look::NegativeConversionControl::negative_conversion_exposure))};
constexpr HeadItem kScannerHead[] = {readout(control(look::ScannerControl::print_black_level)),
                                     {.kind = K::Joiner,
                                      .text = "–",
                                      .joined = {control(look::ScannerControl::print_black_level),
                                                 control(look::ScannerControl::print_white_level)}},
                                     readout(control(look::ScannerControl::print_white_level))};
constexpr HeadItem kSharpenHead[] = {module_switch(control(look::SharpenControl::sharpen_enabled)),
                                     readout(control(look::SharpenControl::sharpen_amount))};
constexpr HeadItem kPerformanceHead[] = {text_item(2, "1/2 · Full")};

constexpr ModuleEssentials kEssentials[kModuleCount] = {
    {kInputStarred, {}, {}, kInputHead},
    {kCropStarred, {}, kCropStarred, kCropHead},
    {kDenoiseSeed, kDenoiseSeed, kDenoiseBasic, kDenoiseHead},
    {kCaptureStarred, kCapturePinned, kCapturePinned, kCaptureHead},
    {kExportStarred, {}, {}, kExportHead},
    {kLutStarred, {}, {}, kLutHead},
    {kExposureSeed, kExposureSeed, kExposureSeed, kExposureHead},
    {kWhiteBalanceSeed, kWhiteBalanceSeed, kWhiteBalanceSeed, kWhiteBalanceHead},
    {kHdrSeed, kHdrSeed, {}, kHdrHead},
    {{}, {}, kFilmStockBasic, kFilmStockHead},
    {kSpectralStarred, {}, {}, kSpectralHead},
    {kOpticalSeed, kOpticalSeed, kOpticalBasic, kOpticalHead},
    {kDensitySeed, kDensitySeed, {}, kDensityHead},
    {kGrainSeed, kGrainSeed, kGrainBasic, kGrainHead},
    {kEnlargerSeed, kEnlargerSeed, {}, kEnlargerHead},
    {{}, {}, {}, kSelectiveHead},
    {{}, {}, {}, kColorizeHead},
    {{}, {}, kPaperStockBasic, kPaperStockHead},
    {kPaperDevSeed, kPaperDevSeed, kPaperDevSeed, kPaperDevHead},
    {kNegativeSeed, kNegativeSeed, {}, kNegativeHead},
    {kScannerSeed, kScannerSeed, {}, kScannerHead},
    {kSharpenSeed, kSharpenSeed, {}, kSharpenHead},
    {kInterfaceStarred, {}, {}, {}},
    {kPerformanceStarred, {}, {}, kPerformanceHead},
    {},
    {},
    {},
};

// A stage record differs when its persisted form does; a NaN member never equals itself.
template <typename S>
bool stage_differs(const SettingsList& stages, json::Value (*form)(const S&)) {
  return !(form(look::find_stage_settings<S>(stages)) == form(S{}));
}

template <typename P>
bool params_differ(const P& p) {
  return !(p == P{});
}

}  // namespace

std::span<const SidebarSection> sidebar_sections() {
  return kSections;
}

const ModuleDescriptor& module_descriptor(ModuleId id) {
  return d(id);
}

const ModuleEssentials& module_essentials(ModuleId id) {
  return kEssentials[static_cast<std::size_t>(id)];
}

bool module_differs_from_default(ModuleId id, const ModuleSources& sources) {
  const look::ModuleState& m = sources.state.modules;
  const SettingsList& st = sources.state.stages;
  switch (id) {
    case ModuleId::Input:
      return params_differ(m.input);
    case ModuleId::Crop:
      return params_differ(sources.state.crop.ratio) || m.crop_enabled;
    case ModuleId::Denoise:
      return params_differ(m.denoise);
    case ModuleId::CaptureSharpen:
      return params_differ(m.capture_sharpen);
    case ModuleId::Export:
      return params_differ(m.export_params) || m.behaviour.export_overwrite;
    case ModuleId::LutExport:
      return params_differ(m.lut_export);
    case ModuleId::Exposure:
      return stage_differs<fs::ExposureSettings>(st, look::serialize_exposure_settings);
    case ModuleId::WhiteBalance:
      return !(m.white_balance == sources.as_shot);
    case ModuleId::Hdr:
      return stage_differs<fs::HdrSettings>(st, look::serialize_hdr_settings);
    case ModuleId::FilmStock:
      return m.film_stock != look::kDefaultFilmStock;
    case ModuleId::Spectral:
      return stage_differs<fs::SpectralSettings>(st, look::serialize_spectral_settings);
    case ModuleId::Optical:
      return stage_differs<fs::OpticalSettings>(st, look::serialize_optical_settings);
    case ModuleId::FilmDensity:
      return stage_differs<fs::DensitySettings>(st, look::serialize_density_settings);
    case ModuleId::Grain:
      return stage_differs<fs::GrainSettings>(st, look::serialize_grain_settings);
    case ModuleId::Enlarger:
      return stage_differs<fs::EnlargerSettings>(st, look::serialize_enlarger_settings);
    case ModuleId::Selective: {
      const auto& s = look::find_stage_settings<fs::SelectiveSettings>(st);
      return s.enabled || !s.bands.empty();
    }
    case ModuleId::Colorize: {
      const auto& s = look::find_stage_settings<fs::ColorizeSettings>(st);
      return s.enabled || !s.bands.empty();
    }
    case ModuleId::PaperStock:
      return m.paper_stock != look::kDefaultPaperStock;
    case ModuleId::PaperDevelopment:
      return stage_differs<fs::PaperSettings>(st, look::serialize_paper_settings);
    case ModuleId::NegativeConversion: {
      const auto& scanner = look::find_stage_settings<fs::ScannerSettings>(st);
      const fs::ScannerSettings d;
      return look::find_stage_settings<fs::EnlargerSettings>(st).route != fs::NegativeOutput::Print ||
             !(scanner.negative_exposure_ev == d.negative_exposure_ev) ||
             !(scanner.negative_contrast == d.negative_contrast) ||
             scanner.negative_shadow_ramp != d.negative_shadow_ramp ||
             !(scanner.negative_flare == d.negative_flare);
    }
    case ModuleId::Scanner:
      return stage_differs<fs::ScannerSettings>(st, look::serialize_scanner_settings);
    case ModuleId::Sharpen:
      return stage_differs<fs::SharpenSettings>(st, look::serialize_sharpen_settings);
    case ModuleId::Interface:
      return params_differ(m.viewing);
    case ModuleId::Performance:
      return params_differ(m.performance);
    case ModuleId::Modules:
    case ModuleId::Debug:
    case ModuleId::About:
      return false;
  }
  return false;
}

ModuleRows run_module_body(ModuleId id, ModuleSources& sources, const look::SidebarState& sidebar) {
  const bool differs = module_differs_from_default(id, sources);
  CollectedBody collected =
      collect_body_rows(sidebar, [&](BodyCtx& ctx) { return run_body(id, sources, ctx); });
  return {collected.band_count, std::move(collected.rows), module_essentials(id).head, differs};
}

Status apply_module_requests(ModuleId id, ModuleSources& sources, const look::SidebarState& sidebar,
                             std::span<const ControlRequest> requests) {
  return run_body_with_settings(sidebar, requests, [&](BodyCtx& ctx) { return run_body(id, sources, ctx); });
}

}  // namespace tintaver::sidebar
