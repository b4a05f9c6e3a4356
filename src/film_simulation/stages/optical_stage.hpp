// "Stage 3: Optical Effects": its settings record and stage object. The stage passes its input
// through until its own processing lands.
#pragma once

#include "film_simulation/stage_trait.hpp"

namespace tintaver::film_simulation {

// Halation, in-film scatter and highlight-boost parameters of the optical stage.
struct HalationSettings {
  float scatter_amount = 1.0f;
  float scatter_spatial_scale = 1.0f;
  float halation_amount = 1.0f;
  float halation_spatial_scale = 1.0f;
  float scatter_core_um[3] = {2.2f, 2.0f, 1.6f};     // per channel, micrometres
  float scatter_tail_um[3] = {9.3f, 9.7f, 9.1f};     // per channel, micrometres
  float scatter_tail_weight[3] = {0.78f, 0.65f, 0.67f};
  float boost_ev = 0.0f;
  float boost_range = 0.3f;
  float protect_ev = 4.0f;
  float boost_ceiling_ev = 8.0f;
  std::uint32_t halation_n_bounces = 3;
  float halation_bounce_decay = 0.5f;
  bool halation_renormalize = true;

  void hash_fields(HashStream& h) const {
    h.f32(scatter_amount).f32(scatter_spatial_scale).f32(halation_amount).f32(halation_spatial_scale);
    h.f32_triple(scatter_core_um).f32_triple(scatter_tail_um).f32_triple(scatter_tail_weight);
    h.f32(boost_ev).f32(boost_range).f32(protect_ev).f32(boost_ceiling_ev);
    h.u32(halation_n_bounces).f32(halation_bounce_decay).boolean(halation_renormalize);
  }
  bool operator==(const HalationSettings&) const = default;
};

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
