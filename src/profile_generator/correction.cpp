/*
 * Reshapes a film's density curves so that a mid-gray patch, exposed from two stops under to six
 * stops over, prints as close to the same neutral gray as possible on a given paper. Two fits run
 * in order: yellow and magenta filtering and print exposure are searched first, then the fitted
 * filtering is held in a print rig while curve scales and shifts are solved. Both fits score
 * trials through one simulated chain: patch colour, film densities, filtered enlarger light, paper
 * densities, viewing light, sRGB. Trial and final corrections are made on copies, so the caller's
 * film profile stays unchanged.
 */
#include "profile_generator/correction.hpp"

#include <fmt/ostream.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>

#include "film_data/profile_store.hpp"
#include "film_simulation/enlarger_filters.hpp"
#include "film_simulation/upsample.hpp"
#include "profile_generator/processing.hpp"
#include "spectral/illuminants.hpp"
#include "util/siphash.hpp"

namespace tintaver::profile_generator {

using film_data::Profile;

namespace {

constexpr std::size_t kN = spectral::SPECTRAL_SAMPLES;
// Serves both as the linear patch value fed into the simulation and as the value its output is
// compared with.
constexpr float kMidGray = 0.184f;
// Cyan stays at this setting during the filter search, which leaves three unknowns (yellow,
// magenta, print exposure) for three channel errors.
constexpr float kCyanFilter = 18.7f;

// Bradford adaptation from D50 to D65, and CIE XYZ to linear sRGB (IEC 61966-2-1).
constexpr float kD50ToD65[3][3] = {{0.95555234f, -0.02305197f, 0.06320302f},
                                   {-0.0283045f, 1.0099459f, 0.02102061f},
                                   {0.01230603f, -0.02049626f, 1.3301195f}};
constexpr float kXyzToSrgb[3][3] = {{3.2404542f, -1.5371385f, -0.4985314f},
                                    {-0.969266f, 1.8760108f, 0.041556f},
                                    {0.0556434f, -0.2040259f, 1.0572252f}};

// Share of the base density that is added to the dye densities: a profile at the printing stage
// counts 40 percent of it, any other stage counts it in full.
float base_weight(const Profile& p) {
  return p.info.stage == film_data::ProfileStage::Printing ? 0.4f : 1.0f;
}

// Piecewise linear lookup in one column, with xs in ascending order. Outside the range the end
// value is held rather than extrapolated, and an empty table gives NaN. With xs {-1, 0, 1} and q =
// 0.5, the search ends at lo = 1 and the result is the mean of rows 1 and 2.
float interp_curve(const std::vector<float>& xs, const film_data::Array2& curves, std::size_t col, float q) {
  const std::size_t n = std::min(xs.size(), curves.rows);
  if (n == 0) return std::numeric_limits<float>::quiet_NaN();
  if (q <= xs[0]) return curves(0, col);
  if (q >= xs[n - 1]) return curves(n - 1, col);
  // Bisection keeps xs[lo] <= q < xs[hi], so lo + 1 is a valid row once the loop ends.
  std::size_t lo = 0, hi = n - 1;
  while (hi - lo > 1) {
    std::size_t mid = (lo + hi) / 2;
    if (xs[mid] > q)
      hi = mid;
    else
      lo = mid;
  }
  const float y0 = curves(lo, col), y1 = curves(lo + 1, col);
  return y0 + (q - xs[lo]) / (xs[lo + 1] - xs[lo]) * (y1 - y0);
}

// Light that a patch's film density lets through from the filtered enlarger light.
Spectrum transmitted_light(const std::array<float, 3>& rgb, const Profile& film, const Spectrum& filtered,
                           float stops) {
  auto e = film_exposure_of_rgb(rgb, film);
  std::array<float, 3> log_e;
  // Each stop doubles the exposure before the logarithm. The added 1e-10 keeps the logarithm
  // finite: a channel without exposure becomes -10 and so reads the low end of the curve, provided
  // the table starts above that.
  for (std::size_t k = 0; k < 3; ++k) log_e[k] = std::log10(std::max(e[k] * std::exp2(stops), 0.0f) + 1e-10f);
  const auto d = lookup_densities(log_e, film);
  const float w = base_weight(film);
  const auto& cd = film.data.channel_density;
  Spectrum t{};
  for (std::size_t l = 0; l < kN; ++l) {
    const float dens = d[0] * cd(l, 0) + d[1] * cd(l, 1) + d[2] * cd(l, 2) + w * film.data.base_density[l];
    // A density of 0.3 passes about half the light. Wavelengths where the profile has no number
    // count as opaque, because a single NaN would otherwise spoil every sum over the spectrum.
    float tr = std::isnan(dens) ? 0.0f : std::pow(10.0f, -dens);
    float v = tr * filtered[l];
    t[l] = std::isnan(v) ? 0.0f : v;
  }
  return t;
}

// Factor that brings the mid-gray patch to an exposure of 1 in the paper's second channel, so the
// other two channels are measured relative to it. When no light reaches that channel the factor
// falls back to 1 instead of dividing by zero.
float midgray_print_normalization(const Profile& film, const Spectrum& filtered, const SpectralTable& sens,
                                  float stops) {
  const Spectrum t = transmitted_light({kMidGray, kMidGray, kMidGray}, film, filtered, stops);
  float sum = 0;
  for (std::size_t l = 0; l < kN; ++l) sum += t[l] * sens[l][1];
  return sum > 0 ? 1.0f / sum : 1.0f;
}

// Linear value to the sRGB transfer curve, limited to 0..1; linear 0.5 becomes about 0.735.
// Clamping negatives first keeps out-of-gamut colours away from the fractional power.
float encode_srgb(float c) {
  c = std::max(c, 0.0f);
  c = c <= 0.0031308f ? 12.92f * c : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
  return std::min(c, 1.0f);
}

}  // namespace

// Each filter value is a density in hundredths that blends between no filter and the filter's own
// transmittance. At 0 the factor is 1 and light passes unchanged; at 100, a wavelength the filter
// blocks fully still passes 10 percent. The three filters multiply, so their order does not
// matter.
Spectrum apply_dichroic_filters(const Spectrum& light, const SpectralTable& filters,
                                const std::array<float, 3>& values) {
  Spectrum out;
  for (std::size_t l = 0; l < kN; ++l) {
    float v = light[l];
    for (std::size_t k = 0; k < 3; ++k)
      v *= 1.0f - (1.0f - filters[l][k]) * (1.0f - std::pow(10.0f, -values[k] / 100.0f));
    out[l] = v;
  }
  return out;
}

// The patch is upsampled as sRGB under D55 with the film's sensitivities; a failed
// upsampling counts as no exposure.
std::array<float, 3> film_exposure_of_rgb(const std::array<float, 3>& rgb, const Profile& film) {
  // A one-pixel image lets a single patch go through the same upsampling routine that takes whole
  // frames.
  film_simulation::ImageFrame pixel(1, 1, 3);
  pixel.at(0, 0, 0) = rgb[0];
  pixel.at(0, 0, 1) = rgb[1];
  pixel.at(0, 0, 2) = rgb[2];
  spectral::UpsampleInputs inputs = spectral::upsample_inputs_for(film, "sRGB", true, false);
  inputs.reference_illuminant = "D55";
  auto e = spectral::spectral_upsample(pixel, inputs);
  if (!e) return {0, 0, 0};
  return {e->at(0, 0, 0), e->at(0, 0, 1), e->at(0, 0, 2)};
}

// Reads the three channel curves at their own log exposures. It serves film and paper alike, since
// both profiles keep exposure and density tables of the same form.
std::array<float, 3> lookup_densities(const std::array<float, 3>& log_e, const Profile& p) {
  std::array<float, 3> d;
  for (std::size_t k = 0; k < 3; ++k)
    d[k] = interp_curve(p.data.log_exposure, p.data.density_curves, k, log_e[k]);
  return d;
}

// Gathers what a print simulation needs apart from the film, so one rig can be reused for many
// film variants. The values are in the order yellow, magenta, cyan, as the callers below pass
// them. A failed filter or illuminant lookup is returned as the error.
Result<PrintRig> build_print_rig(const Profile& film, const Profile& paper,
                                 const std::array<float, 3>& values) {
  (void)film;
  PrintRig rig;
  auto filters = film_simulation::dichroic_filters(false);
  if (!filters) return filters.error();
  for (std::size_t l = 0; l < kN; ++l) rig.filters[l] = (*filters)[l];
  rig.filter_values = values;
  auto enlarger = illuminant_spectrum("TH-KG3-L");
  if (!enlarger) return enlarger.error();
  rig.enlarger_light = *enlarger;
  auto viewing = illuminant_spectrum(paper.info.viewing_illuminant);
  if (!viewing) return viewing.error();
  rig.viewing_light = *viewing;
  for (std::size_t l = 0; l < kN; ++l)
    for (std::size_t k = 0; k < 3; ++k) {
      // Sensitivities are stored as base-10 logarithms. A missing one becomes zero, meaning the
      // paper does not respond at that wavelength.
      const float s = std::pow(10.0f, paper.data.log_sensitivity(l, k));
      rig.paper_sensitivity[l][k] = std::isnan(s) ? 0.0f : s;
    }
  rig.cmfs = cie_cmfs();
  // Luminance of the bare viewing light, later used as the divisor that puts a print with no
  // density at Y = 1.
  for (std::size_t l = 0; l < kN; ++l) rig.viewing_white += rig.cmfs[l][1] * rig.viewing_light[l];
  auto xy = illuminant_xy(paper.info.viewing_illuminant);
  if (!xy) return xy.error();
  // Adaptation is skipped when the viewing light's chromaticity lies within 0.001 of D65 on both
  // axes, the white that the sRGB matrix expects.
  rig.adapt = std::abs((*xy)[0] - 0.31271f) > 0.001f || std::abs((*xy)[1] - 0.32902f) > 0.001f;
  // Neutral exposure multiplier; the filter fit overwrites it with its own trial value.
  rig.print_exposure = 1;
  return rig;
}

// Prints one patch and returns the colour seen under the viewing light, either linear and
// unbounded or encoded to 0..1 when `encode` is set.
std::array<float, 3> simulate_gray_print(const std::array<float, 3>& rgb, const Profile& film,
                                         const Profile& paper, const PrintRig& rig, bool encode,
                                         float stops) {
  const Spectrum filtered = apply_dichroic_filters(rig.enlarger_light, rig.filters, rig.filter_values);
  const Spectrum t = transmitted_light(rgb, film, filtered, stops);
  // The normalization uses the same stops as the patch, so a mid-gray patch is re-exposed to match
  // at every stop. What then differs along the ramp is the colour balance between channels, not
  // the overall print brightness.
  const float norm = midgray_print_normalization(film, filtered, rig.paper_sensitivity, stops);
  std::array<float, 3> log_h;
  for (std::size_t k = 0; k < 3; ++k) {
    float sum = 0;
    for (std::size_t l = 0; l < kN; ++l) sum += t[l] * rig.paper_sensitivity[l][k];
    const float h = rig.print_exposure * norm * sum;
    // Zero exposure has no logarithm, so -10 stands in for it, matching the floor used on the film
    // side.
    log_h[k] = h > 0 ? std::log10(h) : -10.0f;
  }
  const auto p = lookup_densities(log_h, paper);
  const float w = base_weight(paper);
  const auto& cd = paper.data.channel_density;
  std::array<float, 3> xyz{};
  for (std::size_t l = 0; l < kN; ++l) {
    const float dens = p[0] * cd(l, 0) + p[1] * cd(l, 1) + p[2] * cd(l, 2) + w * paper.data.base_density[l];
    float r = std::pow(10.0f, -dens) * rig.viewing_light[l];
    if (std::isnan(r)) r = 0;
    for (std::size_t k = 0; k < 3; ++k) xyz[k] += r * rig.cmfs[l][k];
  }
  for (float& v : xyz) v /= rig.viewing_white;
  if (rig.adapt) {
    std::array<float, 3> a;
    for (std::size_t i = 0; i < 3; ++i)
      a[i] = kD50ToD65[i][0] * xyz[0] + kD50ToD65[i][1] * xyz[1] + kD50ToD65[i][2] * xyz[2];
    xyz = a;
  }
  std::array<float, 3> out;
  for (std::size_t i = 0; i < 3; ++i)
    out[i] = kXyzToSrgb[i][0] * xyz[0] + kXyzToSrgb[i][1] * xyz[1] + kXyzToSrgb[i][2] * xyz[2];
  if (encode)
    for (float& c : out) c = encode_srgb(c);
  return out;
}

// Multiplies each channel's densities by its scale, then slides the curve along the log exposure
// axis. A positive shift moves the curve towards higher exposure: with a shift of 0.1, the density
// at 0.5 is the one formerly at 0.4. Values slid in from beyond the table repeat its end density.
void apply_curve_correction(Profile& p, const std::array<float, 3>& scales,
                            const std::array<float, 3>& shifts) {
  auto& curves = p.data.density_curves;
  const auto& xs = p.data.log_exposure;
  for (std::size_t k = 0; k < 3 && k < curves.cols; ++k) {
    for (std::size_t i = 0; i < curves.rows; ++i) curves(i, k) *= scales[k];
    if (!(std::abs(shifts[k]) > 1e-8f)) continue;
    // The shift must read from a copy, since writing in place would let later rows interpolate
    // between rows already moved.
    const film_data::Array2 scaled = curves;
    for (std::size_t j = 0; j < curves.rows && j < xs.size(); ++j)
      curves(j, k) = interp_curve(xs, scaled, k, xs[j] - shifts[k]);
  }
}

namespace {

// Yellow and magenta filter values, held to 0..200 by the search, and a print exposure multiplier,
// held to 0..10.
struct FilterPoint {
  float y, m, pe;
};

// Signed channel errors, which the search needs for its derivatives, with their sum of squares as
// the cost to minimise.
struct FilterEval {
  std::array<float, 3> errors;
  float cost;
};

// Scores one filter setting by building a fresh rig and printing the mid-gray patch at normal
// exposure.
Result<FilterEval> filter_fit_residuals(const Profile& film, const Profile& paper, const FilterPoint& pt) {
  auto rig = build_print_rig(film, paper,
                             {std::clamp(pt.y, 0.0f, 200.0f), std::clamp(pt.m, 0.0f, 200.0f), kCyanFilter});
  if (!rig) return rig.error();
  rig->print_exposure = pt.pe;
  const auto out = simulate_gray_print({kMidGray, kMidGray, kMidGray}, film, paper, *rig, true, 0.0f);
  FilterEval e;
  e.cost = 0;
  for (std::size_t k = 0; k < 3; ++k) {
    e.errors[k] = out[k] - kMidGray;
    e.cost += e.errors[k] * e.errors[k];
  }
  return e;
}

FilterPoint clamp_point(FilterPoint p) {
  return {std::clamp(p.y, 0.0f, 200.0f), std::clamp(p.m, 0.0f, 200.0f), std::clamp(p.pe, 0.0f, 10.0f)};
}

// Repeatable pseudo-random number from 0 to 1, both ends included, so that repeated runs pick the
// same offsets. `half` selects bits 0 to 15 or 16 to 31 of one hash, giving two separate values
// per restart. The bytes are split by shifts to keep the hash independent of the machine's byte
// order.
float restart_unit(std::uint32_t restart, int half) {
  std::uint8_t bytes[4] = {static_cast<std::uint8_t>(restart), static_cast<std::uint8_t>(restart >> 8),
                           static_cast<std::uint8_t>(restart >> 16),
                           static_cast<std::uint8_t>(restart >> 24)};
  const std::uint64_t h = siphash13(bytes);
  return static_cast<float>((h >> (16 * half)) % 65536) / 65535.0f;
}

// One damped least-squares search from `start`; nothing when a rig fails.
Result<std::pair<FilterPoint, float>> filter_restart(const Profile& film, const Profile& paper,
                                                     FilterPoint cur) {
  auto ev = filter_fit_residuals(film, paper, cur);
  if (!ev) return ev.error();
  FilterEval e = *ev;
  float lambda = 1e-3f;
  const float steps[3] = {0.5f, 0.5f, 0.001f};
  // A NaN cost fails this test too, so the search ends at once and the caller's comparison
  // discards the result.
  for (int iter = 1; e.cost >= 1e-12f; ++iter) {
    float j[3][3] = {};
    for (std::size_t c = 0; c < 3; ++c) {
      float v[3] = {cur.y, cur.m, cur.pe};
      const float before = v[c];
      v[c] += steps[c];
      FilterPoint moved = clamp_point({v[0], v[1], v[2]});
      const float after = c == 0 ? moved.y : c == 1 ? moved.m : moved.pe;
      // The difference is divided by the step really taken after clamping. With yellow already at
      // 200 the step vanishes, the column stays zero and that parameter does not move in this
      // round.
      const float t = after - before;
      if (std::abs(t) < 1e-10f) continue;
      auto em = filter_fit_residuals(film, paper, moved);
      if (!em) return em.error();
      for (std::size_t i = 0; i < 3; ++i) j[i][c] = (em->errors[i] - e.errors[i]) / t;
    }
    float a[3][3] = {}, g[3] = {};
    for (std::size_t p = 0; p < 3; ++p) {
      for (std::size_t q = 0; q < 3; ++q)
        for (std::size_t i = 0; i < 3; ++i) a[p][q] += j[i][p] * j[i][q];
      for (std::size_t i = 0; i < 3; ++i) g[p] += j[i][p] * e.errors[i];
    }
    // Damping enlarges the diagonal in proportion: with lambda 0.001, an entry of 4 becomes 4.004.
    // A large lambda gives short, cautious steps, and the floor keeps a zero column from making
    // the matrix singular.
    for (std::size_t k = 0; k < 3; ++k) a[k][k] = std::max(a[k][k] * (1 + lambda), 1e-10f);
    auto det3 = [](const float m[3][3]) {
      return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
             m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
             m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    };
    const float det = det3(a);
    // Written as a negated comparison so that a NaN determinant also counts as unsolvable and only
    // raises the damping.
    if (!(std::abs(det) >= 1e-30f)) {
      lambda *= 10;
    } else {
      float x[3];
      // Cramer's rule: column c is replaced by the gradient vector and the determinants are
      // divided. The solution is subtracted below because it points towards growing error.
      for (std::size_t c = 0; c < 3; ++c) {
        float m[3][3];
        std::memcpy(m, a, sizeof m);
        for (std::size_t r = 0; r < 3; ++r) m[r][c] = g[r];
        x[c] = det3(m) / det;
      }
      const FilterPoint trial = clamp_point({cur.y - x[0], cur.m - x[1], cur.pe - x[2]});
      auto et = filter_fit_residuals(film, paper, trial);
      if (!et) return et.error();
      // A trial is kept only if it lowers the cost, after which damping is relaxed tenfold.
      // Otherwise the point stays and the damping grows, so the next attempt is shorter.
      if (et->cost < e.cost) {
        cur = trial;
        e = *et;
        lambda = std::max(lambda / 10, 1e-10f);
      } else {
        lambda = std::min(10 * lambda, 1e6f);
      }
    }
    // At most 50 rounds run. A cost under 1e-10 is accepted from round 7 on, while the loop
    // condition stops at any round once the cost is below 1e-12.
    if ((e.cost < 1e-10f && iter >= 7) || iter >= 50) break;
  }
  return std::pair{cur, e.cost};
}

// A coarse grid of 7 x 7 x 6 = 294 settings finds a starting region, and up to ten local searches
// refine it. Failed evaluations are passed over; if none succeeds, the initial guess is returned
// with the largest float as its cost.
std::pair<FilterPoint, float> fit_print_filters(const Profile& film, const Profile& paper, std::ostream& out,
                                                std::ostream& err) {
  FilterPoint best{100, 30, 1};
  float best_cost = std::numeric_limits<float>::max();
  for (float y : {15.f, 30.f, 52.f, 70.f, 100.f, 130.f, 160.f})
    for (float m : {15.f, 30.f, 40.f, 52.f, 70.f, 100.f, 130.f})
      for (float pe : {0.5f, 1.f, 1.5f, 2.f, 3.f, 4.f}) {
        auto e = filter_fit_residuals(film, paper, {y, m, pe});
        if (e && e->cost < best_cost) {
          best = {y, m, pe};
          best_cost = e->cost;
        }
      }
  fmt::print(out, "    Grid search best: Y={}, M={} CC, pe={}, cost={}\n", fixed(best.y, 1), fixed(best.m, 1),
             fixed(best.pe, 4), scientific(best_cost, 2));
  for (std::uint32_t restart = 0; restart < 10; ++restart) {
    FilterPoint start = best;
    if (restart > 0) {
      // Later restarts begin from half the best value so far plus up to 50: a best yellow of 100
      // gives starts between 50 and 100. Print exposure is kept, and the first restart begins at
      // the grid's best point itself.
      start.y = 0.5f * best.y + 50 * restart_unit(restart, 0);
      start.m = 0.5f * best.m + 50 * restart_unit(restart, 1);
    }
    auto r = filter_restart(film, paper, start);
    if (!r) {
      fmt::print(err, "    Restart {} failed: {}\n", restart, r.message());
      continue;
    }
    if (r->second < best_cost) {
      best = r->first;
      best_cost = r->second;
    }
    if (best_cost < 1e-8f) break;
  }
  return {best, best_cost};
}

// The five unknowns of the curve fit, indexed 0 to 2 for the scales, 3 for the first channel's
// shift and 4 for the third's. The middle channel's shift is pinned at zero, so the other two are
// measured against it.
struct RampParams {
  std::array<float, 3> scales{1, 1, 1};
  float shift_r = 0, shift_b = 0;

