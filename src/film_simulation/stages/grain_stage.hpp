// "Stage 7: Grain": gives the developed densities the grain of the film stock, drawn
// from a particle model per sub-layer, blurred to the particle size and blended
// with the clean densities.
#pragma once

#include <algorithm>

#include "film_simulation/stage_trait.hpp"

namespace tintaver::film_simulation {

enum class GrainStatistics : std::uint8_t { Exact, Fast, Gaussian };
enum class GrainTexture : std::uint8_t { WholeField, GrainOnly };

struct GrainSettings : SettingsBase<GrainSettings> {
  static constexpr std::string_view kName = "Stage 7: Grain";

  bool enable_grain = false;
  float grain_amount = 1.0f;         // grain strength; 0 or less: no grain
  float grain_blur = 5.34f;          // film-plane blur sigma, micrometres
  float grain_acutance_size = 4.2f;  // sigma of the acutance's local mean, micrometres
  float grain_acutance = 1.5f;       // acutance strength
  float grain_particle_size = 16.0f; // multiplies the particle model's radii
  GrainStatistics grain_statistics = GrainStatistics::Gaussian;
  GrainTexture grain_texture = GrainTexture::WholeField;
  float grain_luma = 0.0f;           // share of the noise common to the three layers
  float grain_mix = 1.0f;            // blend of the grained result with the input

  bool is_noop() const { return !enable_grain || !(grain_amount > 0.0f) || !(grain_mix > 0.0f); }
  void hash_fields(HashStream& h) const {
    h.boolean(enable_grain).f32(grain_amount).f32(grain_blur).f32(grain_acutance_size).f32(grain_acutance);
    h.f32(grain_particle_size).enumeration(grain_statistics).enumeration(grain_texture);
    h.f32(grain_luma).f32(grain_mix);
  }
  // 3 sigma of the acutance mean, the film-plane blur and the widest dye cloud.
  float roi_margin(const RoiContext& roi) const override;
};

// Refuses settings values that are not finite numbers.
Status check_grain_settings(const GrainSettings& s);

// The stage keeps a second cache of its own: the unmixed grained frames by a key of
// the input's content, the film, the settings other than `grain_mix` and the frame's
// scale and place, so that moving `grain_mix` alone draws no new grain.
class GrainStage : public StageBase<GrainSettings> {
 public:
  explicit GrainStage(std::size_t cache_entries);

 protected:
  Result<CpuAnswer> run_cpu(const RunContext& ctx, const ImageFrame& input) override;

 private:
  std::shared_ptr<StageCache> content_cache_;
};

}  // namespace tintaver::film_simulation
