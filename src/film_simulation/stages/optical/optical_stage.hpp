// "Stage 3: Optical Effects": the light's path from the lens into the film — highlight
// boost, diffusion filter, lens blur, in-film scatter and halation — with the
// scatter and halation kernels and the stage object.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "film_simulation/optical_blur.hpp"
#include "film_simulation/stage_trait.hpp"
#include "film_simulation/stages/optical/optical_settings.hpp"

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
std::optional<HalationBounceTable> halation_bounce_table(const HalationSettings& h,
                                                         const HalationChannels& channels,
                                                         float um_per_pixel);

// What a run blurs with at the film's scale: the diffusion filter's mixture (none when
// the filter is off) and the halation strengths of the run's film (none without one).
struct OpticalRun {
  std::optional<BlurMixture> diffusion;
  HalationChannels channels;
};

class OpticalStage : public StageBase<OpticalSettings> {
 public:
  using StageBase::StageBase;

  std::optional<gpu::Step> pointwise_op(const RunContext& ctx, gpu::GpuContext& gpu) const override;
  Status prepare(const RunContext& ctx) override;

 protected:
  GpuAnswer run_gpu(const RunContext& ctx, const StageFrame& input, Carry& carry) override;
  Result<CpuAnswer> run_cpu(const RunContext& ctx, const ImageFrame& input) override;

 private:
  PerRun<OpticalRun> run_;
};

}  // namespace tintaver::film_simulation
