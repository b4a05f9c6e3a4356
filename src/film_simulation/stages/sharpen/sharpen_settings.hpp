// The settings record of "Sharpen": the unsharp mask's radius and amount and the mix
// between per-channel and luminance sharpening.
#pragma once

#include <string_view>
#include <tuple>

#include "film_simulation/stage_settings.hpp"

namespace tintaver::film_simulation {

struct SharpenSettings : SettingsBase<SharpenSettings> {
  static constexpr std::string_view kName = "Sharpen";

  bool enabled = false;
  float radius_pct = 0.0375f;  // blur sigma in percent of the picture's long side
  float amount = 0.7f;         // a value moves by amount times its difference from its blur
  float luma_mix = 1.0f;       // 0 per channel, 1 luminance only; clamped to [0, 1] where used

  static constexpr auto fields() {
    using S = SharpenSettings;
    return std::tuple{
        field("enabled", &S::enabled).control("sharpen_enabled"),
        field("radius_pct", &S::radius_pct)
            .within(0.01f, 0.1f)
            .label("Radius")
            .unit("%")
            .decimals(2)
            .control("sharpen_radius"),
        field("amount", &S::amount).within(0.0f, 1.0f).label("Amount").decimals(2).control("sharpen_amount"),
        field("luma_mix", &S::luma_mix)
            .within(0.0f, 1.0f)
            .label("Chroma / Luma")
            .decimals(2)
            .control("sharpen_luma_mix"),
    };
  }

  bool is_noop() const { return !enabled; }
  float roi_margin(const RoiContext& roi) const override;
};

}  // namespace tintaver::film_simulation
