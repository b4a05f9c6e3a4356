/*
 * Turns measured stock data into profile arrays by editing a StockProfileData in place and
 * printing progress. The steps fit and shift the density curves, unmix them through a crosstalk
 * matrix, balance sensitivities and rework the dye densities. NaN marks a missing sample and is
 * mostly skipped, not treated as zero. The steps read columns and curves that others overwrite, so
 * their order affects the result. In dye_density, columns 0 to 2 hold the dyes, 3 the base and 4
 * the midscale density. Both larger least-squares fits share solve_linear, and crosstalk_matrix
 * serves the unmixing and the dye fit alike.
 */
#include "profile_generator/processing.hpp"

#include <fmt/ostream.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <ostream>

#include "film_simulation/density.hpp"
#include "profile_generator/csv_loader.hpp"

namespace tintaver::profile_generator {

namespace {

// Start value of running minima, negated for maxima, so the first real sample replaces it.
constexpr double kInf = std::numeric_limits<double>::infinity();

// Density of an 18.4 % grey: -log10(0.184).
constexpr double kGreyDensity = 0.7351821769904635;

}  // namespace

// Non-finite values are spelled here because fmt would write "nan" in lower case.
std::string fixed(double v, int decimals) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  return fmt::format("{:.{}f}", v, decimals);
}

// Shortens the exponent that fmt pads to two digits and signs: "1.00e-03" becomes "1.00e-3" and
// "1.00e+12" becomes "1.00e12". The loop keeps the last digit, so a zero exponent stays "e0".
std::string scientific(double v, int decimals) {
  if (!std::isfinite(v)) return fixed(v, 0);
  std::string s = fmt::format("{:.{}e}", v, decimals);
  auto e = s.find('e');
  std::string exp = s.substr(e + 1);
  bool neg = exp[0] == '-';
  exp.erase(0, 1);
  while (exp.size() > 1 && exp[0] == '0') exp.erase(0, 1);
  return s.substr(0, e) + "e" + (neg ? "-" : "") + exp;
}

// to_chars without a precision writes the fewest digits that read back as the same double. Fixed
// notation can need more than 300 characters for very large or very small values, hence the big
// buffer. Whole numbers gain ".0", so 3 prints as "3.0".
std::string shortest_decimal(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  char buf[400];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  std::string s(buf, res.ptr);
  if (s.find('.') == std::string::npos) s += ".0";
  return s;
}

namespace {

// Only plain whole numbers gain ".0": the search for '.', 'e' or 'n' leaves "0.5", "1e-05", "nan"
// and "inf" as they are.
std::string float_row(const std::array<float, 3>& row) {
  std::string s = "[";
  for (std::size_t i = 0; i < 3; ++i) {
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, row[i]);
    std::string v(buf, res.ptr);
    if (v.find_first_of(".en") == std::string::npos) v += ".0";
    s += (i ? ", " : "") + v;
  }
  return s + "], shape=[3], strides=[1]";
}

}  // namespace

// Gaussian elimination with row pivoting on a row-major n by n matrix. `a` and `b` are copies, so
// the caller's system survives. On failure `x` is left untouched.
bool solve_linear(std::vector<double> a, std::vector<double> b, std::size_t n, std::vector<double>& x) {
  for (std::size_t col = 0; col < n; ++col) {
    std::size_t pivot = col;
    double best = std::abs(a[col * n + col]);
    for (std::size_t r = col + 1; r < n; ++r)
      if (std::abs(a[r * n + col]) > best) {
        best = std::abs(a[r * n + col]);
        pivot = r;
      }
    // Written as a negated comparison so that a NaN on the diagonal fails as well as a pivot that
    // is too small to divide by.
    if (!(best >= 1e-20)) return false;
    if (pivot != col) {
      for (std::size_t k = 0; k < n; ++k) std::swap(a[col * n + k], a[pivot * n + k]);
      std::swap(b[col], b[pivot]);
    }
    for (std::size_t r = col + 1; r < n; ++r) {
      double f = a[r * n + col] / a[col * n + col];
      for (std::size_t k = col; k < n; ++k) a[r * n + k] -= f * a[col * n + k];
      b[r] -= f * b[col];
    }
  }
  x.assign(n, 0.0);
  // Solves from the last unknown upwards, since row i needs every x[k] with k > i. The decrement
  // inside the test lets the unsigned index stop after 0.
  for (std::size_t i = n; i-- > 0;) {
    double s = b[i];
    for (std::size_t k = i + 1; k < n; ++k) s -= a[i * n + k] * x[k];
    x[i] = s / a[i * n + i];
  }
  return true;
}

// ---------------------------------------------------------------------------
// Density-curve model

Result<StockKind> stock_kind(const std::string& type) {
  if (type == "negative") return StockKind::Negative;
  if (type == "positive") return StockKind::Positive;
  if (type == "paper") return StockKind::Paper;
  return error("unknown stock type '{}'", type);
}

// erfc keeps precision far below zero, where 1 + erf would cancel to 0. At z = 0 the result is
// 0.5.
double normal_cdf(double z) {
  return 0.5 * std::erfc(-z / std::sqrt(2.0));
}

// Flattens each member row by row, so the three terms of channel c land at values[3c] to values[3c
// + 2].
film_data::DensityCurvesModel density_model(const ModelParts& parts) {
  film_data::DensityCurvesModel m;
  auto fill = [](film_data::Array2& a, const std::array<std::array<float, 3>, 3>& rows) {
    a = {3, 3, {}};
    for (const auto& row : rows) a.values.insert(a.values.end(), row.begin(), row.end());
  };
  fill(m.centers, parts.centers);
  fill(m.amplitudes, parts.amplitudes);
  fill(m.sigmas, parts.sigmas);
  return m;
}

