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
#include "sidebar/controls/modules/card_bodies.hpp"

namespace tintaver::sidebar {
namespace {

namespace fs = film_simulation;
using K = HeadItem::Kind;

#define TINTAVER_MODULE_DESCRIPTOR(id, name, title, icon, ...) ModuleDescriptor{title, icon, ModuleId::id},
constexpr ModuleDescriptor kDescriptors[kModuleCount] = {TINTAVER_MODULES(TINTAVER_MODULE_DESCRIPTOR)};
#undef TINTAVER_MODULE_DESCRIPTOR

#define TINTAVER_MODULE_TAB(id, name, title, icon, tab, ...) look::SidebarTab::tab,
constexpr look::SidebarTab kTabs[kModuleCount] = {TINTAVER_MODULES(TINTAVER_MODULE_TAB)};
#undef TINTAVER_MODULE_TAB

constexpr const ModuleDescriptor& d(ModuleId id) {
  return kDescriptors[static_cast<std::size_t>(id)];
}

constexpr std::size_t modules_in(look::SidebarTab tab) {
  std::size_t n = 0;
  for (look::SidebarTab t : kTabs) n += t == tab;
  return n;
}

// The modules of a section's tab, in module order.
template <look::SidebarTab Tab>
constexpr std::array<ModuleDescriptor, modules_in(Tab)> section_modules() {
  std::array<ModuleDescriptor, modules_in(Tab)> out{};
  std::size_t n = 0;
  for (std::size_t m = 0; m < kModuleCount; ++m)
    if (kTabs[m] == Tab) out[n++] = kDescriptors[m];
  return out;
}

constexpr auto kFile = section_modules<look::SidebarTab::File>();
constexpr auto kGeometry = section_modules<look::SidebarTab::Geom>();
constexpr auto kTone = section_modules<look::SidebarTab::Tone>();
constexpr auto kFilm = section_modules<look::SidebarTab::Film>();
constexpr auto kPrint = section_modules<look::SidebarTab::Print>();
constexpr auto kApplication = section_modules<look::SidebarTab::App>();

constexpr SidebarSection kSections[] = {
    {"File", kFile, look::SidebarTab::File},    {"Geometry", kGeometry, look::SidebarTab::Geom},
    {"Tone", kTone, look::SidebarTab::Tone},    {"Film", kFilm, look::SidebarTab::Film},
    {"Print", kPrint, look::SidebarTab::Print}, {"Application", kApplication, look::SidebarTab::App},
};
static_assert(kFile.size() + kGeometry.size() + kTone.size() + kFilm.size() + kPrint.size() +
                      kApplication.size() ==
                  kModuleCount,
              "every module sits in one of the six sections");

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

struct EssentialsOf {
  ModuleId id;
  ModuleEssentials essentials;
};

// The modules with seeds, Basic controls or header items, each named by its id; a module
// not listed has none.
constexpr EssentialsOf kEssentialsOf[] = {
    {ModuleId::Input, {.starred = kInputStarred, .head = kInputHead}},
    {ModuleId::Crop, {.starred = kCropStarred, .basic = kCropStarred, .head = kCropHead}},
    {ModuleId::Denoise, {.starred = kDenoiseSeed, .pinned = kDenoiseSeed, .basic = kDenoiseBasic, .head = kDenoiseHead}},
    {ModuleId::CaptureSharpen, {.starred = kCaptureStarred, .pinned = kCapturePinned, .basic = kCapturePinned, .head = kCaptureHead}},
    {ModuleId::Export, {.starred = kExportStarred, .head = kExportHead}},
    {ModuleId::LutExport, {.starred = kLutStarred, .head = kLutHead}},
    {ModuleId::Exposure, {.starred = kExposureSeed, .pinned = kExposureSeed, .basic = kExposureSeed, .head = kExposureHead}},
    {ModuleId::WhiteBalance, {.starred = kWhiteBalanceSeed, .pinned = kWhiteBalanceSeed, .basic = kWhiteBalanceSeed, .head = kWhiteBalanceHead}},
    {ModuleId::Hdr, {.starred = kHdrSeed, .pinned = kHdrSeed, .head = kHdrHead}},
    {ModuleId::FilmStock, {.basic = kFilmStockBasic, .head = kFilmStockHead}},
    {ModuleId::Spectral, {.starred = kSpectralStarred, .head = kSpectralHead}},
    {ModuleId::Optical, {.starred = kOpticalSeed, .pinned = kOpticalSeed, .basic = kOpticalBasic, .head = kOpticalHead}},
    {ModuleId::FilmDensity, {.starred = kDensitySeed, .pinned = kDensitySeed, .head = kDensityHead}},
    {ModuleId::Grain, {.starred = kGrainSeed, .pinned = kGrainSeed, .basic = kGrainBasic, .head = kGrainHead}},
    {ModuleId::Enlarger, {.starred = kEnlargerSeed, .pinned = kEnlargerSeed, .head = kEnlargerHead}},
    {ModuleId::Selective, {.head = kSelectiveHead}},
    {ModuleId::Colorize, {.head = kColorizeHead}},
    {ModuleId::PaperStock, {.basic = kPaperStockBasic, .head = kPaperStockHead}},
    {ModuleId::PaperDevelopment, {.starred = kPaperDevSeed, .pinned = kPaperDevSeed, .basic = kPaperDevSeed, .head = kPaperDevHead}},
    {ModuleId::NegativeConversion, {.starred = kNegativeSeed, .pinned = kNegativeSeed, .head = kNegativeHead}},
    {ModuleId::Scanner, {.starred = kScannerSeed, .pinned = kScannerSeed, .head = kScannerHead}},
    {ModuleId::Sharpen, {.starred = kSharpenSeed, .pinned = kSharpenSeed, .head = kSharpenHead}},
    {ModuleId::Interface, {.starred = kInterfaceStarred}},
    {ModuleId::Performance, {.starred = kPerformanceStarred, .head = kPerformanceHead}},
};

constexpr std::array<ModuleEssentials, kModuleCount> kEssentials = [] {
  std::array<ModuleEssentials, kModuleCount> out{};
  std::array<bool, kModuleCount> seen{};
  for (const EssentialsOf& e : kEssentialsOf) {
    const auto m = static_cast<std::size_t>(e.id);
    if (seen[m]) throw "a module's essentials are listed once";
    seen[m] = true;
    out[m] = e.essentials;
  }
  return out;
}();

// A stage record differs when its persisted form does; a NaN member never equals itself.
template <typename S>
bool stage_differs(const SettingsList& stages, json::Value (*form)(const S&)) {
  return !(form(look::find_stage_settings<S>(stages)) == form(S{}));
}

template <typename P>
bool params_differ(const P& p) {
  return !(p == P{});
}

// Whether a module whose row says `OWN` differs from its defaults: one specialisation
// each for every such module.
template <ModuleId M>
bool own_differs(const ModuleSources&) = delete;

template <>
bool own_differs<ModuleId::Crop>(const ModuleSources& sources) {
  return params_differ(sources.state.crop.ratio) || sources.state.modules.crop_enabled;
}
template <>
bool own_differs<ModuleId::Export>(const ModuleSources& sources) {
  return params_differ(sources.state.modules.export_params) || sources.state.modules.behaviour.export_overwrite;
}
template <>
bool own_differs<ModuleId::FilmStock>(const ModuleSources& sources) {
  return sources.state.modules.film_stock != look::kDefaultFilmStock;
}
template <>
bool own_differs<ModuleId::Enlarger>(const ModuleSources& sources) {
  return stage_differs(sources.state.stages, look::serialize_enlarger_settings);
}
template <>
bool own_differs<ModuleId::PaperStock>(const ModuleSources& sources) {
  return sources.state.modules.paper_stock != look::kDefaultPaperStock;
}
template <>
bool own_differs<ModuleId::NegativeConversion>(const ModuleSources& sources) {
  const SettingsList& st = sources.state.stages;
  const auto& scanner = look::find_stage_settings<fs::ScannerSettings>(st);
  const fs::ScannerSettings d;
  return look::find_stage_settings<fs::EnlargerSettings>(st).route != fs::NegativeOutput::Print ||
         !(scanner.negative_exposure_ev == d.negative_exposure_ev) ||
         !(scanner.negative_contrast == d.negative_contrast) ||
         scanner.negative_shadow_ramp != d.negative_shadow_ramp || !(scanner.negative_flare == d.negative_flare);
}
template <>
bool own_differs<ModuleId::Scanner>(const ModuleSources& sources) {
  return stage_differs(sources.state.stages, look::serialize_scanner_settings);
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
  // White Balance compares with the picture's as-shot values, the band modules with
  // their switch and their band lists.
  switch (id) {
    case ModuleId::WhiteBalance:
      return !(m.white_balance == sources.as_shot);
    case ModuleId::Selective: {
      const auto& s = look::find_stage_settings<fs::SelectiveSettings>(st);
      return s.enabled || !s.bands.empty();
    }
    case ModuleId::Colorize: {
      const auto& s = look::find_stage_settings<fs::ColorizeSettings>(st);
      return s.enabled || !s.bands.empty();
    }
    default:
      break;
  }
#define STAGE(form) return stage_differs(st, look::serialize_##form)
#define PARAMS(member, form) return params_differ(m.member)
#define UNIT(record) return false
#define OWN return own_differs<kId>(sources)
#define TINTAVER_MODULE_CASE(id, name, title, icon, tab, group, look, value) \
  case ModuleId::id: {                                                      \
    [[maybe_unused]] constexpr ModuleId kId = ModuleId::id;                 \
    value;                                                                  \
  }
  switch (id) { TINTAVER_MODULES(TINTAVER_MODULE_CASE) }
#undef TINTAVER_MODULE_CASE
#undef STAGE
#undef PARAMS
#undef UNIT
#undef OWN
  return false;
}

bool run_body(ModuleId id, ModuleSources& sources, BodyCtx& ctx) {
#define TINTAVER_CARD_BODY(id, name, ...) &name##_body,
  static constexpr bool (*kBodies[])(ModuleSources&, BodyCtx&) = {TINTAVER_MODULES(TINTAVER_CARD_BODY)};
#undef TINTAVER_CARD_BODY
  return kBodies[static_cast<std::size_t>(id)](sources, ctx);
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
