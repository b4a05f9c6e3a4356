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

// Every module's essentials, from its card file.
#define TINTAVER_CARD_ESSENTIALS(id, name, ...) &name##_essentials,
constexpr const ModuleEssentials* kEssentials[kModuleCount] = {TINTAVER_MODULES(TINTAVER_CARD_ESSENTIALS)};
#undef TINTAVER_CARD_ESSENTIALS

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
  return params_differ(sources.state.modules.export_params) ||
         sources.state.modules.behaviour.export_overwrite;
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
         scanner.negative_shadow_ramp != d.negative_shadow_ramp ||
         !(scanner.negative_flare == d.negative_flare);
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
  return *kEssentials[static_cast<std::size_t>(id)];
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
  case ModuleId::id: {                                                       \
    [[maybe_unused]] constexpr ModuleId kId = ModuleId::id;                  \
    value;                                                                   \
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
