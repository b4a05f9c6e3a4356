// "HDR Compression": its settings record and stage object. The stage passes its input
// through until its own processing lands.
#pragma once

#include "film_simulation/stage_trait.hpp"

namespace tintaver::film_simulation {

struct HdrSettings : SettingsBase<HdrSettings> {
  static constexpr std::string_view kName = "HDR Compression";

  bool is_noop() const { return true; }
  void hash_fields(HashStream& h) const { (void)h;
  }
};

class HdrStage : public StageBase<HdrSettings> {
 public:
  using StageBase::StageBase;

 protected:
  Result<CpuAnswer> run_cpu(const RunContext& ctx, const ImageFrame& input) override;
};

}  // namespace tintaver::film_simulation