namespace {

// Parameter layout shared by the curve fit: 0 to 2 are centres, 3 to 5 amplitudes, 6 to 8 sigmas.
// The upper bound is lo + span.
struct Bounds {
  std::array<double, 9> lo;
  std::array<double, 9> span;
};

// Centres stay inside the measured exposure range. The positive lower limit on sigma keeps the
// division in model_values defined. For a negative the amplitudes get lo 0.2 and span 1.15.
Bounds model_bounds(StockKind kind, double x_min, double x_max) {
  const bool negative = kind == StockKind::Negative;
  const double a_lo = negative ? 0.2 : 0.25, a_hi = negative ? 1.35 : 5.0;
  const double s_lo = 0.05, s_hi = negative ? 2.0 : 1.0;
  Bounds b;
  for (std::size_t k = 0; k < 3; ++k) {
    b.lo[k] = x_min;
    b.span[k] = x_max - x_min;
    b.lo[3 + k] = a_lo;
    b.span[3 + k] = a_hi - a_lo;
    b.lo[6 + k] = s_lo;
    b.span[6 + k] = s_hi - s_lo;
  }
  return b;
}

// tanh squeezes any real number into the bounds, so the fit can step freely without clamping. u =
// 0 gives the middle of the range, for a negative's amplitude 0.2 + 1.15 / 2 = 0.775.
std::array<double, 9> to_params(const std::array<double, 9>& u, const Bounds& b) {
  std::array<double, 9> p;
  for (std::size_t k = 0; k < 9; ++k) p[k] = b.lo[k] + b.span[k] * (std::tanh(u[k]) + 1) / 2;
  return p;
}

// Inverse of to_params, with atanh written through log1p. The clamp keeps a start that sits on a
// bound from becoming infinite. A zero span, as when only one exposure was measured, would divide
// by zero and is mapped to the lower end instead.
double to_unbounded(double p0, double lo, double span) {
  double w = span != 0 ? (p0 - lo) / span : 0.0;
  w = std::clamp(w, 1e-10, 0.9999999999);
  double v = 2 * w - 1;
  return 0.5 * std::log1p(2 * v / (1 - v));
}

// Sums three scaled normal CDFs at each exposure. s = -1 mirrors them so that density falls with
// exposure; at its centre a term contributes half its amplitude for either sign.
void model_values(const std::array<double, 9>& p, double s, const std::vector<double>& xs,
                  std::vector<double>& f) {
  f.resize(xs.size());
  for (std::size_t i = 0; i < xs.size(); ++i) {
    double sum = 0;
    for (std::size_t k = 0; k < 3; ++k) sum += p[3 + k] * normal_cdf(s * (xs[i] - p[k]) / p[6 + k]);
    f[i] = sum;
  }
}

double cost_of(const std::vector<double>& ys, const std::vector<double>& f) {
  double c = 0;
  for (std::size_t i = 0; i < ys.size(); ++i) c += (ys[i] - f[i]) * (ys[i] - f[i]);
  return c;
}

// Levenberg-Marquardt over the unbounded parameters from one start.
std::array<double, 9> fit_from_start(std::array<double, 9> u, const Bounds& b, double s,
                                     const std::vector<double>& xs, const std::vector<double>& ys) {
  const std::size_t n = xs.size();
  // Damping factor: small values give nearly Gauss-Newton steps, large ones short and cautious
  // steps.
  double lambda = 1e-3;
  std::vector<double> f, ft, fd;
  model_values(to_params(u, b), s, xs, f);
  double cost = cost_of(ys, f);
  std::vector<double> jac(n * 9);
  for (int iter = 0; iter < 500; ++iter) {
    if (cost < 1e-14) break;
    for (std::size_t k = 0; k < 9; ++k) {
      auto uk = u;
      uk[k] += 1e-7;
      model_values(to_params(uk, b), s, xs, fd);
      // The divisor is negative because the Jacobian is that of the residual ys - f, not of the
      // model. The step further down is subtracted for the same reason; change both signs or
      // neither.
      for (std::size_t i = 0; i < n; ++i) jac[i * 9 + k] = (fd[i] - f[i]) / -1e-7;
    }
    std::vector<double> a(81, 0.0), g(9, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
      const double r = ys[i] - f[i];
      for (std::size_t j = 0; j < 9; ++j) {
        g[j] += jac[i * 9 + j] * r;
        for (std::size_t k = 0; k < 9; ++k) a[j * 9 + k] += jac[i * 9 + j] * jac[i * 9 + k];
      }
    }
    // The added 1 damps even a parameter with no influence on the curve, whose diagonal entry is
    // zero and would otherwise make the system singular.
    for (std::size_t k = 0; k < 9; ++k) a[k * 9 + k] += lambda * (a[k * 9 + k] + 1);
    std::vector<double> delta;
    if (!solve_linear(a, g, 9, delta)) {
      lambda *= 4;
      if (lambda > 1e10) break;
      continue;
    }
    auto trial = u;
    for (std::size_t k = 0; k < 9; ++k) trial[k] -= delta[k];
    model_values(to_params(trial, b), s, xs, ft);
    const double trial_cost = cost_of(ys, ft);
    // A NaN trial cost fails this comparison and is rejected like a worse fit.
    if (trial_cost < cost) {
      const double gain = (cost - trial_cost) / (cost + 1e-30);
      u = trial;
      // Keeps `f` in step with the accepted `u`, so the next Jacobian starts from current model
      // values without evaluating them again.
      f.swap(ft);
      cost = trial_cost;
      if (gain < 1e-12) break;
      lambda = std::max(lambda / 2, 1e-10);
    } else {
      // Each rejection raises the damping fourfold. From the initial 1e-3 it passes 1e10 after 22
      // rejections in a row, which ends the search with the best parameters so far.
      lambda *= 4;
      if (lambda > 1e10) break;
    }
  }
  return to_params(u, b);
}

}  // namespace

