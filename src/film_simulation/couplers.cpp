#include "film_simulation/couplers.hpp"

#include <cmath>
#include <limits>
#include <vector>

namespace tintaver::film_simulation {
namespace {

// The largest value of a curve column, NaN ignored; minus infinity for no values.
float column_max(const film_data::Array2& curves, std::size_t c) {
  float m = -std::numeric_limits<float>::infinity();
  for (std::size_t i = 0; i < curves.rows; ++i)
    if (!std::isnan(curves(i, c)) && curves(i, c) > m) m = curves(i, c);
  return m;
}

// Piecewise-linear value at e of the curve (xs, ys) scanned from its first interval;
// constant beyond both ends, and the last value when no interval brackets e (an axis
// that is not monotone, or a NaN query). A query on a sample gives that sample
// exactly, so an axis shifted by nothing gives the curve back bit for bit.
float read_shifted_curve(const std::vector<float>& xs, const std::vector<float>& ys, float e) {
  const std::size_t n = xs.size();
  if (n == 0) return 0.0f;
  if (n == 1 || e <= xs[0]) return ys[0];
  if (e >= xs[n - 1]) return ys[n - 1];
  for (std::size_t i = 0; i + 1 < n; ++i) {
    if (!(xs[i] <= e && e <= xs[i + 1])) continue;
    if (e == xs[i + 1]) return ys[i + 1];
    return ys[i] + (e - xs[i]) / (xs[i + 1] - xs[i]) * (ys[i + 1] - ys[i]);
  }
  return ys[n - 1];
}

}  // namespace

std::optional<DirCouplerModel> dir_coupler_model(const std::array<float, 9>& m0, const film_data::Array2& curves,
                                                 bool positive, const std::array<float, 3>& saturation,
                                                 const std::array<float, 3>& ratio, float amount) {
  if (curves.cols < 3) return std::nullopt;
  std::array<float, 3> d_max;
  for (std::size_t k = 0; k < 3; ++k) d_max[k] = column_max(curves, k);
  DirCouplerModel model;
  if (positive) {
    SilverRelease silver;
    silver.silver_offset = d_max;
    for (std::size_t m = 0; m < 3; ++m) {
      const float total = (d_max[0] * m0[m] + d_max[1] * m0[3 + m]) + d_max[2] * m0[6 + m];
      const float s = total * saturation[m];
      if (s > 0.0f) {
        silver.receiver_knee[m] = 1.0f / s;
        silver.receiver_reference[m] = 0.5f * total;
      }
    }
    model.release = silver;
  } else {
    LangmuirDonor donor;
    for (std::size_t k = 0; k < 3; ++k) {
      const float s = d_max[k] * saturation[k];
      if (s > 0.0f) {
        donor.donor_knee[k] = 1.0f / s;
        donor.donor_reference[k] = 0.5f * d_max[k];
      }
    }
    model.release = donor;
  }
  for (std::size_t k = 0; k < 3; ++k)
    for (std::size_t m = 0; m < 3; ++m) model.matrix[k][m] = m0[3 * k + m] * (ratio[k] * amount);
  return model;
}

std::array<float, 3> receive_inhibitor(const DirCouplerModel& model, const std::array<float, 3>& inhibitor) {
  const auto* silver = std::get_if<SilverRelease>(&model.release);
  if (!silver) return inhibitor;
  std::array<float, 3> out;
  for (std::size_t m = 0; m < 3; ++m)
    out[m] = langmuir(inhibitor[m], silver->receiver_knee[m], silver->receiver_reference[m]);
  return out;
}

film_data::Array2 apply_dir_couplers(const film_data::Array2& curves, std::span<const float> log_exposure,
                                     const DirCouplerModel& model) {
  const std::size_t n = curves.rows;
  film_data::Array2 pre{n, 3, std::vector<float>(n * 3)};
  std::array<std::vector<float>, 3> shifted_axis;
  for (auto& axis : shifted_axis) axis.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::array<float, 3> inhibitor =
        receive_inhibitor(model, dir_inhibitor_response(model, {curves(i, 0), curves(i, 1), curves(i, 2)}));
    for (std::size_t m = 0; m < 3; ++m) shifted_axis[m][i] = log_exposure[i] - inhibitor[m];
  }
  for (std::size_t m = 0; m < 3; ++m) {
    std::vector<float> ys(n);
    for (std::size_t i = 0; i < n; ++i) ys[i] = curves(i, m);
    for (std::size_t i = 0; i < n; ++i) pre(i, m) = read_shifted_curve(shifted_axis[m], ys, log_exposure[i]);
  }
  return pre;
}

}  // namespace tintaver::film_simulation
