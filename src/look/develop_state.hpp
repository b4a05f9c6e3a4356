// The complete set of look parameters: the film and paper stock ids, every module
// parameter record and the twelve stage settings records, at their defaults or with
// a stored look applied over them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>

#include "film_simulation/extent.hpp"
#include "film_simulation/stage_trait.hpp"
#include "look/params.hpp"
#include "util/stop.hpp"

namespace tintaver::look {

inline constexpr std::string_view kDefaultFilmStock = "kodak_gold_200";
inline constexpr std::string_view kDefaultPaperStock = "kodak_supra_endura";

// A rectangle as fractions of the whole picture: x, y, width, height.
using FractionBox = std::array<float, 4>;
inline constexpr FractionBox kWholePicture{0.0f, 0.0f, 1.0f, 1.0f};

// The module-level look parameters.
struct ModuleState {
  std::string film_stock;
  std::string paper_stock;
  ViewingParams viewing;
  ChromaDenoiseParams denoise;
  CaptureSharpenParams capture_sharpen;
  PerformanceParams performance;
  InputParams input;
  ExportParams export_params;
  WhiteBalanceParams white_balance;
  LutExportParams lut_export;
  BehaviourParams behaviour;
  // The picture's crop, which renders apply: on or off, and its rectangle. The crop
  // module's value carries it while it is on.
  bool crop_enabled = false;
  FractionBox crop_rect = kWholePicture;

  bool operator==(const ModuleState&) const = default;
};

struct CropState {
  CropRatioParams ratio;
};

// The state a look is captured from and applied to.
struct DevelopState {
  ModuleState modules;
  SettingsList stages;  // the twelve stage settings records in pipeline order
  CropState crop;
};

// The white balance a whole look restores when it does not name the module.
inline const WhiteBalanceParams kWhiteBalanceReset{};

// The full name of a settings type, for the stop of a missing stage record.
std::string stage_type_name(const std::type_info& type);

// The first stage settings record of type T in the list. The list always holds one
// record of each stage type; a missing one stops the program with "no stage holds {}".
template <typename T>
T& find_stage_settings(SettingsList& stages) {
  for (auto& s : stages) {
    if (T* t = s->template as_mut<T>()) return *t;
  }
  stop("no stage holds {}", stage_type_name(typeid(T)));
}

template <typename T>
const T& find_stage_settings(const SettingsList& stages) {
  for (const auto& s : stages) {
    if (const T* t = s->template as<T>()) return *t;
  }
  stop("no stage holds {}", stage_type_name(typeid(T)));
}

// Fills the stock ids and every module parameter record with their defaults; stage
// settings are not touched.
void default_stock_ids(ModuleState& state);
void default_film_stock(std::string& stock);

// The develop values a render job carries: the module-level look parameters.
using DevelopValues = ModuleState;

// The look key: SipHash-1-3 (zero keys) over every member of the develop values in
// declaration order, then each stage record's settings hash in pipeline order.
std::uint64_t look_digest(const ModuleState& values, const SettingsList& stages);

// The key of what the band mask samples: the look key without the Selective and the
// Colorize stages, so that editing the bands never makes a held mask stale.
std::uint64_t mask_settings_key(const ModuleState& values, const SettingsList& stages);

// Every look parameter at its default; the stage records are those of a new pipeline.
DevelopState default_settings_snapshot();

// A copy of the develop values and the crop with a clone of every stage record.
DevelopState copy_develop_state(const DevelopState& state);

// The white balance of an unedited picture from the camera's as-shot multipliers: the
// temperature and tint they amount to, and the rest as per-channel factors.
WhiteBalanceParams as_shot_white_balance(const std::array<float, 3>& gains);

}  // namespace tintaver::look
