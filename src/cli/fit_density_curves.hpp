// The --fit-density-curves-model mode: for each built-in stock, refits the density-curve
// model to the curves of "data/profiles/<stock>.json" (relative to the working
// directory) and reports how far the fresh and the stored model lie from the curves.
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

std::vector<ModelReportRow> report_density_curve_models(const std::optional<std::string>& stock, std::ostream& out,
                                                        std::ostream& err);

int run_fit_density_curves_model(const std::vector<std::string>& args);

}  // namespace tintaver::cli
