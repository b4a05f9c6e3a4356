// "Sharpen": its settings record and stage object. The stage passes its input
// through until its own processing lands.
#pragma once

#include "film_simulation/stage_trait.hpp"

namespace tintaver::film_simulation {

struct SharpenSettings : SettingsBase<SharpenSettings> {
  static constexpr std::string_view kName = "Sharpen";

  bool enabled = false;
  float radius_pct = 0.0375f;
  float amount = 0.7f;
  float luma_mix = 1.0f;

  bool is_noop() const { return true; }
  void hash_fields(HashStream& h) const { h.boolean(enabled).f32(radius_pct).f32(amount).f32(luma_mix); }
};

class SharpenStage : public StageBase<SharpenSettings> {
 public:
  using StageBase::StageBase;

 protected:
  Result<CpuAnswer> run_cpu(const RunContext& ctx, const ImageFrame& input) override;
};

}  // namespace tintaver::film_simulation
