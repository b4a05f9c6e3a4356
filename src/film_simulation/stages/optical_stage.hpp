// "Stage 3: Optical Effects": the light's path from the lens into the film — highlight
// boost, diffusion filter, lens blur, in-film scatter and halation — with its
// settings records and stage object.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "film_simulation/diffusion_filter.hpp"
#include "film_simulation/stage_trait.hpp"

namespace tintaver::film_simulation {

// The most halation bounces a look or the command line may ask for; more are used
// as this many (each bounce adds one wide Gaussian to the glow).
inline constexpr std::uint32_t kMaxHalationBounces = 32;

// In-film scatter, halation and the highlight boost.
struct HalationSettings {
  float scatter_amount = 1.0f;  // 0 or less switches the scatter off
  float scatter_spatial_scale = 1.0f;
  float halation_amount = 1.0f;  // factor on the stock's per-channel strength
  float halation_spatial_scale = 1.0f;
  float scatter_core_um[3] = {2.2f, 2.0f, 1.6f};
  float scatter_tail_um[3] = {9.3f, 9.7f, 9.1f};
  float scatter_tail_weight[3] = {0.78f, 0.65f, 0.67f};
  float boost_ev = 0.0f;          // lift at the ceiling, in stops
  float boost_range = 0.3f;       // the ramp's rate base is 28^(1 - boost_range)
  float protect_ev = 4.0f;        // stops above mid grey left untouched
  float boost_ceiling_ev = 8.0f;  // stops above mid grey lifted by boost_ev
  std::uint32_t halation_n_bounces = 3;
  float halation_bounce_decay = 0.5f;  // weight ratio of one bounce to the previous
  bool halation_renormalize = true;    // keep each channel's total light

  void hash_fields(HashStream& h) const;
  bool operator==(const HalationSettings&) const = default;
};

struct OpticalSettings : SettingsBase<OpticalSettings> {
  static constexpr std::string_view kName = "Stage 3: Optical Effects";

  bool enable_lens_blur = false;
  float lens_blur_um = 5.0f;  // standard deviation on the film
  bool enable_halation = false;
  HalationSettings halation;
  DiffusionSettings diffusion;
  bool enable_fast_optical = true;  // two-term tails and decimated blurs
  float film_format_mm = 36.0f;     // long side of the simulated film frame

  bool boost_active() const;
  bool lens_blur_active() const { return enable_lens_blur && lens_blur_um > 0.0f; }
  bool is_noop() const;
  void set_approximate(bool on) override { enable_fast_optical = on; }
  void hash_fields(HashStream& h) const;
  float roi_margin(const RoiContext& roi) const override;
  std::uint32_t roi_grid(const RoiContext& roi) const override;
};

class OpticalStage : public StageBase<OpticalSettings> {
 public:
  using StageBase::StageBase;

 protected:
  Result<CpuAnswer> run_cpu(const RunContext& ctx, const ImageFrame& input) override;
};

}  // namespace tintaver::film_simulation