  float& at(std::size_t i) { return i < 3 ? scales[i] : i == 3 ? shift_r : shift_b; }
  std::array<float, 3> shifts() const { return {shift_r, 0, shift_b}; }
  void clamp() {
    for (float& s : scales) s = std::clamp(s, 0.5f, 2.0f);
    shift_r = std::clamp(shift_r, -1.0f, 1.0f);
    shift_b = std::clamp(shift_b, -1.0f, 1.0f);
  }
};

// Builds 30 residuals: three linear channels at each of nine exposures, then three penalties that
// pull the scales towards 1. With a trustability of 1, a scale of 1.1 adds a residual of 0.2, or
// 0.04 to the cost; a higher trustability therefore keeps the original contrast more firmly.
std::vector<float> ramp_errors(const Profile& film, const Profile& paper, const PrintRig& rig,
                               const RampParams& p, float trustability) {
  Profile corrected = film;
  apply_curve_correction(corrected, p.scales, p.shifts());
  std::vector<float> e;
  e.reserve(30);
  for (int s = -2; s <= 6; ++s) {
    const auto out = simulate_gray_print({kMidGray, kMidGray, kMidGray}, corrected, paper, rig, false,
                                         static_cast<float>(s));
    for (float v : out) e.push_back(v - kMidGray);
  }
  for (float s : p.scales) e.push_back(2 * trustability * (s - 1));
  return e;
}

// Gaussian elimination with row swaps, overwriting both a and b. It returns false, before writing
// x, when the largest remaining pivot is below 1e-20 or the pivot is NaN.
bool solve5(float a[5][5], float b[5], float x[5]) {
  for (int c = 0; c < 5; ++c) {
    int piv = c;
    for (int r = c + 1; r < 5; ++r)
      if (std::abs(a[r][c]) > std::abs(a[piv][c])) piv = r;
    if (!(std::abs(a[piv][c]) >= 1e-20f)) return false;
    if (piv != c) {
      for (int k = 0; k < 5; ++k) std::swap(a[c][k], a[piv][k]);
      std::swap(b[c], b[piv]);
    }
    for (int r = c + 1; r < 5; ++r) {
      const float f = a[r][c] / a[c][c];
      for (int k = c; k < 5; ++k) a[r][k] -= f * a[c][k];
      b[r] -= f * b[c];
    }
  }
  // Back substitution runs from the last unknown upwards, since each row depends on the ones
  // already solved below it.
  for (int i = 4; i >= 0; --i) {
    float s = b[i];
    for (int k = i + 1; k < 5; ++k) s -= a[i][k] * x[k];
    x[i] = s / a[i][i];
  }
  return true;
}

// Gauss-Newton iteration from the identity correction, for at most 50 rounds. Steps are taken
// without checking that the cost fell; the fixed damping and the clamp are what restrain them.
RampParams fit_gray_ramp(const Profile& film, const Profile& paper, const PrintRig& rig, float trust,
                         std::ostream& out) {
  RampParams p;
  for (int i = 0; i < 50; ++i) {
    const auto e = ramp_errors(film, paper, rig, p, trust);
    float cost = 0;
    for (float v : e) cost += v * v;
    if (i == 49 || i % 10 == 0)
      fmt::print(out, "    Iter {}: cost={}, scale=[{}, {}, {}], shift=[{}, 0, {}]\n", i, fixed(cost, 6),
                 fixed(p.scales[0], 4), fixed(p.scales[1], 4), fixed(p.scales[2], 4), fixed(p.shift_r, 4),
                 fixed(p.shift_b, 4));
    if (cost < 1e-8f) break;
    std::vector<std::vector<float>> jac(5);
    for (std::size_t k = 0; k < 5; ++k) {
      RampParams moved = p;
      // The probe is deliberately usable at a bound: it is not clamped, so a scale sitting at 2.0
      // is still measured at 2.0001 and keeps a derivative.
      moved.at(k) += 1e-4f;
      const auto em = ramp_errors(film, paper, rig, moved, trust);
      jac[k].resize(e.size());
      for (std::size_t r = 0; r < e.size(); ++r) jac[k][r] = (em[r] - e[r]) / 1e-4f;
    }
    float a[5][5] = {}, g[5] = {}, x[5] = {};
    for (std::size_t j = 0; j < 5; ++j) {
      for (std::size_t k = 0; k < 5; ++k)
        for (std::size_t r = 0; r < e.size(); ++r) a[j][k] += jac[j][r] * jac[k][r];
      for (std::size_t r = 0; r < e.size(); ++r) g[j] += jac[j][r] * e[r];
      // A small constant on the diagonal keeps the system solvable when a parameter hardly affects
      // the residuals.
      a[j][j] += 1e-4f;
    }
    if (!solve5(a, g, x)) continue;
    for (std::size_t k = 0; k < 5; ++k) p.at(k) -= x[k];
    // Limits are applied after the whole step, so every round starts with scales in 0.5..2 and
    // shifts within one log exposure unit.
    p.clamp();
  }
  return p;
}

}  // namespace

// Filters have to be fitted before the curves, because the ramp residuals depend on the rig's
// filtering. Progress goes to `out` and failed restarts to `err`; an error is returned only if the
// final rig cannot be built.
Result<Profile> gray_ramp_correction(const Profile& film, const Profile& paper, float trustability,
                                     std::ostream& out, std::ostream& err) {
  fmt::print(out, "  Fitting print filters...\n");
  const auto [best, cost] = fit_print_filters(film, paper, out, err);
  fmt::print(out, "    Fitted filters: Y={}, M={}, C={} CC, print_exp={} (cost={})\n", fixed(best.y, 1),
             fixed(best.m, 1), fixed(kCyanFilter, 1), fixed(best.pe, 4), scientific(cost, 2));
  auto rig = build_print_rig(
      film, paper, {std::clamp(best.y, 0.0f, 200.0f), std::clamp(best.m, 0.0f, 200.0f), kCyanFilter});
  if (!rig) return rig.error();
  fmt::print(out, "  Fitting gray ramp corrections (trustability={})...\n", trustability);
  const RampParams p = fit_gray_ramp(film, paper, *rig, trustability, out);
  fmt::print(out, "    Final: scale=[{}, {}, {}], shift=[{}, 0, {}]\n", fixed(p.scales[0], 4),
             fixed(p.scales[1], 4), fixed(p.scales[2], 4), fixed(p.shift_r, 4), fixed(p.shift_b, 4));
  // The fitted parameters are relative to the original film, so they are applied once to a fresh
  // copy, just as each trial was.
  Profile corrected = film;
  apply_curve_correction(corrected, p.scales, p.shifts());
  fmt::print(out, "  Gray ramp correction complete\n");
  return corrected;
}

// Loads the paper profile by its id and hands over to the overload above; a load failure is
// returned before any fitting starts.
Result<Profile> gray_ramp_correction(const Profile& film, const std::string& paper_id, float trustability,
                                     std::ostream& out, std::ostream& err) {
  fmt::print(out, "  Correcting negative curves with gray ramp (paper={})...\n", paper_id);
  auto paper = film_data::load_profile(paper_id);
  if (!paper) return paper.error();
  return gray_ramp_correction(film, *paper, trustability, out, err);
}

}  // namespace tintaver::profile_generator
