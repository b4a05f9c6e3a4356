#include "film_simulation/stages/optical_stage.hpp"

namespace tintaver::film_simulation {

Result<CpuAnswer> OpticalStage::run_cpu(const RunContext&, const ImageFrame& input) {
  return CpuAnswer(copy_frame(input));
}

}  // namespace tintaver::film_simulation
