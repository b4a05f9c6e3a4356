// Source curves of the profile generator: the two-column CSV reader, the Akima and
// linear interpolations onto the model grids, and the loaders of a stock's curves
// (with donor stocks) and of a densitometer's responsivities.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "profile_generator/stock_data.hpp"
#include "util/result.hpp"

namespace tintaver::profile_generator {

struct XyPoints {
  std::vector<double> xs;
  std::vector<double> ys;
};

// The 81 wavelengths 380..780 nm and the 256 log exposures -3..4.
std::vector<double> wavelength_grid();
std::vector<double> log_exposure_grid();

Result<XyPoints> read_xy_csv(const std::filesystem::path& path);

// Akima spline through the points (sorted and de-duplicated first); NaN outside.
std::vector<double> akima_interpolate(const std::vector<double>& xs, const std::vector<double>& ys,
                                      const std::vector<double>& queries);

// Piecewise-linear through ascending points, holding the end values outside.
double interp_linear(const std::vector<double>& xs, const std::vector<double>& ys, double q);
std::vector<double> interp_linear(const std::vector<double>& xs, const std::vector<double>& ys,
                                  const std::vector<double>& queries);

// The folder of a stock (or donor) of the given type below the source folder.
std::filesystem::path donor_dir(const std::filesystem::path& source, const std::string& type,
                                const std::string& name);

Result<StockProfileData> load_stock_curves(const std::filesystem::path& source, const std::string& stock,
                                           const StockManifest& manifest);

// 81 x 3 responsivities, clamped at 0 and each channel normalised to unit sum.
Result<Matrix> load_densitometer(const std::filesystem::path& source, const std::string& name);

}  // namespace tintaver::profile_generator
