#include "film_simulation/stages/paper_stage.hpp"

namespace tintaver::film_simulation {

Result<CpuAnswer> PaperStage::run_cpu(const RunContext&, const ImageFrame& input) {
  return CpuAnswer(copy_frame(input));
}

}  // namespace tintaver::film_simulation
