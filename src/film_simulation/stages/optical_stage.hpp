// "Stage 3: Optical Effects": its settings record and stage object. The stage passes its input
// through until its own processing lands.
#pragma once

#include "film_simulation/halation_settings.hpp"
#include "film_simulation/stage_trait.hpp"

namespace tintaver::film_simulation {

enum class DiffusionFamily : std::uint8_t { Glimmerglass, BlackProMist, ProMist, CineBloom };

// The diffusion filter, used by the optical and the enlarger stage.
struct DiffusionSettings {
  bool enabled = false;
  DiffusionFamily family = DiffusionFamily::BlackProMist;
  float strength = 0.5f;
  float spatial_scale = 1.0f;
  float halo_warmth = 0.0f;
  float core_intensity = 1.0f;
  float halo_intensity = 1.0f;
  float bloom_intensity = 1.0f;
  float core_size = 1.0f;
  float halo_size = 1.0f;
  float bloom_size = 1.0f;

  void hash_fields(HashStream& h) const {
    h.boolean(enabled).enumeration(family).f32(strength).f32(spatial_scale).f32(halo_warmth);
    h.f32(core_intensity).f32(halo_intensity).f32(bloom_intensity).f32(core_size).f32(halo_size).f32(bloom_size);
  }
  bool operator==(const DiffusionSettings&) const = default;
};

struct OpticalSettings : SettingsBase<OpticalSettings> {
  static constexpr std::string_view kName = "Stage 3: Optical Effects";

  bool enable_lens_blur = false;
  float lens_blur_um = 5.0f;  // micrometres
  bool enable_halation = false;
  HalationSettings halation;
  DiffusionSettings diffusion;
  bool enable_fast_optical = true;  // the decimated optical path
  float film_format_mm = 36.0f;     // long side of the simulated film frame

  bool is_noop() const { return true; }
  void hash_fields(HashStream& h) const {
    h.boolean(enable_lens_blur).f32(lens_blur_um).boolean(enable_halation);
    halation.hash_fields(h);
    diffusion.hash_fields(h);
    h.boolean(enable_fast_optical).f32(film_format_mm);
  }
};

class OpticalStage : public StageBase<OpticalSettings> {
 public:
  using StageBase::StageBase;

 protected:
  Result<CpuAnswer> run_cpu(const RunContext& ctx, const ImageFrame& input) override;
};

}  // namespace tintaver::film_simulation
