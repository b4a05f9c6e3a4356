// "Stage 7: Grain": gives the developed densities the grain of the film stock, drawn
// from a particle model per sub-layer, blurred to the particle size and blended
// with the clean densities.
#pragma once

#include <optional>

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
  // The reach of the film-plane blur, the particle blur and the acutance, in pixels.
  float roi_margin(const RoiContext& ctx) const override;
};

struct StockGrainRecord;
struct ParticleModel;

// The blur radius in pixels of a channel's drawn grain: the ceiling-weighted mean
// square of its sub-layers' particle radii; none when it is 0.1 px or less, or when
// particles have no size.
std::optional<float> particle_blur_radius(const ParticleModel& model, std::size_t channel, std::size_t sublayers,
                                          float um_per_px, float particle_size);

// A digest of a frame's shape and of every one of its samples (-0.0 as +0.0, every
// NaN alike), so that two pictures share synthesised grain only when their densities
// are the same.
std::uint64_t image_fingerprint(const ImageFrame& frame);
// The twelve values of a stock's grain record as their raw bit patterns.
std::uint64_t stock_grain_record_hash(const StockGrainRecord& record);
// The key of the content cache: the input, the film, its grain record, the settings
// that shape the grain (not its mix) and the film scale.
std::uint64_t grain_content_key(std::uint64_t fingerprint, std::uint64_t profile_hash, std::uint64_t record_hash,
                                const GrainSettings& s, float um_per_px);

class GrainStage : public StageBase<GrainSettings> {
 public:
  using StageBase::StageBase;

 protected:
  Result<CpuAnswer> run_cpu(const RunContext& ctx, const ImageFrame& input) override;
};

}  // namespace tintaver::film_simulation
