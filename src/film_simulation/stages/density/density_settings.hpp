// The settings record of "Stage 6: Film Density": the DIR couplers' strength, their
// inhibition within and between layers, the inhibitor's diffusion through the film,
// and the development chemistry applied to the film's curves.
#pragma once

#include <cstdint>
#include <string_view>
#include <tuple>

#include "film_simulation/chemistry.hpp"
#include "film_simulation/stage_settings.hpp"

namespace tintaver::film_simulation {

// Holds the widths in micrometres of film, so the same settings give the same spread on the film
// at any scan scale; dir_kernel divides them by the run's micrometres per pixel. The two roi
// overrides report how much of the neighbourhood that spread needs.
struct DensitySettings : SettingsBase<DensitySettings> {
  static constexpr std::string_view kName = "Stage 6: Film Density";

  // Off, density_run returns no couplers and the frame goes through the film's own curves alone.
  bool enable_dir = true;
  float dir_amount = 1.0f;                 // overall strength of the coupler effect
  float dir_inhibition_samelayer = 1.0f;   // inhibition within a layer
  float dir_inhibition_interlayer = 1.0f;  // inhibition between layers
  float dir_ratio_r = 1.0f;
  float dir_ratio_g = 1.0f;
  float dir_ratio_b = 1.0f;
  float dir_saturation_r = 1.0f;
  float dir_saturation_g = 1.0f;
  float dir_saturation_b = 1.0f;
  // Zero turns off the whole spread, tail included, because dir_kernel returns no terms without a
  // positive core. At 10 micrometres per pixel the defaults give a core of 2 pixels and a tail of
  // 20.
  float dir_diffusion_um = 20.0f;           // inhibitor diffusion core, micrometres of film
  float dir_diffusion_tail_um = 200.0f;     // diffusion tail, micrometres
  float dir_diffusion_tail_weight = 0.03f;  // share of the tail
  Chemistry chemistry;                      // applied to the film profile before the run

  // Ties each member to its name, range, label and control. The control names often differ from
  // the member names, as with dir_inhibition_samelayer and "dir_samelayer", so renaming one does
  // not carry over to the other.
  static constexpr auto fields() {
    using S = DensitySettings;
    // The ratio and saturation triples use the same Red, Green and Blue labels, so only the names
    // and controls tell them apart. Saturation starts at 0.1 where the ratios may go down to zero.
    return std::tuple{
        field("enable_dir", &S::enable_dir).control("dir_enabled"),
        field("dir_amount", &S::dir_amount).within(0.0f, 2.0f).label("DIR").decimals(2).control("dir_amount"),
        field("dir_inhibition_samelayer", &S::dir_inhibition_samelayer)
            .within(0.0f, 2.0f)
            .label("Same layer")
            .decimals(2)
            .control("dir_samelayer"),
        field("dir_inhibition_interlayer", &S::dir_inhibition_interlayer)
            .within(0.0f, 2.0f)
            .label("Interlayer")
            .decimals(2)
            .control("dir_interlayer"),
        field("dir_ratio_r", &S::dir_ratio_r)
            .within(0.0f, 2.0f)
            .label("Red")
            .decimals(2)
            .control("dir_ratio_red"),
        field("dir_ratio_g", &S::dir_ratio_g)
            .within(0.0f, 2.0f)
            .label("Green")
            .decimals(2)
            .control("dir_ratio_green"),
        field("dir_ratio_b", &S::dir_ratio_b)
            .within(0.0f, 2.0f)
            .label("Blue")
            .decimals(2)
            .control("dir_ratio_blue"),
        field("dir_saturation_r", &S::dir_saturation_r)
            .within(0.1f, 4.0f)
            .label("Red")
            .decimals(2)
            .control("dir_saturation_red"),
        field("dir_saturation_g", &S::dir_saturation_g)
            .within(0.1f, 4.0f)
            .label("Green")
            .decimals(2)
            .control("dir_saturation_green"),
        field("dir_saturation_b", &S::dir_saturation_b)
            .within(0.1f, 4.0f)
            .label("Blue")
            .decimals(2)
            .control("dir_saturation_blue"),
        field("dir_diffusion_um", &S::dir_diffusion_um)
            .within(0.0f, 50.0f)
            .label("Core")
            .unit(" µm")
            .control("dir_diffusion"),
        field("dir_diffusion_tail_um", &S::dir_diffusion_tail_um)
            .within(0.0f, 500.0f)
            .label("Tail")
            .unit(" µm")
            .control("dir_diffusion_tail"),
        field("dir_diffusion_tail_weight", &S::dir_diffusion_tail_weight)
            .within(0.0f, 0.5f)
            .label("Tail weight")
            .decimals(3)
            .control("dir_diffusion_tail_weight"),
        field("chemistry", &S::chemistry).control_prefix("film_"),
    };
  }

  // Even with the couplers off the stage still turns exposures into densities, so it can't be
  // skipped.
  bool is_noop() const { return false; }
  // In pixels: three times the widest kernel term of nonzero weight, or zero when the couplers are
  // off or there is no kernel.
  float roi_margin(const RoiContext& ctx) const override;
  // 1 when the couplers are off or nothing spreads, otherwise the top rung factor of the kernel's
  // blur.
  std::uint32_t roi_grid(const RoiContext& ctx) const override;
};

}  // namespace tintaver::film_simulation
