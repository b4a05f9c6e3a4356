/*
 * Builds the table of filter transmissions that the enlarger multiplies into its light, one row
 * per grid wavelength. The measured route fetches one embedded CSV per filter, checks its
 * encoding, parses it and interpolates it to the grid; the analytic route computes smooth edges
 * and cannot fail. dichroic_filters joins the three curves into columns, and the first filter that
 * fails ends the whole set with its error.
 */
#include "film_simulation/enlarger_filters.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "util/embedded_assets.hpp"
#include "util/json.hpp"
#include "util/text.hpp"
#include "util/utf8.hpp"

namespace tintaver::film_simulation {
namespace {

// from_chars accepts no leading plus, so one is removed, but only before something that is not
// another sign: "+5" parses, while "+-5" and "++5" are refused. The whole trimmed field must be
// consumed, so "5nm" is refused too.
std::optional<float> parse_f32(std::string_view field) {
  std::string_view s = trim(field);
  if (s.size() > 1 && s.front() == '+' && s[1] != '-' && s[1] != '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  float v = 0.0f;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

float grid_wavelength(std::size_t i) {
  return static_cast<float>(i) * kFilterWavelengthStep + kFilterFirstWavelength;
}

// 0.5 erf((w - c) / s) + 0.5: the quotient in f32, the error function in f64.
float edge(float w, float centre, float width) {
  const float x = (w - centre) / width;
  const auto e = static_cast<float>(std::erf(static_cast<double>(x)));
  return 0.5f * e + 0.5f;
}

}  // namespace

Result<FilterCurve> resample_filter_readings(std::string_view text) {
  std::vector<std::pair<float, float>> readings;
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t eol = text.find('\n', from);
    if (eol == std::string_view::npos) eol = text.size();
    std::string_view line = text.substr(from, eol - from);
    from = eol + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::size_t comma = line.find(',');
    // Lines without exactly one comma are skipped, blank ones among them. A line with one comma
    // must hold two numbers, so a heading of that form is an error.
    if (comma == std::string_view::npos || line.find(',', comma + 1) != std::string_view::npos) continue;
    const std::string_view wavelength = line.substr(0, comma);
    const std::string_view transmission = line.substr(comma + 1);
    auto w = parse_f32(wavelength);
    if (!w) return error("Failed to parse wavelength: {}", wavelength);
    auto t = parse_f32(transmission);
    if (!t) return error("Failed to parse transmission: {}", transmission);
    // Percent becomes a fraction: 85 is stored as 0.85.
    readings.emplace_back(*w, *t / 100.0f);
  }
  if (readings.empty()) return error("No data found in filter CSV");

  FilterCurve curve{};
  for (std::size_t i = 0; i < kFilterSamples; ++i) {
    if (readings.size() == 1) {
      curve[i] = readings.front().second;
      continue;
    }
    const float w = grid_wavelength(i);
    bool bracketed = false;
    // The readings are not sorted here, so they must come in ascending wavelength. The first pair
    // around w decides: with 0.2 at 500 nm and 0.6 at 510 nm, 505 nm gets 0.2 + 0.5 x 0.4 = 0.4.
    for (std::size_t k = 0; k + 1 < readings.size(); ++k) {
      const auto [x0, t0] = readings[k];
      const auto [x1, t1] = readings[k + 1];
      if (x0 <= w && w <= x1) {
        curve[i] = t0 + ((w - x0) / (x1 - x0)) * (t1 - t0);
        bracketed = true;
        break;
      }
    }
    // Beyond the readings the nearest end value holds: if they run from 400 to 700 nm, 380 nm
    // takes the first and 780 nm the last.
    if (!bracketed) curve[i] = w < readings.front().first ? readings.front().second : readings.back().second;
  }
  return curve;
}

Result<FilterCurve> read_filter_csv(std::string_view letter) {
  std::string name = fmt::format("durst_digital_light/filter_{}.csv", letter);
  std::replace(name.begin(), name.end(), '\\', '/');
  auto text = assets::text(kFilterGroup, name);
  if (!text) return error("dichroic filter {} is not embedded", letter);
  if (auto fault = utf8_error(*text)) return error("dichroic filter {} is not UTF-8: {}", letter, *fault);
  return resample_filter_readings(*text);
}

DichroicFilterSet analytic_dichroic_filters() {
  DichroicFilterSet set{};
  for (std::size_t i = 0; i < kFilterSamples; ++i) {
    const float w = grid_wavelength(i);
    // An edge passes half at its centre and about 0.92 one width above it, here at 528 nm.
    set[i][0] = edge(w, 516.0f, 12.0f);
    // Two edges form the magenta stop band. They may be joined at 550 nm because both are
    // practically zero there, more than six widths from either centre, so the curve has no visible
    // step.
    set[i][1] = w <= 550.0f ? 1.0f - edge(w, 500.0f, 8.0f) : edge(w, 610.0f, 8.0f);
    set[i][2] = 1.0f - edge(w, 607.0f, 8.0f);
  }
  return set;
}

Result<DichroicFilterSet> dichroic_filters(bool analytic) {
  if (analytic) return analytic_dichroic_filters();
  DichroicFilterSet set{};
  // This order fixes the columns and must match the order of the filtration values in
  // apply_dichroic_filters.
  const std::string_view letters[] = {"y", "m", "c"};
  for (std::size_t c = 0; c < 3; ++c) {
    auto curve = read_filter_csv(letters[c]);
    if (!curve) return curve.error();
    for (std::size_t i = 0; i < kFilterSamples; ++i) set[i][c] = (*curve)[i];
  }
  return set;
}

// Names are matched exactly, including case. The value can go straight to dichroic_filters once
// the error has been ruled out.
Result<bool> dichroic_set_is_analytic(std::string_view name) {
  if (name == "durst" || name == "durst_digital_light") return false;
  if (name == "analytic" || name == "custom") return true;
  return error("unknown dichroic set '{}' -- expected 'durst' or 'analytic'", name);
}

}  // namespace tintaver::film_simulation
