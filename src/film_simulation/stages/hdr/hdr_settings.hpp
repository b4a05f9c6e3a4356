// The settings record of "HDR Compression": the exposure fusion's bright and dark
// exposures, its blend width and pyramid, and how much of the fused gain is kept.
#pragma once

#include <cstdint>
#include <string_view>
#include <tuple>

#include "film_simulation/stage_settings.hpp"

namespace tintaver::film_simulation {

struct HdrSettings : SettingsBase<HdrSettings> {
  static constexpr std::string_view kName = "HDR Compression";

  bool enabled = false;
  float mix = 1.0f;                 // 0 input .. 1 fused; also scales the saturation change
  float shadow_lift = 1.5f;         // stops of the bright exposure (negative counts as 0)
  float highlight_recovery = 1.5f;  // stops of the dark exposure (negative counts as 0)
  float width_ev = 1.9f;            // well-exposedness width on the 16-stop lightness scale
  std::uint32_t levels = 6;         // most pyramid levels, the full grid counted
  float saturation = 1.0f;          // saturation exponent of the result
  float local_contrast = 0.35f;     // [0, 1]: how much local contrast the gain keeps

  static constexpr auto fields() {
    using S = HdrSettings;
    return std::tuple{
        field("enabled", &S::enabled).control("hdr_enabled"),
        field("mix", &S::mix).within(0.0f, 1.0f).label("Mix").control("hdr_mix"),
        field("shadow_lift", &S::shadow_lift)
            .within(0.0f, 4.0f)
            .label("Shadow lift")
            .unit(" EV")
            .decimals(1)
            .control("hdr_shadow_lift"),
        field("highlight_recovery", &S::highlight_recovery)
            .within(0.0f, 4.0f)
            .label("Highlight recovery")
            .unit(" EV")
            .decimals(1)
            .control("hdr_highlight_recovery"),
        field("width_ev", &S::width_ev)
            .within(0.8f, 5.6f)
            .label("Blend width")
            .unit(" EV")
            .decimals(1)
            .control("hdr_width"),
        field("levels", &S::levels).within(3.0f, 9.0f).label("Scales").control("hdr_scales"),
        field("saturation", &S::saturation)
            .within(0.7f, 1.0f)
            .label("Saturation")
            .decimals(2)
            .control("hdr_saturation"),
        field("local_contrast", &S::local_contrast)
            .within(0.0f, 1.0f)
            .label("Local contrast")
            .decimals(2)
            .control("hdr_local_contrast"),
    };
  }

  bool is_noop() const { return !enabled || !(mix > 0.0f); }
};

}  // namespace tintaver::film_simulation
