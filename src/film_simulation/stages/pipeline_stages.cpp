// The pipeline of the twelve stages in their order, each with its default settings:
// `create_pipeline` of the framework, defined here beside the stage modules, which the
// framework never includes.
#include <memory>
#include <utility>
#include <vector>

#include "film_simulation/pipeline.hpp"
#include "film_simulation/stages/colorize_stage.hpp"
#include "film_simulation/stages/density_stage.hpp"
#include "film_simulation/stages/enlarger_stage.hpp"
#include "film_simulation/stages/exposure_stage.hpp"
#include "film_simulation/stages/grain_stage.hpp"
#include "film_simulation/stages/hdr_stage.hpp"
#include "film_simulation/stages/optical_stage.hpp"
#include "film_simulation/stages/paper_stage.hpp"
#include "film_simulation/stages/scanner_stage.hpp"
#include "film_simulation/stages/selective_stage.hpp"
#include "film_simulation/stages/sharpen_stage.hpp"
#include "film_simulation/stages/spectral_stage.hpp"

namespace tintaver::film_simulation {

std::unique_ptr<Pipeline> create_pipeline(std::size_t n) {
  const std::size_t entries = n < 1 ? 1 : n;
  std::vector<std::unique_ptr<Stage>> stages;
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
  for (const auto& s : stages) settings.push_back(s->default_settings());
  return std::make_unique<Pipeline>(std::move(stages), std::move(settings));
}

}  // namespace tintaver::film_simulation
