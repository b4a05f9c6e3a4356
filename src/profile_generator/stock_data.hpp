// The profile generator's working records: the stock manifest read from TOML and the
// 64-bit stock record that the fitting steps rewrite in place and the writer turns
// into a profile file.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "film_data/profile.hpp"
#include "spectral/illuminants.hpp"

namespace tintaver::profile_generator {

inline constexpr std::size_t kWavelengthCount = spectral::SPECTRAL_SAMPLES;
inline constexpr std::size_t kExposureCount = 256;
inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Row-major matrix of 64-bit floats.
struct Matrix {
  std::size_t rows = 0;
  std::size_t cols = 0;
  std::vector<double> values;

  Matrix() = default;
  Matrix(std::size_t r, std::size_t c, double fill = 0.0) : rows(r), cols(c), values(r * c, fill) {}
  double& operator()(std::size_t r, std::size_t c) { return values[r * cols + c]; }
  double operator()(std::size_t r, std::size_t c) const { return values[r * cols + c]; }
  std::vector<double> column(std::size_t c) const {
    std::vector<double> out(rows);
    for (std::size_t r = 0; r < rows; ++r) out[r] = (*this)(r, c);
    return out;
  }
  void set_column(std::size_t c, const std::vector<double>& v) {
    for (std::size_t r = 0; r < rows; ++r) (*this)(r, c) = v[r];
  }
};

using Mat3 = std::array<std::array<double, 3>, 3>;

// What a stock folder's "manifest.toml" says about the stock.
struct StockManifest {
  std::string name;
  std::string type;
  film_data::ProfileUse use = film_data::ProfileUse::Still;
  film_data::Antihalation antihalation = film_data::Antihalation::Strong;
  std::string densitometer;
  std::string reference_illuminant;
  double log_sensitivity_density_over_min = 0.2;
  std::optional<std::string> viewing_illuminant;
  std::optional<std::string> dye_density_cmy_donor;
  std::optional<std::string> log_sensitivity_donor;
  std::optional<std::string> density_curves_donor;
  std::optional<std::string> dye_density_min_mid_donor;
  std::optional<std::string> target_paper;
  double data_trustability = 1.0;
  std::optional<std::string> align_mid_exp;
};

// A stock found in the source folder: its folder name and manifest.
struct SourceStock {
  std::string name;
  StockManifest manifest;
};

// The three-component normal-CDF density model, one row per channel.
struct ModelParts {
  std::array<std::array<float, 3>, 3> centers{};
  std::array<std::array<float, 3>, 3> amplitudes{};
  std::array<std::array<float, 3>, 3> sigmas{};
};

// One stock's data on the generator's grids; NaN marks an unmeasured value.
struct StockProfileData {
  std::vector<double> wavelengths;   // 81
  std::vector<double> log_exposure;  // 256
  Matrix log_sensitivity;            // 81 x 3, red, green, blue layers
  Matrix density_curves;             // 256 x 3
  Matrix dye_density;                // 81 x 5: cyan, magenta, yellow, minimum, mid-scale neutral
  std::optional<std::vector<double>> density_curves_layers;  // 256 x 3 (component) x 3 (channel)
  std::optional<ModelParts> density_curves_model;
};

// The kind of curve a stock type selects: only positives fall with exposure.
enum class StockKind { Negative, Positive, Paper };

}  // namespace tintaver::profile_generator
