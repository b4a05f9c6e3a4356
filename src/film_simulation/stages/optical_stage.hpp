// "Stage 3: Optical Effects": its settings record and stage object. The stage passes its input
// through until its own processing lands.
#pragma once

#include "film_simulation/stage_trait.hpp"

namespace tintaver::film_simulation {

struct OpticalSettings : SettingsBase<OpticalSettings> {
  static constexpr std::string_view kName = "Stage 3: Optical Effects";

  float film_format_mm = 36.0f;  // long side of the simulated film frame
  bool enable_fast_optical = false;

  bool is_noop() const { return true; }
  void hash_fields(HashStream& h) const {
    h.f32(film_format_mm);
    h.boolean(enable_fast_optical);
  }
};

class OpticalStage : public StageBase<OpticalSettings> {
 public:
  using StageBase::StageBase;

 protected:
  Result<CpuAnswer> run_cpu(const RunContext& ctx, const ImageFrame& input) override;
};

}  // namespace tintaver::film_simulation
