// The settings record of "Stage 7: Grain": the strength, size and sharpness of the
// film's grain, how its draws are made and how it is blended with the clean densities.
#pragma once

#include <cstdint>
#include <string_view>
#include <tuple>

#include "film_simulation/stage_settings.hpp"
#include "util/result.hpp"

namespace tintaver::film_simulation {

enum class GrainStatistics : std::uint8_t { Exact, Fast, Gaussian };
enum class GrainTexture : std::uint8_t { WholeField, GrainOnly };

struct GrainSettings : SettingsBase<GrainSettings> {
  static constexpr std::string_view kName = "Stage 7: Grain";

  bool enable_grain = false;
  float grain_amount = 1.0f;          // grain strength; 0 or less: no grain
  float grain_blur = 5.34f;           // film-plane blur sigma, micrometres
  float grain_acutance_size = 4.2f;   // sigma of the acutance's local mean, micrometres
  float grain_acutance = 1.5f;        // acutance strength
  float grain_particle_size = 16.0f;  // multiplies the particle model's radii
  GrainStatistics grain_statistics = GrainStatistics::Gaussian;
  GrainTexture grain_texture = GrainTexture::WholeField;
  float grain_luma = 0.0f;  // share of the noise common to the three layers
  float grain_mix = 1.0f;   // blend of the grained result with the input

  static constexpr auto fields() {
    using S = GrainSettings;
    return std::tuple{
        field("enable_grain", &S::enable_grain).control("grain_enabled"),
        field("grain_amount", &S::grain_amount)
            .within(0.01f, 8.0f)
            .label("Amount")
            .decimals(2)
            .control("grain_amount"),
        field("grain_blur", &S::grain_blur)
            .within(0.0f, 20.0f)
            .label("Blur")
            .unit(" µm")
            .decimals(1)
            .control("grain_blur"),
        field("grain_acutance_size", &S::grain_acutance_size)
            .within(0.5f, 20.0f)
            .label("Radius")
            .unit(" µm")
            .decimals(1)
            .control("grain_acutance_size"),
        field("grain_acutance", &S::grain_acutance)
            .within(0.0f, 3.0f)
            .label("Sharpen")
            .decimals(2)
            .control("grain_acutance"),
        field("grain_particle_size", &S::grain_particle_size)
            .within(0.0f, 64.0f)
            .label("Particle")
            .control("grain_particle_size"),
        field("grain_statistics", &S::grain_statistics).control("grain_statistics"),
        field("grain_texture", &S::grain_texture).control("grain_texture"),
        field("grain_luma", &S::grain_luma).within(0.0f, 1.0f).label("Luma").control("grain_luma"),
        field("grain_mix", &S::grain_mix).within(0.0f, 1.0f).label("Mix").control("grain_mix"),
    };
  }

  bool is_noop() const { return !enable_grain || !(grain_amount > 0.0f) || !(grain_mix > 0.0f); }
  // 3 sigma of the acutance mean, the film-plane blur and the widest dye cloud.
  float roi_margin(const RoiContext& roi) const override;
};

// Refuses settings values that are not finite numbers.
inline Status check_grain_settings(const GrainSettings& s) {
  return check_finite_fields(s, GrainSettings::kName);
}

}  // namespace tintaver::film_simulation
