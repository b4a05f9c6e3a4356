// "Stage 8: Enlarger Projection": its settings record and stage object. The stage passes its input
// through until its own processing lands.
#pragma once

#include "film_simulation/stage_trait.hpp"

namespace tintaver::film_simulation {

struct EnlargerSettings : SettingsBase<EnlargerSettings> {
  static constexpr std::string_view kName = "Stage 8: Enlarger Projection";

  bool is_noop() const { return false; }
  void hash_fields(HashStream& h) const { (void)h;
  }
};

class EnlargerStage : public StageBase<EnlargerSettings> {
 public:
  using StageBase::StageBase;

 protected:
  Result<CpuAnswer> run_cpu(const RunContext& ctx, const ImageFrame& input) override;
};

}  // namespace tintaver::film_simulation
