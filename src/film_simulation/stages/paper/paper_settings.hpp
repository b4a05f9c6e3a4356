// The settings record of "Stage 9: Paper Development": the development chemistry
// that morphs the paper's curve model.
#pragma once

#include <string_view>
#include <tuple>

#include "film_simulation/chemistry.hpp"
#include "film_simulation/stage_settings.hpp"

namespace tintaver::film_simulation {

struct PaperSettings : SettingsBase<PaperSettings> {
  static constexpr std::string_view kName = "Stage 9: Paper Development";

  Chemistry chemistry;

  static constexpr auto fields() {
    return std::tuple{field("chemistry", &PaperSettings::chemistry).control_prefix("print_")};
  }

  bool is_noop() const { return false; }
};

}  // namespace tintaver::film_simulation
