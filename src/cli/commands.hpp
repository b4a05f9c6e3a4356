// The one-shot command-line modes that bake the look into a LUT and calibrate the
// neutral filtration: option checks, the job, and the exit status.
#pragma once

#include <string>
#include <vector>

namespace tintaver::cli {

int run_export_lut(const std::vector<std::string>& args);
int run_calibrate_neutral_filters(const std::vector<std::string>& args);

}  // namespace tintaver::cli