// Fits each channel on its own, using only samples where both exposure and density are measured,
// and keeps the cheapest result of nine starts. A channel without such a sample is an error;
// columns absent from `densities` leave the model's initial values.
Result<ModelParts> fit_norm_cdfs_channels(const std::vector<double>& log_exposure, const Matrix& densities,
                                          StockKind kind) {
  ModelParts model;
  const double s = kind == StockKind::Positive ? -1.0 : 1.0;
  const std::size_t n = std::min(log_exposure.size(), densities.rows);
  for (std::size_t c = 0; c < 3 && c < densities.cols; ++c) {
    std::vector<double> xs, ys;
    for (std::size_t i = 0; i < n; ++i)
      if (!std::isnan(densities(i, c)) && !std::isnan(log_exposure[i])) {
        xs.push_back(log_exposure[i]);
        ys.push_back(densities(i, c));
      }
    if (xs.empty()) return error("channel {} has no measured density points to fit", c);
    const double x_min = *std::min_element(xs.begin(), xs.end());
    const double x_max = *std::max_element(xs.begin(), xs.end());
    const double y_min = *std::min_element(ys.begin(), ys.end());
    const double y_max = *std::max_element(ys.begin(), ys.end());
    // The starts are centred on the exposure whose density lies nearest the middle of the range.
    // For densities 0.1, 0.5 and 1.1 the middle is 0.6 and the second sample is taken; a tie keeps
    // the earlier one.
    const double mid = (y_max + y_min) / 2;
    std::size_t imid = 0;
    for (std::size_t i = 1; i < ys.size(); ++i)
      if (std::abs(ys[i] - mid) < std::abs(ys[imid] - mid)) imid = i;
    const double x_mid = xs[imid];
    const Bounds b = model_bounds(kind, x_min, x_max);
    // Three terms together have to span the density range, so each starts with a third of it: a
    // range of 2.4 gives 0.8. A flat curve is lifted to the lower amplitude bound.
    const double a_start = std::clamp((y_max - y_min) / 3, b.lo[3], b.lo[3] + b.span[3]);

    std::array<double, 9> best{};
    double best_cost = kInf;
    bool have = false;
    // Three centre spacings times three sigma sets make the nine starts, because one start alone
    // may settle in a local minimum.
    const double spreads[] = {0.25, 0.5, 1.0};
    const std::array<double, 3> sigma_sets[] = {{0.15, 0.3, 0.45}, {0.3, 0.6, 0.9}, {0.51, 1.02, 1.53}};
    std::vector<double> f;
    for (double d : spreads)
      for (const auto& sig : sigma_sets) {
        std::array<double, 9> p0 = {x_mid - d, x_mid,  x_mid + d, a_start, a_start,
                                    a_start,   sig[0], sig[1],    sig[2]};
        std::array<double, 9> u0;
        for (std::size_t k = 0; k < 9; ++k) {
          // A spacing can push a centre beyond the measured exposures, and the widest sigmas
          // exceed the limit of 1.0 for papers and positives, so starts are brought inside the
          // bounds before they are transformed.
          p0[k] = std::clamp(p0[k], b.lo[k], b.lo[k] + b.span[k]);
          u0[k] = to_unbounded(p0[k], b.lo[k], b.span[k]);
        }
        auto p = fit_from_start(u0, b, s, xs, ys);
        model_values(p, s, xs, f);
        const double cost = cost_of(ys, f);
        if (!have || cost < best_cost) {
          best = p;
          best_cost = cost;
          have = true;
        }
      }
    for (std::size_t k = 0; k < 3; ++k) {
      model.centers[c][k] = static_cast<float>(best[k]);
      model.amplitudes[c][k] = static_cast<float>(best[3 + k]);
      model.sigmas[c][k] = static_cast<float>(best[6 + k]);
    }
  }
  return model;
}

// Replaces the measured curves with the fitted model, which also fills NaN gaps. An unknown type
// or a failed fit returns before `d` is changed. log_exposure and density_curves must hold at
// least kExposureCount samples.
Status fit_density_curves(StockProfileData& d, const std::string& type, std::ostream& out) {
  fmt::print(out, "  Fitting density curves (norm_cdfs model)...\n");
  auto kind = stock_kind(type);
  if (!kind) return kind.error();
  auto model = fit_norm_cdfs_channels(d.log_exposure, d.density_curves, *kind);
  if (!model) return model.error();
  const bool positive = *kind == StockKind::Positive;
  // The curves are evaluated from the float parameters that are stored, not from the
  // double-precision fit, so they agree with the model kept in `d`.
  const film_data::DensityCurvesModel stored = density_model(*model);
  std::vector<double> layers(kExposureCount * 9);
  for (std::size_t c = 0; c < 3; ++c) {
    fmt::print(out, "    Channel {}: centers={} amps={} sigmas={}\n", c, float_row(model->centers[c]),
               float_row(model->amplitudes[c]), float_row(model->sigmas[c]));
    for (std::size_t k = 0; k < 3; ++k) {
      // A model with a single term yields that term's own share of the density. Shares are stored
      // by sample, then term, then channel: sample 2, term 1, channel 0 goes to (2 * 3 + 1) * 3 +
      // 0 = 21.
      const film_data::DensityCurvesModel one{film_data::DensityCurvesModelType::Cdfs,
                                              {1, 1, {model->centers[c][k]}},
                                              {1, 1, {model->amplitudes[c][k]}},
                                              {1, 1, {model->sigmas[c][k]}}};
      for (std::size_t i = 0; i < kExposureCount; ++i)
        layers[(i * 3 + k) * 3 + c] =
            film_simulation::eval_density_model(one, 0, positive, static_cast<float>(d.log_exposure[i]));
    }
    for (std::size_t i = 0; i < kExposureCount; ++i)
      d.density_curves(i, c) =
          film_simulation::eval_density_model(stored, c, positive, static_cast<float>(d.log_exposure[i]));
  }
  d.density_curves_layers = std::move(layers);
  d.density_curves_model = *model;
  return success();
}

// ---------------------------------------------------------------------------
// Minima and alignment

void density_curve_min_values(StockProfileData& d, const std::string& type, std::ostream& out) {
  // Subtracts each channel's lowest measured density so that its curve starts at zero. For papers
  // and positives the removed minima are not lost: they become the base density in column 3 of
  // dye_density.
  std::array<double, 3> mins;
  for (std::size_t c = 0; c < 3; ++c) {
    double m = kInf;
    for (std::size_t i = 0; i < d.density_curves.rows; ++i)
      if (!std::isnan(d.density_curves(i, c))) m = std::min(m, d.density_curves(i, c));
    mins[c] = m;
    for (std::size_t i = 0; i < d.density_curves.rows; ++i)
      if (!std::isnan(d.density_curves(i, c))) d.density_curves(i, c) -= m;
  }
  fmt::print(out, "  Density curve min values: [{}, {}, {}]\n", shortest_decimal(mins[0]),
             shortest_decimal(mins[1]), shortest_decimal(mins[2]));
  if (type != "paper" && type != "positive") return;
  const std::vector<double> xs = {445.0, 530.0, 610.0};
  // The minima are listed in reverse because the wavelengths ascend while channel 0 belongs to the
  // longest one, 610.
  const std::vector<double> ys = {mins[2], mins[1], mins[0]};
  const std::size_t n = d.wavelengths.size();
  std::vector<double> base(n);
  for (std::size_t w = 0; w < n; ++w) base[w] = interp_linear(xs, ys, d.wavelengths[w]);
  for (std::size_t i = 0; i < n; ++i) {
    double num = 0, den = 0;
    // Gaussian smoothing with a sigma of 4 samples, cut off at 12 samples or 3 sigma. At the ends
    // the window is shorter, and dividing by the summed weights keeps a flat base flat there.
    std::size_t lo = i >= 12 ? i - 12 : 0, hi = std::min(n - 1, i + 12);
    for (std::size_t k = lo; k <= hi; ++k) {
      const double z = (static_cast<double>(k) - static_cast<double>(i)) * 0.25;
      const double w = std::exp(-0.5 * z * z);
      num += w * base[k];
      den += w;
    }
    d.dye_density(i, 3) = num / den;
  }
}

