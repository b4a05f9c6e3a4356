// The settings record of "Stage 3: Optical Effects": lens blur, halation with the
// in-film scatter and highlight boost, the diffusion filter, the fast switch and the
// simulated film format.
#pragma once

#include <cstdint>
#include <string_view>
#include <tuple>

#include "film_simulation/diffusion_filter.hpp"
#include "film_simulation/halation_settings.hpp"
#include "film_simulation/stage_settings.hpp"

namespace tintaver::film_simulation {

struct OpticalSettings : SettingsBase<OpticalSettings> {
  static constexpr std::string_view kName = "Stage 3: Optical Effects";

  bool enable_lens_blur = false;
  float lens_blur_um = 5.0f;  // standard deviation on the film
  bool enable_halation = false;
  HalationSettings halation;
  DiffusionSettings diffusion;
  bool enable_fast_optical = true;  // two-term tails and decimated blurs
  float film_format_mm = 36.0f;     // long side of the simulated film frame

  static constexpr auto fields() {
    using S = OpticalSettings;
    return std::tuple{
        field("enable_lens_blur", &S::enable_lens_blur).control("lens_blur_enabled"),
        field("lens_blur_um", &S::lens_blur_um)
            .within(0.0f, 30.0f)
            .label("Lens blur")
            .unit(" µm")
            .decimals(1)
            .control("lens_blur"),
        field("enable_halation", &S::enable_halation).control("halation_enabled"),
        field("halation", &S::halation),
        field("diffusion", &S::diffusion),
        field("enable_fast_optical", &S::enable_fast_optical).control("fast_optical"),
        field("film_format_mm", &S::film_format_mm)
            .within(8.0f, 100.0f)
            .label("Format")
            .unit(" mm")
            .control("film_format"),
    };
  }

  bool boost_active() const;
  bool lens_blur_active() const { return enable_lens_blur && lens_blur_um > 0.0f; }
  bool is_noop() const;
  void set_approximate(bool on) override { enable_fast_optical = on; }
  float roi_margin(const RoiContext& roi) const override;
  std::uint32_t roi_grid(const RoiContext& roi) const override;
};

}  // namespace tintaver::film_simulation
