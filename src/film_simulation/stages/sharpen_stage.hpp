// "Sharpen": the last stage, an unsharp mask in linear light over the display-encoded
// sRGB picture, per channel or on the luminance alone with the hue kept.
#pragma once

#include "film_simulation/stage_trait.hpp"

namespace tintaver::film_simulation {

struct SharpenSettings : SettingsBase<SharpenSettings> {
  static constexpr std::string_view kName = "Sharpen";

  bool enabled = false;
  float radius_pct = 0.0375f;  // blur sigma in percent of the picture's long side
  float amount = 0.7f;         // a value moves by amount times its difference from its blur
  float luma_mix = 1.0f;       // 0 per channel, 1 luminance only; clamped to [0, 1] where used

  bool is_noop() const { return !enabled; }
  void hash_fields(HashStream& h) const { h.boolean(enabled).f32(radius_pct).f32(amount).f32(luma_mix); }
  float roi_margin(const RoiContext& roi) const override;
};

class SharpenStage : public StageBase<SharpenSettings> {
 public:
  using StageBase::StageBase;

 protected:
  Result<CpuAnswer> run_cpu(const RunContext& ctx, const ImageFrame& input) override;
};

}  // namespace tintaver::film_simulation