// Moves the exposure axis so that a reference density of the middle channel lands at a fixed
// place. For positives and papers, density 0.735 above the minimum falls at log exposure 0. For
// other types, density 0.2 falls at -log10(8), about -0.903, three stops below 0. All channels
// share the one shift, which keeps their relative positions.
void align_log_exposure(StockProfileData& d, const std::string& type, std::ostream& out) {
  const bool print_like = type == "positive" || type == "paper";
  const double h = print_like ? kGreyDensity : 0.2;
  const double stops = print_like ? 0.0 : 3.0;
  fmt::print(out, "  Reference density: {}\n", fixed(h, 3));
  fmt::print(out, "  Stops over reference: {} EV\n", fixed(stops, 0));
  double g_min = kInf;
  for (std::size_t i = 0; i < d.density_curves.rows; ++i)
    if (!std::isnan(d.density_curves(i, 1))) g_min = std::min(g_min, d.density_curves(i, 1));
  std::vector<double> ys, xs;
  const bool falling = type == "positive";
  for (std::size_t i = 0; i < d.density_curves.rows; ++i) {
    const double y = d.density_curves(i, 1) - g_min;
    if (std::isnan(y)) continue;
    // A positive's density falls with exposure, so curve and reference are both negated to give
    // the lookup by density rising values.
    ys.push_back(falling ? -y : y);
    xs.push_back(d.log_exposure[i]);
  }
  // Without a measured sample in the middle channel there is no reference, and the axis stays as
  // it is.
  if (ys.empty()) return;
  const double ref = interp_linear(ys, xs, falling ? -h : h);
  fmt::print(out, "  Log exposure reference: {}\n", fixed(ref, 4));
  const double shift = ref + std::log10(std::pow(2.0, stops));
  for (double& x : d.log_exposure) x -= shift;
}

// ---------------------------------------------------------------------------
// Crosstalk and unmixing

Mat3 crosstalk_matrix(const Matrix& r, const Matrix& dyes) {
  // Entry [i][j] is the density that channel i reads through dye j alone, from the
  // responsivity-weighted mean transmittance. A dye of density 1.0 at every wavelength gives t / s
  // = 0.1 and so 1.0. A wavelength with NaN is left out of both sums, so gaps do not bias the
  // ratio. A channel without response reads 0.
  Mat3 m{};
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t j = 0; j < 3; ++j) {
      double s = 0, t = 0;
      for (std::size_t w = 0; w < r.rows && w < dyes.rows; ++w) {
        const double ri = r(w, i), dj = dyes(w, j);
        if (std::isnan(ri) || std::isnan(dj)) continue;
        s += ri;
        t += ri * std::pow(10.0, -dj);
      }
      m[i][j] = s > 0 ? -std::log10(t / s) : 0.0;
    }
  return m;
}

