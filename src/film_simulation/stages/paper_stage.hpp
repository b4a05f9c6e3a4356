// "Stage 9: Paper Development": the log exposure the enlarger leaves on the paper
// becomes the paper's three dye densities through its characteristic curves, after
// the stage's development chemistry has morphed the paper's curve model.
#pragma once

#include "film_simulation/chemistry.hpp"
#include "film_simulation/stage_trait.hpp"

namespace tintaver::film_simulation {

struct PaperSettings : SettingsBase<PaperSettings> {
  static constexpr std::string_view kName = "Stage 9: Paper Development";

  Chemistry chemistry;

  bool is_noop() const { return false; }
  void hash_fields(HashStream& h) const { chemistry.hash_fields(h); }
};

class PaperStage : public StageBase<PaperSettings> {
 public:
  using StageBase::StageBase;

 protected:
  Result<CpuAnswer> run_cpu(const RunContext& ctx, const ImageFrame& input) override;
};

}  // namespace tintaver::film_simulation
