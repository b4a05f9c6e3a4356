// The develop modules in their fixed order, written by name, and which of them a
// look carries. The numeric order is the order in which a look is applied.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "look/enums.hpp"

namespace tintaver::look {

// The one list of the develop modules, a row each in module order. A row holds:
//   id      the `ModuleId` enumerator;
//   name    the written name (looks, presets, `--modules`), and the name of the module's card
//           file `sidebar/controls/modules/<name>.cpp` and of its body `<name>_body`;
//   title   the card's title;            icon    the card's icon;
//   tab     the sidebar section it sits in (`SidebarTab`);
//   group   its control group (`ControlGroup`), `None` for a module without controls;
//   look    whether a look carries it;
//   value   where its settings live: `STAGE(form)` a stage's settings record written by
//           `serialize_<form>`, `PARAMS(member, form)` the record `ModuleState::member`,
//           `UNIT(record)` nothing (null, refused as the unit record `record`), `OWN` a
//           value of its own shape, which `module_values.cpp` and the sidebar's
//           `module_differs_from_default` spell out.
// A list user defines `M(id, name, title, icon, tab, group, look, value)`, and the value
// macros where it reads the value.
#define TINTAVER_MODULES(M)                                                                              \
  M(Input, input, "Input", "image", File, Input, false, PARAMS(input, input_params))                     \
  M(Crop, crop, "Crop", "crop", Geom, Crop, true, OWN)                                                   \
  M(Denoise, denoise, "Denoise", "broom", File, Denoise, true, PARAMS(denoise, chroma_denoise_params))   \
  M(CaptureSharpen, capture_sharpen, "Capture Sharpen", "diamond", File, CaptureSharpen, true,           \
    PARAMS(capture_sharpen, capture_sharpen_params))                                                     \
  M(Export, export, "Export", "export", File, Export, false, OWN)                                        \
  M(LutExport, lut_export, "LUT", "cube", File, LutExport, false, PARAMS(lut_export, lut_export_params)) \
  M(Exposure, exposure, "Exposure", "sun", Tone, Exposure, true, STAGE(exposure_settings))               \
  M(WhiteBalance, white_balance, "White Balance", "thermometer", Tone, WhiteBalance, true,               \
    PARAMS(white_balance, white_balance_params))                                                         \
  M(Hdr, hdr, "HDR", "circle-half", Tone, Hdr, true, STAGE(hdr_settings))                                \
  M(FilmStock, film_stock, "Film", "film-reel", Film, FilmStock, true, OWN)                              \
  M(Spectral, spectral, "Spectral", "rainbow", Film, Spectral, true, STAGE(spectral_settings))           \
  M(Optical, optical, "Optical", "aperture", Film, Optical, true, STAGE(optical_settings))               \
  M(FilmDensity, film_density, "Film Density", "film-strip", Film, FilmDensity, true,                    \
    STAGE(density_settings))                                                                             \
  M(Grain, grain, "Grain", "dots-nine", Film, Grain, true, STAGE(grain_settings))                        \
  M(Enlarger, enlarger, "Enlarger", "lightbulb", Film, Enlarger, true, OWN)                              \
  M(Selective, selective, "Selective", "palette", Film, Selective, true, STAGE(selective_settings))      \
  M(Colorize, colorize, "Colorize", "paint-bucket", Film, Colorize, true, STAGE(colorize_settings))      \
  M(PaperStock, paper_stock, "Paper", "swatches", Print, PaperStock, true, OWN)                          \
  M(PaperDevelopment, paper_development, "Paper Development", "scroll", Print, PaperDevelopment, true,   \
    STAGE(paper_settings))                                                                               \
  M(NegativeConversion, negative_conversion, "Negative Conversion", "intersect-three", Print,            \
    NegativeConversion, true, OWN)                                                                       \
  M(Scanner, scanner, "Scanner", "scan", Print, Scanner, true, OWN)                                      \
  M(Sharpen, sharpen, "Sharpen", "wave-triangle", Print, Sharpen, true, STAGE(sharpen_settings))         \
  M(Interface, interface, "Interface", "sliders-horizontal", App, Interface, false,                      \
    PARAMS(viewing, viewing_params))                                                                     \
  M(Performance, performance, "Performance", "lightning", App, Performance, false,                       \
    PARAMS(performance, performance_params))                                                             \
  M(Modules, modules, "Modules", "squares-four", App, None, false, UNIT("ModuleList"))                   \
  M(Debug, debug, "Debug", "bug", App, None, false, UNIT("Debug"))                                       \
  M(About, about, "About", "info", App, None, false, UNIT("About"))

#define TINTAVER_MODULE_ENUMERATOR(id, ...) id,
enum class ModuleId : std::uint8_t { TINTAVER_MODULES(TINTAVER_MODULE_ENUMERATOR) };
#undef TINTAVER_MODULE_ENUMERATOR

#define TINTAVER_MODULE_NAME(id, name, ...) #name,
TINTAVER_ENUM_NAMES(ModuleId, TINTAVER_MODULES(TINTAVER_MODULE_NAME));
#undef TINTAVER_MODULE_NAME

// The number of modules: the rows of the list.
inline constexpr std::size_t kModuleCount = EnumNames<ModuleId>::names.size();

// The module whose name equals `name` byte for byte.
std::optional<ModuleId> module_id_from_name(std::string_view name);

namespace detail {
#define TINTAVER_MODULE_IN_LOOK(id, name, title, icon, tab, group, look, ...) look,
inline constexpr bool kInLook[] = {TINTAVER_MODULES(TINTAVER_MODULE_IN_LOOK)};
#undef TINTAVER_MODULE_IN_LOOK
inline constexpr std::size_t kLookModuleCount = [] {
  std::size_t n = 0;
  for (bool in : kInLook) n += in;
  return n;
}();
}  // namespace detail

constexpr bool is_look_module(ModuleId id) {
  return detail::kInLook[static_cast<std::size_t>(id)];
}

// The modules a look carries, in module order.
inline constexpr std::array<ModuleId, detail::kLookModuleCount> kLookModules = [] {
  std::array<ModuleId, detail::kLookModuleCount> out{};
  std::size_t n = 0;
  for (std::size_t m = 0; m < kModuleCount; ++m)
    if (detail::kInLook[m]) out[n++] = static_cast<ModuleId>(m);
  return out;
}();

}  // namespace tintaver::look