namespace {

// Copies the three dyes and leaves out base and midscale, which must not count as dye absorption
// in the crosstalk matrix.
Matrix dye_columns(const StockProfileData& d) {
  Matrix dyes(d.dye_density.rows, 3);
  for (std::size_t w = 0; w < dyes.rows; ++w)
    for (std::size_t c = 0; c < 3; ++c) dyes(w, c) = d.dye_density(w, c);
  return dyes;
}

// Inverts by cofactors. `inv` is written only after the determinant has passed the test, so a
// false return leaves it unset and it must not be read.
bool invert3(const Mat3& m, Mat3& inv) {
  const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                     m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                     m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  if (!std::isfinite(det) || std::abs(det) < 1e-12) return false;
  inv[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) / det;
  inv[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det;
  inv[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
  inv[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) / det;
  inv[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det;
  inv[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det;
  inv[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) / det;
  inv[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det;
  inv[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
  return true;
}

}  // namespace

// Converts channel readings into dye amounts with the inverse crosstalk matrix: with 2.0 on the
// diagonal and no crosstalk, a reading of 1.0 becomes 0.5. The curves are replaced only at the
// end, so a singular matrix leaves them unchanged.
Status compute_crosstalk_matrix(StockProfileData& d, const Matrix& responsivity, std::ostream& out) {
  const Mat3 m = crosstalk_matrix(responsivity, dye_columns(d));
  fmt::print(out, "  Crosstalk matrix:\n");
  for (const auto& row : m)
    fmt::print(out, "    [{}, {}, {}]\n", fixed(row[0], 4), fixed(row[1], 4), fixed(row[2], 4));
  Mat3 inv;
  if (!invert3(m, inv)) return error("the crosstalk matrix is singular; the dye curves cannot be unmixed");
  Matrix unmixed(d.density_curves.rows, 3, kNaN);
  for (std::size_t i = 0; i < d.density_curves.rows; ++i) {
    const double r[3] = {d.density_curves(i, 0), d.density_curves(i, 1), d.density_curves(i, 2)};
    // Each output mixes all three readings, so one missing channel makes the whole row NaN.
    if (std::isnan(r[0]) || std::isnan(r[1]) || std::isnan(r[2])) continue;
    for (std::size_t k = 0; k < 3; ++k)
      unmixed(i, k) = std::max(inv[k][0] * r[0] + inv[k][1] * r[1] + inv[k][2] * r[2], 0.0);
  }
  d.density_curves = std::move(unmixed);
  return success();
}

// ---------------------------------------------------------------------------
// Sensitivities

void unmix_sensitivity(const StockProfileData& d, const Matrix& responsivity, const std::string& type,
                       double v, std::ostream& out) {
  // Reports a value without storing it, as `d` is const. The unmixed curves are mixed again
  // through the crosstalk matrix, the exposure at which each channel reads density `v` is looked
  // up, and the mean of the three is printed. One channel without samples makes that mean NaN.
  fmt::print(out, "  Unmixing sensitivity...\n");
  const Mat3 m = crosstalk_matrix(responsivity, dye_columns(d));
  const double s = type == "positive" ? -1.0 : 1.0;
  double sum = 0;
  for (std::size_t k = 0; k < 3; ++k) {
    std::vector<double> pos, xs;
    for (std::size_t i = 0; i < d.density_curves.rows; ++i) {
      const double reading = m[k][0] * d.density_curves(i, 0) + m[k][1] * d.density_curves(i, 1) +
                             m[k][2] * d.density_curves(i, 2);
      if (std::isnan(reading)) continue;
      pos.push_back(s * reading);
      xs.push_back(d.log_exposure[i]);
    }
    sum += pos.empty() ? kNaN : interp_linear(pos, xs, s * v);
  }
  fmt::print(out, "  Log-exposure reference for sensitivity: {}\n", fixed(sum / 3, 4));
  fmt::print(out, "  Sensitivity unmixing complete (original sensitivity preserved)\n");
}

// Scales the outer layers so that they collect the same exposure as the middle one under the
// illuminant. Exposures of 2, 1 and 0.5 give factors 0.5, 1 and 2, and log corrections of -0.301,
// 0 and 0.301.
void balance_sensitivity(StockProfileData& d, const std::vector<double>& illuminant, std::ostream& out) {
  fmt::print(out, "  Balancing sensitivity...\n");
  std::array<double, 3> e{};
  for (std::size_t c = 0; c < 3; ++c)
    for (std::size_t w = 0; w < d.log_sensitivity.rows && w < illuminant.size(); ++w) {
      const double term = std::pow(10.0, d.log_sensitivity(w, c)) * illuminant[w];
      if (!std::isnan(term)) e[c] += term;
    }
  // A layer that collects no exposure under the illuminant has no usable factor and
  // is left as it is.
  auto ratio = [&](double ec) { return ec > 0 && std::isfinite(ec) && e[1] > 0 ? e[1] / ec : 1.0; };
  const std::array<double, 3> f = {ratio(e[0]), 1.0, ratio(e[2])};
  const std::array<double, 3> l = {std::log10(f[0]), 0.0, std::log10(f[2])};
  fmt::print(out, "  Correction factors: [{}, {}, {}]\n", fixed(f[0], 4), fixed(f[1], 4), fixed(f[2], 4));
  fmt::print(out, "  Log exposure correction: [{}, {}, {}]\n", fixed(l[0], 4), fixed(l[1], 4),
             fixed(l[2], 4));
  for (std::size_t w = 0; w < d.log_sensitivity.rows; ++w)
    for (std::size_t c = 0; c < 3; ++c)
      if (!std::isnan(d.log_sensitivity(w, c)))
        d.log_sensitivity(w, c) = std::log10(std::pow(10.0, d.log_sensitivity(w, c)) * f[c]);
  // The scaled sensitivity raises a layer's computed log exposure by l[c], so its curve moves by
  // the same amount and the same light still gives the same density. The moved curve is resampled
  // because the three channels share one exposure axis.
  for (std::size_t c = 0; c < 3; ++c) {
    std::vector<double> xs(d.log_exposure.size()), ys = d.density_curves.column(c);
    for (std::size_t k = 0; k < xs.size(); ++k) xs[k] = d.log_exposure[k] + l[c];
    d.density_curves.set_column(c, interp_linear(xs, ys, d.log_exposure));
  }
}

// ---------------------------------------------------------------------------
// Metameric neutral of papers

std::array<double, 3> neutral_rgb(const std::array<double, 3>& x, const Matrix& dd,
                                  const std::vector<double>& illum, const Matrix& cmfs, double y_n, double wx,
                                  double wy) {
  // Integrates the light that passes the base plus the scaled dyes. A wavelength with a missing
  // density is skipped.
  double xyz[3] = {0, 0, 0};
  for (std::size_t w = 0; w < dd.rows && w < illum.size() && w < cmfs.rows; ++w) {
    const double dens = x[0] * dd(w, 0) + x[1] * dd(w, 1) + x[2] * dd(w, 2) + dd(w, 3);
    const double t = std::pow(10.0, -dens) * illum[w];
    if (!std::isfinite(t)) continue;
    for (std::size_t k = 0; k < 3; ++k) xyz[k] += t * cmfs(w, k);
  }
  // Dividing by the illuminant's own Y puts the bare light at Y = 1. A neutral that passes 18.4 %
  // at every wavelength then comes out near 0.184 in all three channels.
  for (double& v : xyz) v /= y_n;
  // Bradford adaptation from the illuminant white to D65, then XYZ to linear sRGB
  // (IEC 61966-2-1 primaries).
  static constexpr double kB[3][3] = {
      {0.8951, 0.2664, -0.1614}, {-0.7502, 1.7135, 0.0367}, {0.0389, -0.0685, 1.0296}};
  static constexpr double kBinv[3][3] = {{0.9869929, -0.1470543, 0.1599627},
                                         {0.4323053, 0.5183603, 0.0492912},
                                         {-0.0085287, 0.0400428, 0.9684867}};
  static constexpr double kD65Cones[3] = {0.9413800711202966, 1.0404511488663306, 1.0896034921889248};
  static constexpr double kToSrgb[3][3] = {{3.2404542, -1.5371385, -0.4985314},
                                           {-0.9692660, 1.8760108, 0.0415560},
                                           {0.0556434, -0.2040259, 1.0572252}};
  const double white[3] = {wx / wy, 1.0, (1 - wx - wy) / wy};
  double src[3], cones[3], adapted[3];
  for (std::size_t i = 0; i < 3; ++i) {
    src[i] = kB[i][0] * white[0] + kB[i][1] * white[1] + kB[i][2] * white[2];
    // The illuminant white is mapped onto the D65 cone responses, so a grey under that illuminant
    // becomes equal RGB values.
    cones[i] = (kB[i][0] * xyz[0] + kB[i][1] * xyz[1] + kB[i][2] * xyz[2]) * (kD65Cones[i] / src[i]);
  }
  for (std::size_t i = 0; i < 3; ++i)
    adapted[i] = kBinv[i][0] * cones[0] + kBinv[i][1] * cones[1] + kBinv[i][2] * cones[2];
  std::array<double, 3> rgb;
  for (std::size_t i = 0; i < 3; ++i)
    rgb[i] = kToSrgb[i][0] * adapted[0] + kToSrgb[i][1] * adapted[1] + kToSrgb[i][2] * adapted[2];
  return rgb;
}

void balance_metameric_neutral(StockProfileData& d, const std::vector<double>& illum, const Matrix& cmfs,
                               std::ostream& out) {
  fmt::print(out, "  Balancing metameric neutral...\n");
  const std::size_t n = std::min(illum.size(), cmfs.rows);
  double xw = 0, yw = 0, zw = 0;
  for (std::size_t w = 0; w < n; ++w) {
    xw += illum[w] * cmfs(w, 0);
    yw += illum[w] * cmfs(w, 1);
    zw += illum[w] * cmfs(w, 2);
  }
  const double e = xw + yw + zw;
  // An illuminant with no energy has no chromaticity, so the D65 white point stands in for it.
  const double wx = e > 0 ? xw / e : 0.3127, wy = e > 0 ? yw / e : 0.329;
  const double y_n = yw;
  auto rgb_of = [&](const std::array<double, 3>& x) {
    return neutral_rgb(x, d.dye_density, illum, cmfs, y_n, wx, wy);
  };
  std::array<double, 3> x = {1, 1, 1};
  for (int iter = 0; iter < 100; ++iter) {
    const auto f = rgb_of(x);
    std::array<double, 3> r = {0.184 - f[0], 0.184 - f[1], 0.184 - f[2]};
    const double cost = r[0] * r[0] + r[1] * r[1] + r[2] * r[2];
    if (iter == 0)
      fmt::print(out, "    Initial RGB: [{}, {}, {}], cost: {}\n", fixed(f[0], 4), fixed(f[1], 4),
                 fixed(f[2], 4), fixed(cost, 6));
    if (cost < 1e-16) break;
    double j[3][3];
    for (std::size_t k = 0; k < 3; ++k) {
      auto xk = x;
      xk[k] += 1e-5;
      const auto fk = rgb_of(xk);
      // As in the curve fit, this is the derivative of target minus value, hence the negative
      // divisor and the subtracted step.
      for (std::size_t i = 0; i < 3; ++i) j[i][k] = (fk[i] - f[i]) / -1e-5;
    }
    Mat3 a{};
    std::array<double, 3> g{};
    for (std::size_t p = 0; p < 3; ++p) {
      for (std::size_t q = 0; q < 3; ++q)
        for (std::size_t i = 0; i < 3; ++i) a[p][q] += j[i][p] * j[i][q];
      for (std::size_t i = 0; i < 3; ++i) g[p] += j[i][p] * r[i];
    }
    for (std::size_t k = 0; k < 3; ++k) a[k][k] += 1e-6 * (a[k][k] + 1);
    const double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                       a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                       a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    // The negated test also stops on a NaN determinant; `x` then keeps the amounts of the last
    // completed step.
    if (!(std::abs(det) >= 1e-20)) break;
    Mat3 inv;
    if (!invert3(a, inv)) break;
    for (std::size_t k = 0; k < 3; ++k) x[k] -= inv[k][0] * g[0] + inv[k][1] * g[1] + inv[k][2] * g[2];
  }
  const auto f = rgb_of(x);
  fmt::print(out, "    Final RGB: [{}, {}, {}]\n", fixed(f[0], 4), fixed(f[1], 4), fixed(f[2], 4));
  fmt::print(out, "  Density CMY of metameric neutral: [{}, {}, {}]\n", fixed(x[0], 4), fixed(x[1], 4),
             fixed(x[2], 4));
  fmt::print(out, "  Density midscale neutral: {}\n", fixed(x[1], 4));
  // Without a positive magenta amount the scale factors are undefined; the dyes then
  // keep their scale.
  const bool usable = x[1] > 0 && std::isfinite(x[0] / x[1]) && std::isfinite(x[2] / x[1]);
  const double fc = usable ? x[0] / x[1] : 1.0, fy = usable ? x[2] / x[1] : 1.0;
  fmt::print(out, "  Applied density scale factors: [{}, {}, {}]\n", fixed(fc, 4), fixed(1.0, 4),
             fixed(fy, 4));
  for (std::size_t w = 0; w < d.dye_density.rows; ++w) {
    // Column 4 must be computed before the dyes are rescaled, because `x` refers to their old
    // scale. Amounts 0.9, 0.8 and 1.0 give factors 1.125 and 1.25; afterwards the single amount
    // 0.8 applied to all three dyes gives the same neutral.
    d.dye_density(w, 4) = x[0] * d.dye_density(w, 0) + x[1] * d.dye_density(w, 1) +
                          x[2] * d.dye_density(w, 2) + d.dye_density(w, 3);
    d.dye_density(w, 0) *= fc;
    d.dye_density(w, 2) *= fy;
  }
}

// ---------------------------------------------------------------------------
// Dye density reconstruction of negatives

double interp_catmull_rom(const std::vector<double>& xs, const std::vector<double>& ys, double x) {
  // `xs` must ascend and hold at least one point, or the subtraction wraps around. Queries outside
  // the range return the nearest end value.
  const std::size_t m = xs.size() - 1;
  if (x <= xs[0]) return ys[0];
  if (x >= xs[m]) return ys[m];
  std::size_t lo = 0, hi = m;
  // Bisection keeps xs[lo] <= x < xs[hi], so it ends on the interval that contains x.
  while (hi - lo > 1) {
    std::size_t mid = (lo + hi) / 2;
    if (xs[mid] > x)
      hi = mid;
    else
      lo = mid;
  }
  const std::size_t f = lo, g = lo + 1;
  if (std::abs(xs[g] - xs[f]) < 1e-30) return ys[f];
  const double t = (x - xs[f]) / (xs[g] - xs[f]);
  // A missing neighbour at either end is replaced by the end point itself. The curve passes
  // through p1 and p2 but can overshoot: values 1, 0, 0, 1 give -0.125 halfway, which is why
  // eval_dye_model clips at zero.
  const double p0 = f == 0 ? ys[f] : ys[f - 1], p1 = ys[f], p2 = ys[g], p3 = g == m ? ys[m] : ys[g + 1];
  return 0.5 * (2 * p1 + t * (p2 - p0) + t * t * (2 * p0 - 5 * p1 + 4 * p2 - p3) +
                t * t * t * (-p0 + 3 * p1 - 3 * p2 + p3));
}

namespace {

struct DyeParam {
  double lower, upper, start;
};

// Bounds and start values of the 32 dye-model parameters (scales, stretches, shifts,
// band amplitudes, widths, centres, base weights, dye shares, scatter, constant).
constexpr DyeParam kDyeParams[32] = {
    {0.5, 1.5, 1.0},   {0.5, 1.5, 1.0},  {0.5, 1.5, 1.0},   {0.9, 1.1, 1.0},   {0.9, 1.1, 1.0},
    {0.9, 1.1, 1.0},   {-30, 30, 0},     {-30, 30, 0},      {-30, 30, 0},      {0.05, 0.5, 0.1},
    {0.05, 0.5, 0.1},  {0.05, 0.5, 0.1}, {0.0, 0.5, 0.03},  {0.05, 0.5, 0.1},  {10, 40, 20},
    {10, 40, 20},      {10, 40, 20},     {10, 50, 40},      {10, 40, 20},      {420, 450, 435},
    {540, 600, 560},   {455, 490, 475},  {650, 720, 700},   {495, 535, 510},   {2, 5, 2.3},
    {2, 5, 2.3},       {2, 5, 2.3},      {0.05, 0.1, 0.07}, {0.05, 0.1, 0.07}, {0.05, 0.1, 0.07},
    {0.62, 1.0, 0.65}, {0.0, 0.15, 0.05}};

// Gaussian with peak 1 at `mu`, so a band's amplitude parameter is its height.
double band(double lam, double mu, double sigma) {
  return std::exp(-(lam - mu) * (lam - mu) / (2 * sigma * sigma));
}

// Holds references only, so the vectors and matrices passed in must outlive the fit.
struct DyeFit {
  const std::vector<double>& wavelengths;
  const Matrix& reference;
  const std::vector<double>& target;
  const std::vector<double>& base;
  const Matrix& responsivity;

  // Returns 2n + 6 values: the error of the summed dyes, the error of the base, and the six
  // off-diagonal crosstalk terms with weight 2, which are pushed towards zero. NaN counts as 0
  // instead of being dropped, so the length stays the same and entries line up when the Jacobian
  // subtracts two vectors.
  std::vector<double> residuals(const std::vector<double>& p) const {
    const DyeModelOutput m = eval_dye_model(p, wavelengths, reference);
    const std::size_t n = wavelengths.size();
    std::vector<double> r;
    r.reserve(2 * n + 6);
    for (std::size_t i = 0; i < n; ++i) {
      const double v = target[i] - (m.dyes(i, 0) + m.dyes(i, 1) + m.dyes(i, 2));
      r.push_back(std::isnan(v) ? 0.0 : v);
    }
    for (std::size_t i = 0; i < n; ++i) {
      const double v = 1.0 * (base[i] - m.base[i]);
      r.push_back(std::isnan(v) ? 0.0 : v);
    }
    const Mat3 x = crosstalk_matrix(responsivity, m.dyes);
    for (auto [i, j] : {std::pair{0, 1}, {0, 2}, {1, 0}, {1, 2}, {2, 0}, {2, 1}}) r.push_back(2.0 * x[i][j]);
    return r;
  }
  double cost(const std::vector<double>& p) const {
    double c = 0;
    for (double v : residuals(p)) c += v * v;
    return c;
  }
};

}  // namespace

// Evaluates the 32 parameters in two passes: resample the reference dyes, then subtract the
// absorption bands and build the base. Indices 0 to 2 are scales, 3 to 5 stretches, 6 to 8 shifts,
// 9 to 13 band amplitudes, 14 to 18 widths, 19 to 23 centres, 24 to 26 base weights, 27 to 29 dye
// shares, 30 scatter and 31 the constant.
DyeModelOutput eval_dye_model(const std::vector<double>& p, const std::vector<double>& lam,
                              const Matrix& ref) {
  const std::size_t n = lam.size();
  DyeModelOutput out{Matrix(n, 3), std::vector<double>(n)};
  for (std::size_t c = 0; c < 3; ++c) {
    std::vector<double> xs, ys;
    std::size_t peak = n / 2;
    double best = -kInf;
    for (std::size_t i = 0; i < n; ++i) {
      const double v = ref(i, c);
      if (std::isnan(v)) continue;
      xs.push_back(lam[i]);
      ys.push_back(v);
      if (v > best) {
        best = v;
        peak = i;
      }
    }
    const double lpk = lam[std::min(peak, n - 1)];
    for (std::size_t i = 0; i < n; ++i) {
      // Finds where to read the reference curve, stretching about its peak so that the peak stays
      // put. With the peak at 550, stretch 1.1 and no shift, wavelength 605 reads the reference at
      // 600, which widens the curve.
      const double q = p[6 + c] + lpk + (lam[i] - lpk) / p[3 + c];
      double v;
      if (xs.empty())
        v = kNaN;
      else if (xs.size() == 1)
        v = ys[0];
      else if (xs.size() == 2)
        v = interp_linear(xs, ys, q);
      else
        v = interp_catmull_rom(xs, ys, q);
      v = std::max(v, 0.0);
      // A gap in the reference stays a gap, although the interpolation could fill it.
      out.dyes(i, c) = std::isnan(ref(i, c)) ? kNaN : v * p[c];
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    const double l = lam[i];
    const double g0 = p[9] * band(l, p[19], p[14]), g1 = p[10] * band(l, p[20], p[15]);
    const double g2 = p[11] * band(l, p[21], p[16]), g3 = p[12] * band(l, p[22], p[17]);
    const double g4 = p[13] * band(l, p[23], p[18]);
    // The base further down takes its share of the dyes after this subtraction, so the order of
    // these lines matters.
    out.dyes(i, 0) -= g0 + g1;
    out.dyes(i, 1) -= g2 + g3;
    out.dyes(i, 2) -= g4;
    // 2.56e10 is 400 to the fourth power, so the scatter term grows as (400 / l)^4. With p[30] =
    // 0.65 at 400, arg is 0.35 and adds a density of about 0.456. A negative arg has no logarithm
    // and gives NaN, which residuals counts as zero.
    const double arg = 1 - p[30] * 2.56e10 / (l * l * l * l);
    out.base[i] = arg < 0 ? kNaN
                          : p[31] + (g0 + g1) * p[24] / p[0] + (g2 + g3) * p[25] / p[1] + g4 * p[26] / p[2] +
                                p[27] * out.dyes(i, 0) + p[28] * out.dyes(i, 1) + p[29] * out.dyes(i, 2) -
                                std::log10(arg);
  }
  return out;
}

void reconstruct_dye_density(StockProfileData& d, const Matrix& responsivity, std::ostream& out) {
  fmt::print(out, "  Reconstructing dye density (dmid_dmin model)...\n");
  const std::size_t n = d.wavelengths.size();
  Matrix reference(n, 3);
  std::vector<double> target(n), base(n);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t c = 0; c < 3; ++c) reference(i, c) = d.dye_density(i, c);
    // Midscale minus base leaves the density of the three dyes together, which their modelled sum
    // has to match.
    target[i] = d.dye_density(i, 4) - d.dye_density(i, 3);
    base[i] = d.dye_density(i, 3);
  }
  const DyeFit fit{d.wavelengths, reference, target, base, responsivity};
  std::vector<double> p(32), lower(32), upper(32), range(32);
  for (std::size_t j = 0; j < 32; ++j) {
    p[j] = kDyeParams[j].start;
    lower[j] = kDyeParams[j].lower;
    upper[j] = kDyeParams[j].upper;
    range[j] = upper[j] - lower[j];
  }
  double mu = 1e-3;
  int stall = 0;
  for (int k = 0; k < 1000; ++k) {
    const std::vector<double> r = fit.residuals(p);
    double cost = 0;
    for (double v : r) cost += v * v;
    if (k % 100 == 0) fmt::print(out, "    Iter {}: cost={}\n", k, fixed(cost, 6));
    if (cost < 1e-10) break;
    // `stall` counts consecutive iterations without an accepted step; the 21st ends the search.
    if (stall > 20) {
      fmt::print(out, "    Stuck at iteration {} (cost: {}, mu: {})\n", k, fixed(cost, 6), scientific(mu, 2));
      break;
    }
    const std::size_t m = r.size();
    std::vector<double> jac(m * 32, 0.0);
    for (std::size_t j = 0; j < 32; ++j) {
      const double h = range[j] * 1e-6;
      auto pp = p, pm = p;
      // At a bound the step is cut, so the difference becomes one-sided and is divided by the real
      // distance between the two points.
      pp[j] = std::min(p[j] + h, upper[j]);
      pm[j] = std::max(p[j] - h, lower[j]);
      if (std::abs(pp[j] - pm[j]) < 1e-15) continue;
      const auto rp = fit.residuals(pp), rm = fit.residuals(pm);
      // Multiplying by the range expresses each parameter as a fraction of its bounds. Otherwise a
      // centre that may move by 60 and a share that may move by 0.05 would be damped very
      // unequally. The trial step multiplies by the range again.
      for (std::size_t i = 0; i < m; ++i) jac[i * 32 + j] = range[j] * (rp[i] - rm[i]) / (pp[j] - pm[j]);
    }
    std::vector<double> a(32 * 32, 0.0), g(32, 0.0);
    for (std::size_t i = 0; i < m; ++i)
      for (std::size_t j = 0; j < 32; ++j) {
        const double jij = jac[i * 32 + j];
        if (jij == 0.0) continue;
        g[j] += jij * r[i];
        for (std::size_t l = 0; l < 32; ++l) a[j * 32 + l] += jij * jac[i * 32 + l];
      }
    for (std::size_t j = 0; j < 32; ++j) a[j * 32 + j] += mu * (a[j * 32 + j] + 1);
    std::vector<double> delta;
    if (!solve_linear(a, g, 32, delta)) {
      mu *= 5;
      if (mu > 1e12) break;
      continue;
    }
    double alpha = 1;
    bool accepted = false;
    // Tries the full step first and then halves it, down to 1/512 on the tenth try. Clamping keeps
    // each trial inside the bounds.
    for (int t = 0; t < 10; ++t) {
      std::vector<double> trial(32);
      for (std::size_t j = 0; j < 32; ++j)
        trial[j] = std::clamp(p[j] - alpha * range[j] * delta[j], lower[j], upper[j]);
      if (fit.cost(trial) < cost) {
        p = trial;
        mu = std::max(0.3 * mu, 1e-10);
        stall = 0;
        accepted = true;
        break;
      }
      alpha /= 2;
    }
    // No shortened step helped, so the next iteration starts from the same point with stronger
    // damping.
    if (!accepted) {
      mu *= 3;
      ++stall;
    }
  }
  fmt::print(out, "    Final cost: {}\n", fixed(fit.cost(p), 6));
  const DyeModelOutput model = eval_dye_model(p, d.wavelengths, reference);
  std::array<double, 3> peaks;
  for (std::size_t c = 0; c < 3; ++c) {
    double pk = -kInf;
    for (std::size_t i = 0; i < n; ++i)
      if (!std::isnan(model.dyes(i, c))) pk = std::max(pk, model.dyes(i, c));
    peaks[c] = pk;
  }
  fmt::print(out, "    Density midscale neutral: [{}, {}, {}]\n", fixed(peaks[0], 4), fixed(peaks[1], 4),
             fixed(peaks[2], 4));
  // Normalises each fitted dye to a peak of 1. A dye whose peak is not positive keeps its input
  // column, and the base and midscale columns are left alone.
  for (std::size_t c = 0; c < 3; ++c)
    if (peaks[c] > 0)
      for (std::size_t i = 0; i < n; ++i) d.dye_density(i, c) = model.dyes(i, c) / peaks[c];
  fmt::print(out, "    Dye density reconstruction complete\n");
}

}  // namespace tintaver::profile_generator
