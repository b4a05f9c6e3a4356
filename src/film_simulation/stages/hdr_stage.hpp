// "HDR Compression": compresses the scene's dynamic range by exposure fusion on a
// reduced grid; the fused gain becomes a smooth model that sets the gain of every
// full-resolution pixel.
#pragma once

#include "film_simulation/stage_trait.hpp"

namespace tintaver::film_simulation {

struct HdrSettings : SettingsBase<HdrSettings> {
  static constexpr std::string_view kName = "HDR Compression";

  bool enabled = false;
  float mix = 1.0f;                 // 0 input .. 1 fused; also scales the saturation change
  float shadow_lift = 1.5f;         // stops of the bright exposure (negative counts as 0)
  float highlight_recovery = 1.5f;  // stops of the dark exposure (negative counts as 0)
  float width_ev = 1.9f;            // well-exposedness width on the 16-stop lightness scale
  std::uint32_t levels = 6;         // most pyramid levels, the full grid counted
  float saturation = 1.0f;          // saturation exponent of the result
  float local_contrast = 0.35f;     // [0, 1]: how much local contrast the gain keeps

  bool is_noop() const { return !enabled || !(mix > 0.0f); }
  void hash_fields(HashStream& h) const {
    h.boolean(enabled).f32(mix).f32(shadow_lift).f32(highlight_recovery).f32(width_ev);
    h.u32(levels).f32(saturation).f32(local_contrast);
  }
};

// The stage's host path: the frame fused by itself (its model published), or the
// context's whole-picture model applied at the frame's placement.
Result<ImageFrame> run_hdr_fusion_cpu(const HdrSettings& s, const RunContext& ctx, const ImageFrame& frame);

class HdrStage : public StageBase<HdrSettings> {
 public:
  using StageBase::StageBase;

 protected:
  Result<CpuAnswer> run_cpu(const RunContext& ctx, const ImageFrame& input) override;
  // A run that publishes its model always computes it.
  bool probes_cache(const RunContext& ctx) const override;
};

}  // namespace tintaver::film_simulation
