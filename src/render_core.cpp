/*
 * Holds small calculations on illuminants, film and paper: names for colour temperatures,
 * nine-number records chosen by film, a 3x3 matrix built from nine such values, and a print
 * exposure factor read off a paper's curves. They depend on their arguments alone, except
 * scene_illuminant_name, which keeps a process-wide memory behind a mutex.
 */
#include "render_core.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <tuple>

#include "film_simulation/density.hpp"
#include "spectral/illuminants.hpp"
#include "util/float_cast.hpp"

namespace tintaver::render_core {

std::string illuminant_name_for_temperature(float kelvin) {
  const float clamped = std::fmin(std::fmax(kelvin, 1800.0f), 12000.0f);  // NaN takes the lower bound
  // 5510 K gives 220.4 steps of 25, rounded to 220, hence 5500 and "D55"; 3210 K becomes 3200 and
  // "BB3200".
  const auto k = saturating_cast<std::uint32_t>(std::round(clamped / 25.0f) * 25.0f);
  switch (k) {
    case 5000: return "D50";
    case 5500: return "D55";
    case 6500: return "D65";
    case 7500: return "D75";
    default: return k < 4000 ? fmt::format("BB{}", k) : fmt::format("D{}", k);
  }
}

std::string scene_illuminant_name(bool interacting, float kelvin, std::string_view film_stock,
                                  std::string_view paper_stock, std::string_view enlarger_illuminant) {
  using Key = std::tuple<std::string, std::string, std::string>;
  static std::mutex lock;
  static std::map<Key, std::string> memory;
  std::string name = illuminant_name_for_temperature(kelvin);
  Key key{std::string(film_stock), std::string(paper_stock), std::string(enlarger_illuminant)};
  std::lock_guard guard(lock);
  // A drag with no name remembered for this key falls through and stores its own, which then holds
  // for the rest of the drag.
  if (interacting) {
    if (auto it = memory.find(key); it != memory.end()) return it->second;
  }
  memory[std::move(key)] = name;
  return name;
}

std::string illuminant_name_or_d50(std::string_view name) {
  return spectral::parse_illuminant(name) ? std::string(name) : std::string("D50");
}

// The order of the tests matters: a named stock wins over its type, and a positive film over its
// use. What none of them catches gets the last record.
std::array<float, 9> film_reference_record(const film_data::Profile& film) {
  const std::string& stock = film.info.stock;
  if (stock == "fujifilm_provia_100f") return {0.1448f, 0.2003f, 0.0516f, 0.125f, 0.0518f, 0.3089f, 0.2786f, 0.1257f, 0.348f};
  if (stock == "fujifilm_velvia_100") return {0.0707f, 0.2367f, 0.0119f, 0.038f, 0.0111f, 0.1413f, 0.2398f, 0.0662f, 0.144f};
  if (stock == "kodak_kodachrome_64") return {0.1699f, 0.2188f, 0.0625f, 0.0692f, 0.1153f, 0.2359f, 0.2942f, 0.0841f, 0.2492f};
  if (film.info.type == film_data::ProfileType::Positive)
    return {0.1449f, 0.156f, 0.0496f, 0.0874f, 0.0571f, 0.2462f, 0.2291f, 0.1029f, 0.2651f};
  if (film.info.use == film_data::ProfileUse::Cine) {
    const std::string& ref = film.info.reference_illuminant;
    // An empty name counts as not tungsten. The cast is needed because toupper is undefined for
    // negative char values.
    const bool tungsten = !ref.empty() && std::toupper(static_cast<unsigned char>(ref[0])) == 'T';
    if (tungsten) return {0.4313f, 0.3157f, 0.3145f, 0.389f, 0.2423f, 0.2506f, 0.4601f, 0.4433f, 0.4414f};
    return {0.4263f, 0.2781f, 0.2051f, 0.5015f, 0.295f, 0.2449f, 0.5456f, 0.5434f, 0.3766f};
  }
  return {0.4032f, 0.2488f, 0.2227f, 0.434f, 0.1829f, 0.1799f, 0.5159f, 0.5934f, 0.2829f};
}

// The last three values go on the diagonal, scaled by same; the first six fill the other places
// row by row, scaled by inter. With inter 0 only the diagonal remains.
std::array<float, 9> scaled_matrix3(const std::array<float, 9>& v, float same, float inter) {
  return {v[6] * same,  v[0] * inter, v[1] * inter,  //
          v[2] * inter, v[7] * same,  v[3] * inter,  //
          v[4] * inter, v[5] * inter, v[8] * same};
}

namespace {

// NaN entries are left out of both sum and count; an empty or all-NaN span gives 0.
float mean_finite(std::span<const float> values) {
  double sum = 0;
  std::size_t n = 0;
  for (float v : values)
    if (!std::isnan(v)) {
      sum += v;
      ++n;
    }
  return n == 0 ? 0.0f : static_cast<float>(sum / static_cast<double>(n));
}

}  // namespace

// Averages the paper's channels into one neutral curve, reads it backwards from density to log
// exposure, and returns the exposure ratio between two densities. It needs (0.184 - b) / a above
// zero for the logarithm. With a = 1 and b = 0 both densities agree and the factor is about 1.
float print_exposure_correction(const film_data::Profile& paper, float a, float b) {
  const auto& curves = paper.data.density_curves;
  std::vector<float> neutral(curves.rows);
  for (std::size_t r = 0; r < curves.rows; ++r)
    neutral[r] = mean_finite(std::span<const float>(curves.values.data() + r * curves.cols, curves.cols));
  const float base = mean_finite(paper.data.base_density);
  const float dm = 0.7351822f - base;  // -log10(0.184): the density of mid grey
  // With a = 2 and b = 0 the value is 0.092, a density of 1.036 before the base is taken off.
  const float dc = -std::log10((0.184f - b) / a) - base;
  const auto log_e = [&](float d) {
    return film_simulation::interp_curve(neutral, paper.data.log_exposure, d);
  };
  return std::pow(10.0f, log_e(dc) - log_e(dm));
}

}  // namespace tintaver::render_core
