// The pipeline of the twelve stages in their order, each with its default settings, and
// the device context with the stages' kernels: `create_pipeline` and `pipeline_gpu_context`
// of the framework, defined here beside the stage modules, which the framework never includes.
#include <memory>
#include <utility>
#include <vector>

#include "film_simulation/pipeline.hpp"
#include "film_simulation/stages/colorize/colorize_stage.hpp"
#include "film_simulation/stages/density/couplers_device.hpp"
#include "film_simulation/stages/density/density_stage.hpp"
#include "film_simulation/stages/enlarger/enlarger_stage.hpp"
#include "film_simulation/stages/exposure/exposure_stage.hpp"
#include "film_simulation/stages/grain/grain_stage.hpp"
#include "film_simulation/stages/hdr/hdr_gpu.hpp"
#include "film_simulation/stages/hdr/hdr_stage.hpp"
#include "film_simulation/stages/optical/optical_stage.hpp"
#include "film_simulation/stages/paper/paper_stage.hpp"
#include "film_simulation/stages/scanner/scanner_stage.hpp"
#include "film_simulation/stages/selective/selective_stage.hpp"
#include "film_simulation/stages/sharpen/sharpen_stage.hpp"
#include "film_simulation/stages/spectral/spectral_stage.hpp"
#include "gpu/context.hpp"
#include "gpu/registry.hpp"

namespace tintaver::film_simulation {

// Builds the stages in the order of the list and gives each its cache size. A request for 0
// entries is raised to 1; a request for 4 leaves the exposure stage with 1 and gives the other
// eleven 4 each.
std::unique_ptr<Pipeline> create_pipeline(std::size_t n) {
  const std::size_t entries = n < 1 ? 1 : n;
  std::vector<std::unique_ptr<Stage>> stages;
  // This stage has to stay at the front: the resize loop below recognises it by position, and
  // another stage placed first would get the single entry instead.
  stages.push_back(std::make_unique<ExposureStage>(1));
  stages.push_back(std::make_unique<SelectiveStage>(entries));
  stages.push_back(std::make_unique<ColorizeStage>(entries));
  stages.push_back(std::make_unique<HdrStage>(entries));
  stages.push_back(std::make_unique<SpectralStage>(entries));
  stages.push_back(std::make_unique<OpticalStage>(entries));
  stages.push_back(std::make_unique<DensityStage>(entries));
  stages.push_back(std::make_unique<GrainStage>(entries));
  stages.push_back(std::make_unique<EnlargerStage>(entries));
  stages.push_back(std::make_unique<PaperStage>(entries));
  stages.push_back(std::make_unique<ScannerStage>(entries));
  stages.push_back(std::make_unique<SharpenStage>(entries));
  // The exposure stage keeps one output; the others, and every table cache, room for `entries`.
  for (auto& s : stages) s->resize_cache(s.get() == stages.front().get() ? 1 : entries);
  SettingsList settings;
  // Record i belongs to stage i, since both lists are filled in the same order. The records must
  // be gathered before the stages are moved into the pipeline, which leaves this vector without
  // them.
  for (const auto& s : stages) settings.push_back(s->default_settings());
  return std::make_unique<Pipeline>(std::move(stages), std::move(settings));
}

// Every contributor receives the same list and the same two device flags, so the stages' kernels
// agree on precision and addressing.
void add_stage_kernels(std::vector<gpu::KernelSource>& out, bool half_precision, bool device_addresses) {
  add_hdr_kernels(out, half_precision, device_addresses);
  add_grain_kernels(out, half_precision, device_addresses);
  add_enlarger_kernels(out, half_precision, device_addresses);
  add_scanner_kernels(out, half_precision, device_addresses);
  add_sharpen_kernels(out, half_precision, device_addresses);
  add_dir_kernels(out, half_precision, device_addresses);
}

// Returns null when no shared context is available, so callers must test the result. The kernels
// are registered as a function rather than a finished list, because their sources depend on the
// two flags passed to it.
std::shared_ptr<gpu::GpuContext> pipeline_gpu_context() {
  auto gpu = gpu::shared_gpu_context();
  if (gpu) gpu->add_kernels("the stages", add_stage_kernels);
  return gpu;
}

}  // namespace tintaver::film_simulation
