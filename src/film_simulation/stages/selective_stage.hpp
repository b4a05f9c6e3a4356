// "Stage 1.5: Selective": its settings record and stage object. The stage passes its input
// through until its own processing lands.
#pragma once

#include "film_simulation/stage_trait.hpp"

namespace tintaver::film_simulation {

struct SelectiveSettings : SettingsBase<SelectiveSettings> {
  static constexpr std::string_view kName = "Stage 1.5: Selective";

  bool is_noop() const { return true; }
  void hash_fields(HashStream& h) const { (void)h;
  }
};

class SelectiveStage : public StageBase<SelectiveSettings> {
 public:
  using StageBase::StageBase;

 protected:
  Result<CpuAnswer> run_cpu(const RunContext& ctx, const ImageFrame& input) override;
};

}  // namespace tintaver::film_simulation
