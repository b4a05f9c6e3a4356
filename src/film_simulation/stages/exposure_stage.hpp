// "Stage 1: Exposure Adjustment": its settings record and stage object. The stage passes its input
// through until its own processing lands.
#pragma once

#include "film_simulation/stage_trait.hpp"

namespace tintaver::film_simulation {

struct ExposureSettings : SettingsBase<ExposureSettings> {
  static constexpr std::string_view kName = "Stage 1: Exposure Adjustment";

  bool is_noop() const { return false; }
  void hash_fields(HashStream& h) const { (void)h;
  }
};

class ExposureStage : public StageBase<ExposureSettings> {
 public:
  using StageBase::StageBase;

 protected:
  Result<CpuAnswer> run_cpu(const RunContext& ctx, const ImageFrame& input) override;
};

}  // namespace tintaver::film_simulation
