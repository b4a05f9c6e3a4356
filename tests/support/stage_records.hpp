// The twelve stages' settings records, visited one by one with the name their stage's
// record is stored under, for tests that walk every record's fields.
#pragma once

#include "film_simulation/stages/colorize/colorize_settings.hpp"
#include "film_simulation/stages/density/density_settings.hpp"
#include "film_simulation/stages/enlarger/enlarger_settings.hpp"
#include "film_simulation/stages/exposure/exposure_settings.hpp"
#include "film_simulation/stages/grain/grain_settings.hpp"
#include "film_simulation/stages/hdr/hdr_settings.hpp"
#include "film_simulation/stages/optical/optical_settings.hpp"
#include "film_simulation/stages/paper/paper_settings.hpp"
#include "film_simulation/stages/scanner/scanner_settings.hpp"
#include "film_simulation/stages/selective/selective_settings.hpp"
#include "film_simulation/stages/sharpen/sharpen_settings.hpp"
#include "film_simulation/stages/spectral/spectral_settings.hpp"

namespace tintaver::testing {

// Calls `visit(name, static_cast<S*>(nullptr))` for each stage's settings record S, in
// the pipeline's order but for selective and colorize, which come last.
template <typename Visit>
void for_each_stage_record(Visit&& visit) {
  namespace fs = film_simulation;
  visit("exposure", static_cast<fs::ExposureSettings*>(nullptr));
  visit("hdr", static_cast<fs::HdrSettings*>(nullptr));
  visit("spectral", static_cast<fs::SpectralSettings*>(nullptr));
  visit("optical", static_cast<fs::OpticalSettings*>(nullptr));
  visit("density", static_cast<fs::DensitySettings*>(nullptr));
  visit("grain", static_cast<fs::GrainSettings*>(nullptr));
  visit("enlarger", static_cast<fs::EnlargerSettings*>(nullptr));
  visit("paper", static_cast<fs::PaperSettings*>(nullptr));
  visit("scanner", static_cast<fs::ScannerSettings*>(nullptr));
  visit("sharpen", static_cast<fs::SharpenSettings*>(nullptr));
  visit("selective", static_cast<fs::SelectiveSettings*>(nullptr));
  visit("colorize", static_cast<fs::ColorizeSettings*>(nullptr));
}

}  // namespace tintaver::testing
