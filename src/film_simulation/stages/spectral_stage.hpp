// "Stage 2: Spectral Upsampling": its settings record and stage object. The stage passes its input
// through until its own processing lands.
#pragma once

#include "film_simulation/stage_trait.hpp"

namespace tintaver::film_simulation {

struct SpectralSettings : SettingsBase<SpectralSettings> {
  static constexpr std::string_view kName = "Stage 2: Spectral Upsampling";

  bool is_noop() const { return false; }
  void hash_fields(HashStream& h) const { (void)h;
  }
};

class SpectralStage : public StageBase<SpectralSettings> {
 public:
  using StageBase::StageBase;

 protected:
  Result<CpuAnswer> run_cpu(const RunContext& ctx, const ImageFrame& input) override;
};

}  // namespace tintaver::film_simulation
