// "Stage 1.6: Colorize": its settings record and stage object. The stage passes its input
// through until its own processing lands.
#pragma once

#include "film_simulation/stage_trait.hpp"

namespace tintaver::film_simulation {

struct ColorizeSettings : SettingsBase<ColorizeSettings> {
  static constexpr std::string_view kName = "Stage 1.6: Colorize";

  bool is_noop() const { return true; }
  void hash_fields(HashStream& h) const { (void)h;
  }
};

class ColorizeStage : public StageBase<ColorizeSettings> {
 public:
  using StageBase::StageBase;

 protected:
  Result<CpuAnswer> run_cpu(const RunContext& ctx, const ImageFrame& input) override;
};

}  // namespace tintaver::film_simulation
