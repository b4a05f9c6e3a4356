// "HDR Compression": compresses the scene's dynamic range by exposure fusion on a
// reduced grid; the fused gain becomes a smooth model that sets the gain of every
// full-resolution pixel.
#pragma once

#include "film_simulation/stage_trait.hpp"
#include "film_simulation/stages/hdr/hdr_settings.hpp"

namespace tintaver::film_simulation {

// The stage's host path: the frame fused by itself (its model published), or the
// context's whole-picture model applied at the frame's placement.
Result<ImageFrame> run_hdr_fusion_cpu(const HdrSettings& s, const RunContext& ctx, const ImageFrame& frame);

class HdrStage : public StageBase<HdrSettings> {
 public:
  using StageBase::StageBase;

 protected:
  Result<CpuAnswer> run_cpu(const RunContext& ctx, const ImageFrame& input) override;
  // The fusion's passes on the device, or only its application of a handed-in model.
  GpuAnswer run_gpu(const RunContext& ctx, const StageFrame& input, Carry& carry) override;
  // A run that publishes its model always computes it.
  bool probes_cache(const RunContext& ctx) const override;
};

}  // namespace tintaver::film_simulation
