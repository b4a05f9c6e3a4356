// "Stage 7: Grain": gives the developed densities the grain of the film stock, drawn
// from a particle model per sub-layer, blurred to the particle size and blended
// with the clean densities.
#pragma once

#include <algorithm>

#include "film_simulation/stage_trait.hpp"
#include "film_simulation/stages/grain_settings.hpp"

namespace tintaver::film_simulation {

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
