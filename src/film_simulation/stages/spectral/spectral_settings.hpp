// The settings record of "Stage 2: Spectral Upsampling": how the input's colours are
// brought to the spectral locus, the film's adaptation surface, the light the film is
// exposed under and the baked-table approximation.
#pragma once

#include <cstdint>
#include <string_view>
#include <tuple>

#include "film_simulation/lut_params.hpp"
#include "film_simulation/stage_settings.hpp"

namespace tintaver::film_simulation {

enum class InputCompression : std::uint8_t { Off, TowardLocus };

struct SpectralSettings : SettingsBase<SpectralSettings> {
  static constexpr std::string_view kName = "Stage 2: Spectral Upsampling";
  static constexpr std::string_view kInputSpace = "ProPhoto RGB";

  InputCompression input_compression = InputCompression::TowardLocus;
  bool adaptation_surface = true;  // apply the film profile's adaptation surface
  bool scene_light = false;        // expose with the shot's own light instead of balanced light
  LutParams lut{true, LutResolution::Large, LutInterpolation::Tetrahedral};

  static constexpr auto fields() {
    using S = SpectralSettings;
    return std::tuple{
        field("input_compression", &S::input_compression),
        field("adaptation_surface", &S::adaptation_surface).control("spectral_adaptation_surface"),
        field("scene_light", &S::scene_light).control("spectral_scene_light"),
        field("lut", &S::lut).control_prefix("spectral_"),
    };
  }

  bool is_noop() const { return false; }
  void set_approximate(bool on) override {
    lut.enabled = on;
    if (on) lut.resolution = LutResolution::Large;
  }
  void hash_prefix(HashStream& h) const { h.text(kInputSpace); }
};

}  // namespace tintaver::film_simulation
