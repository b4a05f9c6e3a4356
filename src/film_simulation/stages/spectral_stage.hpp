// "Stage 2: Spectral Upsampling": turns the exposed linear picture into the film's
// layer exposures through an 81-sample spectrum per pixel, directly or through a
// baked three-dimensional table.
#pragma once

#include "film_simulation/lut_params.hpp"
#include "film_simulation/stage_trait.hpp"

namespace tintaver::film_simulation {

enum class InputCompression : std::uint8_t { Off, TowardLocus };

struct SpectralSettings : SettingsBase<SpectralSettings> {
  static constexpr std::string_view kName = "Stage 2: Spectral Upsampling";
  static constexpr std::string_view kInputSpace = "ProPhoto RGB";

  InputCompression input_compression = InputCompression::TowardLocus;
  bool adaptation_surface = true;  // apply the film profile's adaptation surface
  bool scene_light = false;        // expose with the shot's own light instead of balanced light
  LutParams lut{true, LutResolution::Large, LutInterpolation::Tetrahedral};

  bool is_noop() const { return false; }
  void set_approximate(bool on) override {
    lut.enabled = on;
    if (on) lut.resolution = LutResolution::Large;
  }
  void hash_prefix(HashStream& h) const { h.text(kInputSpace); }
  void hash_fields(HashStream& h) const {
    h.enumeration(input_compression).boolean(adaptation_surface).boolean(scene_light);
    lut.hash_fields(h);
  }
};

class SpectralStage : public StageBase<SpectralSettings> {
 public:
  using StageBase::StageBase;

 protected:
  Result<CpuAnswer> run_cpu(const RunContext& ctx, const ImageFrame& input) override;
};

}  // namespace tintaver::film_simulation
