#include "film_simulation/stages/sharpen_stage.hpp"

namespace tintaver::film_simulation {

Result<CpuAnswer> SharpenStage::run_cpu(const RunContext&, const ImageFrame& input) {
  return CpuAnswer(copy_frame(input));
}

}  // namespace tintaver::film_simulation
