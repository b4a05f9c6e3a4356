// "Stage 3: Optical Effects": the light's path from the lens into the film — highlight
// boost, diffusion filter, lens blur, in-film scatter and halation — with its
// settings records and stage object.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "film_simulation/diffusion_filter.hpp"
#include "film_simulation/halation_settings.hpp"
#include "film_simulation/optical_blur.hpp"
#include "film_simulation/stage_trait.hpp"

namespace tintaver::film_data {
struct Profile;
}

namespace tintaver::film_simulation {

// The halation glow shared by the three channels: one bounce list, and per channel
// how much of the picture is kept and how much glow is added.
struct HalationBounceTable {
  std::vector<MixtureTerm> terms;
  std::array<float, 3> keep{};
  std::array<float, 3> gain{};
};

// The stock's halation strength and bounce distance per channel.
HalationChannels halation_channels(const film_data::Profile& film);
// Each channel's core-and-tail scatter kernel in pixels, or none when the scatter is
// off or a channel has neither a core nor a tail.
std::optional<std::array<std::vector<MixtureTerm>, 3>> scatter_kernels(const HalationSettings& h, bool full,
                                                                       float um_per_pixel);
// The glow as one list for all channels; none without bounces, with unequal bounce
// distances, or with bounce weights that cannot be normalised.
std::optional<HalationBounceTable> halation_bounce_table(const HalationSettings& h, const HalationChannels& channels,
                                                         float um_per_pixel);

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
