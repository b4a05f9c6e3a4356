// The develop modules in their fixed order, written by name, and which of them a
// look carries. The numeric order is the order in which a look is applied.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "look/enums.hpp"

namespace tintaver::look {

enum class ModuleId : std::uint8_t {
  Input,
  Crop,
  Denoise,
  CaptureSharpen,
  Export,
  LutExport,
  Exposure,
  WhiteBalance,
  Hdr,
  FilmStock,
  Spectral,
  Optical,
  FilmDensity,
  Grain,
  Enlarger,
  Selective,
  Colorize,
  PaperStock,
  PaperDevelopment,
  NegativeConversion,
  Scanner,
  Sharpen,
  Interface,
  Performance,
  Modules,
  Debug,
  About,
};

TINTAVER_ENUM_NAMES(ModuleId, "input", "crop", "denoise", "capture_sharpen", "export", "lut_export", "exposure",
                    "white_balance", "hdr", "film_stock", "spectral", "optical", "film_density", "grain", "enlarger",
                    "selective", "colorize", "paper_stock", "paper_development", "negative_conversion", "scanner",
                    "sharpen", "interface", "performance", "modules", "debug", "about");

// The module whose name equals `name` byte for byte.
std::optional<ModuleId> module_id_from_name(std::string_view name);

// The nineteen modules a look carries, in module order.
inline constexpr std::array<ModuleId, 19> kLookModules = {
    ModuleId::Crop,       ModuleId::Denoise,    ModuleId::CaptureSharpen,   ModuleId::Exposure,
    ModuleId::WhiteBalance, ModuleId::Hdr,      ModuleId::FilmStock,        ModuleId::Spectral,
    ModuleId::Optical,    ModuleId::FilmDensity, ModuleId::Grain,           ModuleId::Enlarger,
    ModuleId::Selective,  ModuleId::Colorize,   ModuleId::PaperStock,       ModuleId::PaperDevelopment,
    ModuleId::NegativeConversion, ModuleId::Scanner, ModuleId::Sharpen,
};

constexpr bool is_look_module(ModuleId id) {
  for (ModuleId m : kLookModules) {
    if (m == id) return true;
  }
  return false;
}

}  // namespace tintaver::look
