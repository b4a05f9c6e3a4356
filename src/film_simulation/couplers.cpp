/*
 * Builds the inhibition that film layers exert on one another and corrects density curves for it.
 * coupler_model_for picks a base matrix for the film, scales it by the settings and passes it with
 * the curve maxima to build_coupler_model. apply_dir_couplers takes the finished model, asks
 * uniform_field_inhibitor for the inhibition at each curve sample and resamples the curves to
 * suit. log10_image stands apart and prepares frames in log exposure.
 */
#include "film_simulation/couplers.hpp"

#include <cctype>
#include <cmath>
#include <limits>
#include <string_view>

#include "film_simulation/stages/density_settings.hpp"
#include "util/parallel.hpp"
#include "util/stop.hpp"

namespace tintaver::film_simulation {
namespace {

// Off-diagonal entries [0][1], [0][2], [1][0], [1][2], [2][0], [2][1], then the
// diagonal [0][0], [1][1], [2][2].
using BaseRecord = std::array<float, 9>;
constexpr BaseRecord kProvia{0.1448f, 0.2003f, 0.0516f, 0.125f, 0.0518f, 0.3089f, 0.2786f, 0.1257f, 0.348f};
constexpr BaseRecord kVelvia{0.0707f, 0.2367f, 0.0119f, 0.038f, 0.0111f, 0.1413f, 0.2398f, 0.0662f, 0.144f};
constexpr BaseRecord kKodachrome{0.1699f, 0.2188f, 0.0625f, 0.0692f, 0.1153f, 0.2359f, 0.2942f, 0.0841f, 0.2492f};
constexpr BaseRecord kPositive{0.1449f, 0.156f, 0.0496f, 0.0874f, 0.0571f, 0.2462f, 0.2291f, 0.1029f, 0.2651f};
constexpr BaseRecord kStillNegative{0.4032f, 0.2488f, 0.2227f, 0.434f, 0.1829f, 0.1799f, 0.5159f, 0.5934f, 0.2829f};
constexpr BaseRecord kTungstenCine{0.4313f, 0.3157f, 0.3145f, 0.389f, 0.2423f, 0.2506f, 0.4601f, 0.4433f, 0.4414f};
constexpr BaseRecord kDaylightCine{0.4263f, 0.2781f, 0.2051f, 0.5015f, 0.295f, 0.2449f, 0.5456f, 0.5434f, 0.3766f};

// The order of tests matters: the three named stocks win over the general positive record, and the
// illuminant is looked at for cine negatives alone. A missing illuminant counts as daylight.
const BaseRecord& base_record(const film_data::Profile& film) {
  const std::string_view stock = film.info.stock;
  if (stock == "fujifilm_provia_100f") return kProvia;
  if (stock == "fujifilm_velvia_100") return kVelvia;
  if (stock == "kodak_kodachrome_64") return kKodachrome;
  if (film.info.type == film_data::ProfileType::Positive) return kPositive;
  if (film.info.use != film_data::ProfileUse::Cine) return kStillNegative;
  const std::string& light = film.info.reference_illuminant;
  // The cast is needed because toupper is undefined for negative char values.
  if (!light.empty() && std::toupper(static_cast<unsigned char>(light[0])) == 'T') return kTungstenCine;
  return kDaylightCine;
}

std::array<float, 3> column_maxima(const film_data::Array2& curves) {
  if (curves.cols < 3) stop("assertion failed: index < dim");
  std::array<float, 3> m;
  // Starting from minus infinity lets all-negative columns work. NaN samples compare false and are
  // skipped.
  m.fill(-std::numeric_limits<float>::infinity());
  for (std::size_t i = 0; i < curves.rows; ++i)
    for (std::size_t k = 0; k < 3; ++k)
      if (curves(i, k) > m[k]) m[k] = curves(i, k);
  return m;
}

// The piecewise-linear value at e of the curve (xs, ys): constant beyond both ends,
// and the last value where no interval brackets e.
float scan_interpolate(const std::vector<float>& xs, const std::vector<float>& ys, float e) {
  const std::size_t n = xs.size();
  if (n == 0) return 0.0f;
  if (n == 1 || e <= xs[0]) return ys[0];
  if (e >= xs[n - 1]) return ys[n - 1];
  // A linear scan, because the shifted exposures passed as xs can fold back where inhibition grows
  // faster than log exposure; a binary search needs sorted input. The first bracketing interval
  // wins.
  for (std::size_t i = 0; i + 1 < n; ++i)
    if (xs[i] <= e && e <= xs[i + 1]) return ys[i] + (e - xs[i]) / (xs[i + 1] - xs[i]) * (ys[i + 1] - ys[i]);
  return ys[n - 1];
}

}  // namespace

CouplerMatrix scaled_base_matrix(const film_data::Profile& film, const DensitySettings& s) {
  // Rows are the layers that release inhibitor and columns the layers that receive it, so the
  // same-layer setting scales the diagonal and the interlayer setting the rest.
  const BaseRecord& b = base_record(film);
  const float same = s.dir_inhibition_samelayer, inter = s.dir_inhibition_interlayer;
  return {{{b[6] * same, b[0] * inter, b[1] * inter},
           {b[2] * inter, b[7] * same, b[3] * inter},
           {b[4] * inter, b[5] * inter, b[8] * same}}};
}

DirCouplerModel build_coupler_model(const CouplerMatrix& m0, const film_data::Array2& density_curves, bool positive,
                                    const std::array<float, 3>& sat, const std::array<float, 3>& ratios,
                                    float dir_amount) {
  const std::array<float, 3> d_max = column_maxima(density_curves);
  DirCouplerModel model;
  if (positive) {
    SilverRelease v;
    v.silver_offset = d_max;
    for (std::size_t m = 0; m < 3; ++m) {
      // The inhibition receiver m gets when all layers are at maximum density. It uses m0 before
      // ratios and dir_amount, so those two change the strength without moving the knee.
      const float total = d_max[0] * m0[0][m] + d_max[1] * m0[1][m] + d_max[2] * m0[2][m];
      const float scale = total * sat[m];
      // A total of 1.5 with saturation 2 gives scale 3, knee 1/3 and reference 0.75. A scale of
      // zero or less, or NaN, sets both to 0 and avoids the division.
      v.receiver_knee[m] = scale > 0.0f ? 1.0f / scale : 0.0f;
      v.receiver_reference[m] = scale > 0.0f ? 0.5f * total : 0.0f;
    }
    model.release = v;
  } else {
    LangmuirDonor v;
    for (std::size_t k = 0; k < 3; ++k) {
      // For negatives saturation belongs to the releasing layer: its own maximum sets the knee,
      // and the matrix plays no part.
      const float scale = d_max[k] * sat[k];
      v.donor_knee[k] = scale > 0.0f ? 1.0f / scale : 0.0f;
      v.donor_reference[k] = scale > 0.0f ? 0.5f * d_max[k] : 0.0f;
    }
    model.release = v;
  }
  // The ratio follows the releasing row k for both film types, even though a positive's saturation
  // is indexed by receiver.
  for (std::size_t k = 0; k < 3; ++k)
    for (std::size_t m = 0; m < 3; ++m) model.matrix[k][m] = m0[k][m] * (ratios[k] * dir_amount);
  return model;
}

DirCouplerModel coupler_model_for(const film_data::Profile& film, const DensitySettings& s) {
  return build_coupler_model(scaled_base_matrix(film, s), film.data.density_curves,
                             film.info.type == film_data::ProfileType::Positive,
                             {s.dir_saturation_r, s.dir_saturation_g, s.dir_saturation_b},
                             {s.dir_ratio_r, s.dir_ratio_g, s.dir_ratio_b}, s.dir_amount);
}

std::array<float, 3> uniform_field_inhibitor(const DirCouplerModel& model, const std::array<float, 3>& density) {
  std::array<float, 3> inhibitor = dir_inhibitor_response(model, density);
  // A SilverRelease model saturates at the receiver, after the layers' contributions have been
  // combined, so that step is added here; the other kind uses the response as it is.
  if (const auto* silver = std::get_if<SilverRelease>(&model.release))
    for (std::size_t m = 0; m < 3; ++m)
      inhibitor[m] = langmuir(inhibitor[m], silver->receiver_knee[m], silver->receiver_reference[m]);
  return inhibitor;
}

film_data::Array2 apply_dir_couplers(const film_data::Array2& dc, std::span<const float> log_exposure,
                                     const DirCouplerModel& model) {
  if (dc.cols < 3) stop("assertion failed: index < dim");
  const std::size_t n = std::min(dc.rows, log_exposure.size());
  std::array<std::vector<float>, 3> shifted, ys;
  for (std::size_t m = 0; m < 3; ++m) {
    shifted[m].resize(n);
    ys[m].resize(n);
  }
  for (std::size_t i = 0; i < n; ++i) {
    const std::array<float, 3> inhibitor = uniform_field_inhibitor(model, {dc(i, 0), dc(i, 1), dc(i, 2)});
    for (std::size_t m = 0; m < 3; ++m) {
      // Files each density under its exposure less its inhibition. A sample at log exposure 1.0
      // with density 1.2 and inhibition 0.3 is filed at 0.7, so inhibiting the new curve at 1.0
      // leads back to 1.2.
      shifted[m][i] = log_exposure[i] - inhibitor[m];
      ys[m][i] = dc(i, m);
    }
  }
  film_data::Array2 pre{n, 3, std::vector<float>(n * 3)};
  // Brings the shifted curves back onto the original exposure grid. Each lookup scans the curve,
  // so the cost grows with the square of n.
  for (std::size_t m = 0; m < 3; ++m)
    for (std::size_t i = 0; i < n; ++i) pre(i, m) = scan_interpolate(shifted[m], ys[m], log_exposure[i]);
  return pre;
}

ImageFrame log10_image(const ImageFrame& frame) {
  ImageFrame out(frame.height(), frame.width(), frame.channels());
  const std::span<const float> in = frame.samples();
  const std::span<float> o = out.samples();
  parallel_chunks(in.size(), 1 << 16, [&](std::size_t b, std::size_t e) {
    // Zero, negative and NaN samples all become minus infinity, so no NaN leaves this loop. Each
    // output depends on its own input alone, which lets chunks run in any order.
    for (std::size_t i = b; i < e; ++i)
      o[i] = in[i] > 0.0f ? std::log10(in[i]) : -std::numeric_limits<float>::infinity();
  });
  return out;
}

}  // namespace tintaver::film_simulation
