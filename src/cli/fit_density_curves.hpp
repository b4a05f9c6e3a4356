// The --fit-density-curves-model mode: for each built-in stock, refits the density-curve
// model to the measured curves of its hand-kept profile and reports how far the fresh
// and the stored model lie from those curves. The profiles are read from
// "data/profiles/<stock>.json", relative to the working directory.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace tintaver::cli {

struct ModelReportRow {
  std::string stock;
  float ours_rms = 0, ours_max = 0, shipped_rms = 0, shipped_max = 0;
};

// The rows of the stocks that went through and the ids of those that did not.
struct ModelReport {
  std::vector<ModelReportRow> rows;
  std::vector<std::string> failed;
};

ModelReport report_density_curve_models(const std::optional<std::string>& stock, std::ostream& out,
                                        std::ostream& err);

// Prints the report; 1 when any stock could not be read or fitted, else 0.
int run_fit_density_curves_model(const std::vector<std::string>& args);

}  // namespace tintaver::cli
