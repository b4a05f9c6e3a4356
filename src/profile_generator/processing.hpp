// The fitting steps of the profile generator: density-curve minima and log-exposure
// alignment, the densitometer crosstalk and density unmixing, the normal-CDF
// density-curve model fit, sensitivity balancing, the metameric neutral of papers and
// the dye-density reconstruction of negatives. Each step rewrites the stock record in
// place and prints its progress lines to `out`.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "profile_generator/stock_data.hpp"
#include "util/result.hpp"

namespace tintaver::profile_generator {

// "negative", "positive" or "paper"; anything else is refused.
Result<StockKind> stock_kind(const std::string& type);

// Standard normal CDF, 0.5 erfc(-z / sqrt 2), in 64-bit floats.
double normal_cdf(double z);

// The fitted parameters as the profile model the renderer evaluates.
film_data::DensityCurvesModel density_model(const ModelParts& parts);

// Fits three normal-CDF components to each channel of `densities` (rows beyond
// `log_exposure.size()` unused); NaN densities are left out.
Result<ModelParts> fit_norm_cdfs_channels(const std::vector<double>& log_exposure, const Matrix& densities,
                                          StockKind kind);

// Refits the record's curves and replaces them, their layers and the model.
Status fit_density_curves(StockProfileData& d, const std::string& type, std::ostream& out);

void density_curve_min_values(StockProfileData& d, const std::string& type, std::ostream& out);
void align_log_exposure(StockProfileData& d, const std::string& type, std::ostream& out);

// M[i][j]: the density densitometer channel i reads through dye j at unit amount.
Mat3 crosstalk_matrix(const Matrix& responsivity, const Matrix& dyes);
// Unmixes the record's curves into dye amounts with the inverse crosstalk matrix;
// refuses a singular matrix.
Status compute_crosstalk_matrix(StockProfileData& d, const Matrix& responsivity, std::ostream& out);

void unmix_sensitivity(const StockProfileData& d, const Matrix& responsivity, const std::string& type,
                       double density_over_min, std::ostream& out);
void balance_sensitivity(StockProfileData& d, const std::vector<double>& illuminant, std::ostream& out);

// Linear sRGB of the dye mix (c, m, y) plus base, lit by the illuminant and adapted to D65.
std::array<double, 3> neutral_rgb(const std::array<double, 3>& cmy, const Matrix& dye_density,
                                  const std::vector<double>& illuminant, const Matrix& cmfs, double y_n,
                                  double white_x, double white_y);
void balance_metameric_neutral(StockProfileData& d, const std::vector<double>& illuminant, const Matrix& cmfs,
                               std::ostream& out);

// The "dmid_dmin" dye model of negatives: 32 parameters, see reconstruct_dye_density.
struct DyeModelOutput {
  Matrix dyes;               // n x 3
  std::vector<double> base;  // n
};
DyeModelOutput eval_dye_model(const std::vector<double>& p, const std::vector<double>& wavelengths,
                              const Matrix& reference_dyes);
double interp_catmull_rom(const std::vector<double>& xs, const std::vector<double>& ys, double x);
void reconstruct_dye_density(StockProfileData& d, const Matrix& responsivity, std::ostream& out);

// Progress-line number forms: fixed decimals, and scientific with a bare exponent ("1.23e-5").
std::string fixed(double v, int decimals);
std::string scientific(double v, int decimals);
// Shortest round-trip decimal, integral values with ".0", infinities as "inf".
std::string shortest_decimal(double v);

// Solves A x = b by Gaussian elimination with partial pivoting (largest pivot, first on
// ties); false when a pivot is below 1e-20 in magnitude.
bool solve_linear(std::vector<double> a, std::vector<double> b, std::size_t n, std::vector<double>& x);

}  // namespace tintaver::profile_generator
