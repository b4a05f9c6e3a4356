/*
 * Turns a stock's measured curve files into matrices on the fixed wavelength and log-exposure
 * grids. Text is read within a size bound, split into records, parsed strictly into number pairs
 * and then interpolated: Akima for the stock's own curves, which normally leaves NaN beyond the
 * measured range, and linear for densitometer responsivities, which holds the end values. The
 * first failure ends a load and is handed up as an error message. Nothing is kept between calls,
 * so each load reads its files again.
 */
#include "profile_generator/csv_loader.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <numeric>
#include <sstream>

#include "util/regular_file.hpp"
#include "util/text.hpp"

namespace tintaver::profile_generator {

namespace fs = std::filesystem;

std::vector<double> wavelength_grid() {
  std::vector<double> w(kWavelengthCount);
  // Index 80 gives 380 + 400 = 780 nm, so the 5 nm step and the count have to change together.
  for (std::size_t i = 0; i < w.size(); ++i) w[i] = 380.0 + 5.0 * static_cast<double>(i);
  return w;
}

std::vector<double> log_exposure_grid() {
  std::vector<double> x(kExposureCount);
  // 256 points span 255 steps of about 0.0275. Multiplying before dividing makes the last point
  // exact: 255 * 7 / 255 = 7, which lands on 4.
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = -3.0 + static_cast<double>(i) * 7.0 / 255.0;
  return x;
}

namespace {

// A curve file holds some hundred points in a few kilobytes; a larger one than this
// is no curve file.
constexpr std::uint64_t kMaxCurveFileBytes = std::uint64_t{16} << 20;

// Read as a bounded regular file: a pipe or a device in its place fails at once.
Result<std::string> read_file_text(const fs::path& path) {
  auto text = read_regular_text(path, kMaxCurveFileBytes);
  if (!text) return error("Failed to read {}: {}", path.string(), text.message());
  return text;
}

bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    // The top bits of the lead byte give the length: 0xC3 >> 5 is 0x6, so that character takes two
    // bytes. A stray continuation byte such as 0x80 fits no pattern, gets length 0 and is refused.
    // The size test that follows keeps a character cut off at the end from being read past it.
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + len > s.size()) return false;
    for (std::size_t k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 0x2) return false;
    i += len;
  }
  return true;
}

// Splits CSV text into records of fields: commas separate, double quotes quote
// (a doubled quote is one), LF, CR or CRLF end a record, empty lines are skipped.
std::vector<std::vector<std::string>> csv_records(std::string_view text) {
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> fields;
  std::string field;
  // `any` notes that a quote or comma was seen, so a line holding only "" still counts as a record
  // with one empty field, while a blank line leaves all three states empty and is dropped.
  bool quoted = false, any = false;
  auto end_record = [&] {
    if (any || !field.empty() || !fields.empty()) {
      fields.push_back(field);
      records.push_back(fields);
    }
    fields.clear();
    field.clear();
    any = false;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // Inside quotes, commas and line breaks are plain text; only a quote character can change the
    // state.
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"') {
      quoted = true;
      any = true;
    } else if (c == ',') {
      fields.push_back(field);
      field.clear();
      any = true;
    } else if (c == '\n' || c == '\r') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      end_record();
    } else {
      field += c;
    }
  }
  // Flushes a last line that has no line break. After a final line break the state is already
  // empty, so this adds nothing.
  end_record();
  return records;
}

// A decimal float with optional sign, fraction and exponent, or inf/infinity/nan.
Result<double> parse_float(std::string_view field) {
  std::string_view s = trim(field);
  if (s.empty()) return error("cannot parse float from empty string");
  std::string_view body = s;
  bool negative = false;
  if (body.front() == '+' || body.front() == '-') {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  std::string lower(body);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  if (lower == "inf" || lower == "infinity")
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  if (lower == "nan") return std::numeric_limits<double>::quiet_NaN();
  // The number's form is checked by hand before strtod sees it, since strtod alone would also take
  // hexadecimal floats and stop quietly at trailing text.
  std::size_t i = 0, digits = 0;
  while (i < body.size() && std::isdigit(static_cast<unsigned char>(body[i]))) ++i, ++digits;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && std::isdigit(static_cast<unsigned char>(body[i]))) ++i, ++digits;
  }
  // "5." and ".5" both have a digit and pass; a lone "." or "+" does not.
  if (digits == 0) return error("invalid float literal");
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < body.size() && std::isdigit(static_cast<unsigned char>(body[i]))) ++i, ++exp_digits;
    if (exp_digits == 0) return error("invalid float literal");
  }
  if (i != body.size()) return error("invalid float literal");
  std::string copy(s);
  // strtod needs a terminated string, which a view does not promise, hence the copy. A value too
  // large for a double, such as 1e999, comes back as infinity and not as an error.
  return std::strtod(copy.c_str(), nullptr);
}

// The bisection of both interpolations: the interval [lo, lo + 1] holding q.
std::size_t bracket(const std::vector<double>& xs, double q) {
  // Needs a non-empty ascending xs. The loop keeps xs[lo] <= q < xs[hi] for a q inside the range;
  // for {0, 10, 20, 30} and q = 12 it tests 10, then 20, and returns 1. The last index is never
  // tested, so with two or more points lo + 1 is a valid index even when q equals the last x.
  std::size_t lo = 0, hi = xs.size() - 1;
  while (hi - lo > 1) {
    std::size_t mid = (lo + hi) / 2;
    if (xs[mid] > q)
      hi = mid;
    else
      lo = mid;
  }
  return lo;
}

}  // namespace

// There is no allowance for a header row: each record must start with two numbers. Infinite and
// NaN values are accepted here, so callers that can't use them have to check for themselves.
Result<XyPoints> read_xy_csv(const fs::path& path) {
  auto text = read_file_text(path);
  if (!text) return text.error();
  const std::string p = path.string();
  std::vector<std::string_view> lines;
  auto records = csv_records(*text);
  XyPoints pts;
  std::size_t width = 0;
  std::size_t n = 0;
  for (const auto& rec : records) {
    // Counts records, not lines of the file: blank lines are skipped and a quoted field may span
    // several lines, so the number in a message can differ from the line number in an editor.
    ++n;
    // The first record fixes the width for the whole file. Columns after the second are allowed if
    // all the records have them, but their values are not used.
    if (n == 1) width = rec.size();
    bool utf8 = std::all_of(rec.begin(), rec.end(), [](const std::string& f) { return valid_utf8(f); });
    if (!utf8) return error("{}:{}: invalid UTF-8 in CSV record", p, n);
    if (rec.size() != width)
      return error("{}:{}: found record with {} fields, but the previous record has {} fields", p, n,
                   rec.size(), width);
    if (rec.size() < 2) return error("{}:{}: expected 2 columns, got {}", p, n, rec.size());
    auto x = parse_float(rec[0]);
    if (!x) return error("{}:{}: invalid x value: {}", p, n, x.message());
    auto y = parse_float(rec[1]);
    if (!y) return error("{}:{}: invalid y value: {}", p, n, y.message());
    pts.xs.push_back(*x);
    pts.ys.push_back(*y);
  }
  if (pts.xs.empty()) return error("{}: empty CSV file", p);
  return pts;
}

double interp_linear(const std::vector<double>& xs, const std::vector<double>& ys, double q) {
  if (xs.empty()) return kNaN;
  if (q <= xs.front()) return ys.front();
  if (q >= xs.back()) return ys.back();
  // NaN fails both comparisons above and has to be stopped before the bisection. Past this point q
  // lies strictly between the end values, so there are at least two points.
  if (std::isnan(q)) return kNaN;
  std::size_t lo = bracket(xs, q);
  // For points (400, 0.2) and (410, 0.6), q = 405 gives 0.2 + 0.5 * 0.4 = 0.4.
  return ys[lo] + (q - xs[lo]) / (xs[lo + 1] - xs[lo]) * (ys[lo + 1] - ys[lo]);
}

std::vector<double> interp_linear(const std::vector<double>& xs, const std::vector<double>& ys,
                                  const std::vector<double>& queries) {
  std::vector<double> out(queries.size());
  for (std::size_t i = 0; i < queries.size(); ++i) out[i] = interp_linear(xs, ys, queries[i]);
  return out;
}

std::vector<double> akima_interpolate(const std::vector<double>& xs_in, const std::vector<double>& ys_in,
                                      const std::vector<double>& queries) {
  // The end slopes below need two real slopes, so three points. With fewer, the linear fallback
  // holds the end values outside the range where the spline would give NaN.
  if (xs_in.size() <= 2) return interp_linear(xs_in, ys_in, queries);
  std::vector<std::size_t> order(xs_in.size());
  std::iota(order.begin(), order.end(), 0);
  // Sorting indices keeps each y with its x. The sort is stable so that, of points sharing an x,
  // the one that came first in the input is kept below. A NaN in xs_in would break the ordering.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return xs_in[a] < xs_in[b]; });
  std::vector<double> x, y;
  for (std::size_t i : order) {
    // Two points with the same x would divide by zero in the slopes.
    if (!x.empty() && xs_in[i] == x.back()) continue;
    x.push_back(xs_in[i]);
    y.push_back(ys_in[i]);
  }
  if (x.size() <= 2) return interp_linear(x, y, queries);
  const std::size_t n = x.size();
  // Slopes m[-2..n] stored with an offset of 2.
  std::vector<double> m(n + 3);
  for (std::size_t i = 0; i + 1 < n; ++i) m[i + 2] = (y[i + 1] - y[i]) / (x[i + 1] - x[i]);
  // Each point's tangent needs two slopes on either side, so two more are made at both ends by
  // carrying on the last change of slope. With first slopes 1 and 2, m[1] is 0 and m[0] is -1.
  m[0] = 3 * m[2] - 2 * m[3];
  m[1] = 2 * m[2] - m[3];
  m[n + 1] = 2 * m[n] - m[n - 1];
  m[n + 2] = 3 * m[n] - 2 * m[n - 1];
  std::vector<double> t(n);
  for (std::size_t i = 0; i < n; ++i) {
    double w1 = std::abs(m[i + 3] - m[i + 2]);
    double w2 = std::abs(m[i + 1] - m[i]);
    // A weighted mean of the slopes left and right of the point, each weighted by how much the
    // slope changes on the other side. For slopes 0, 0, 1, 2 the weights are 1 and 0 and the
    // tangent is 0, so a flat run stays flat up to a bend. When neither side changes, the plain
    // mean avoids 0 / 0.
    t[i] = w1 + w2 > 0 ? (w1 * m[i + 1] + w2 * m[i + 2]) / (w1 + w2) : (m[i + 1] + m[i + 2]) / 2;
  }
  std::vector<double> out(queries.size());
  for (std::size_t k = 0; k < queries.size(); ++k) {
    double q = queries[k];
    if (std::isnan(q) || q < x.front() || q > x.back()) {
      out[k] = kNaN;
      continue;
    }
    std::size_t lo = bracket(x, q);
    if (lo + 1 >= n) lo = n - 2;
    double h = x[lo + 1] - x[lo];
    double s = (q - x[lo]) / h;
    // Cubic Hermite form: s = 0 gives y[lo] and s = 1 gives y[lo + 1]. The tangents are per unit
    // of x, so they are scaled by h to match s.
    out[k] = y[lo] * (1 - s) * (1 - s) * (1 + 2 * s) + h * t[lo] * s * (1 - s) * (1 - s) +
             y[lo + 1] * s * s * (3 - 2 * s) + h * t[lo + 1] * s * s * (s - 1);
  }
  return out;
}

fs::path donor_dir(const fs::path& source, const std::string& type, const std::string& name) {
  if (type == "negative") return source / "film" / "negative" / name;
  if (type == "positive") return source / "film" / "positive" / name;
  if (type == "paper") return source / "paper" / name;
  return source / name;
}

namespace {

// A donor or the stock's own folder name, refusing names that would leave the type folder.
Result<fs::path> curve_folder(const fs::path& source, const std::string& type, const std::string& stock,
                              const std::optional<std::string>& donor) {
  if (!donor) return donor_dir(source, type, stock);
  const std::string& d = *donor;
  if (d.empty() || d == "." || d == ".." || d.find('/') != std::string::npos ||
      d.find('\\') != std::string::npos || d.find('\0') != std::string::npos)
    return error("donor stock name '{}' must be a plain folder name", d);
  return donor_dir(source, type, d);
}

// Reads one curve file and interpolates its points at the queries.
Result<std::vector<double>> akima_curve(const fs::path& file, const std::vector<double>& queries) {
  auto pts = read_xy_csv(file);
  if (!pts) return pts.error();
  // Checked before interpolation because NaN has no place in the sort. Each record made one point,
  // so i + 1 is the record number that read_xy_csv would report.
  for (std::size_t i = 0; i < pts->xs.size(); ++i)
    if (std::isnan(pts->xs[i])) return error("{}:{}: x value is NaN", file.string(), i + 1);
  if (pts->xs.size() < 2) return error("{}: a curve needs at least 2 points", file.string());
  return akima_interpolate(pts->xs, pts->ys, queries);
}

}  // namespace

Result<StockProfileData> load_stock_curves(const fs::path& source, const std::string& stock,
                                           const StockManifest& manifest) {
  const std::string& type = manifest.type;
  StockProfileData d;
  d.wavelengths = wavelength_grid();
  d.log_exposure = log_exposure_grid();
  d.log_sensitivity = Matrix(kWavelengthCount, 3);
  d.density_curves = Matrix(kExposureCount, 3, kNaN);
  // Columns 0 to 2 hold the c, m and y dyes, 3 the min and 4 the mid density. The last two stay 0
  // for types other than negative.
  d.dye_density = Matrix(kWavelengthCount, 5, 0.0);

  auto sens_dir = curve_folder(source, type, stock, manifest.log_sensitivity_donor);
  if (!sens_dir) return sens_dir.error();
  for (std::size_t c = 0; c < 3; ++c) {
    auto v = akima_curve(*sens_dir / fmt::format("log_sensitivity_{}.csv", "rgb"[c]), d.wavelengths);
    if (!v) return v.error();
    d.log_sensitivity.set_column(c, *v);
  }

  auto curve_dir = curve_folder(source, type, stock, manifest.density_curves_donor);
  if (!curve_dir) return curve_dir.error();
  auto green = read_xy_csv(*curve_dir / "density_curve_g.csv");
  if (!green) return green.error();
  auto [lo, hi] = std::minmax_element(green->xs.begin(), green->xs.end());
  // The middle of the green curve's exposure range becomes 0 on the model grid. If green runs from
  // -1 to 3, the centre is 1 and the grid -3..4 is looked up at -2..5. All three channels use this
  // one centre, which keeps their offsets from each other.
  const double centre = (*lo + *hi) / 2;
  std::vector<double> shifted(d.log_exposure);
  for (double& x : shifted) x += centre;
  for (std::size_t c = 0; c < 3; ++c) {
    auto v = akima_curve(*curve_dir / fmt::format("density_curve_{}.csv", "rgb"[c]), shifted);
    if (!v) return v.error();
    d.density_curves.set_column(c, *v);
  }

  auto dye_dir = curve_folder(source, type, stock, manifest.dye_density_cmy_donor);
  if (!dye_dir) return dye_dir.error();
  for (std::size_t c = 0; c < 3; ++c) {
    auto v = akima_curve(*dye_dir / fmt::format("dye_density_{}.csv", "cmy"[c]), d.wavelengths);
    if (!v) return v.error();
    d.dye_density.set_column(c, *v);
  }

  if (type == "negative") {
    auto mm_dir = curve_folder(source, "negative", stock, manifest.dye_density_min_mid_donor);
    if (!mm_dir) return mm_dir.error();
    const char* names[] = {"min", "mid"};
    for (std::size_t k = 0; k < 2; ++k) {
      auto v = akima_curve(*mm_dir / fmt::format("dye_density_{}.csv", names[k]), d.wavelengths);
      if (!v) return v.error();
      d.dye_density.set_column(3 + k, *v);
    }
  }
  return d;
}

Result<Matrix> load_densitometer(const fs::path& source, const std::string& name) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
      name.find('\\') != std::string::npos)
    return error("densitometer name '{}' must be a plain folder name", name);
  const fs::path folder = source / "densitometer" / name;
  const auto grid = wavelength_grid();
  Matrix r(kWavelengthCount, 3);
  for (std::size_t c = 0; c < 3; ++c) {
    auto pts = read_xy_csv(folder / fmt::format("responsivity_{}.csv", "rgb"[c]));
    if (!pts) return pts.error();
    for (std::size_t i = 0; i < grid.size(); ++i) {
      double v = interp_linear(pts->xs, pts->ys, grid[i]);
      // NaN is tested first because std::max(NaN, 0.0) returns NaN, which would then spoil the
      // channel's sum.
      r(i, c) = std::isnan(v) ? 0.0 : std::max(v, 0.0);
    }
  }
  for (std::size_t c = 0; c < 3; ++c) {
    double sum = 0;
    for (std::size_t i = 0; i < grid.size(); ++i) sum += r(i, c);
    // The sum is taken after clamping, so the weights add up to 1. A channel that is zero
    // throughout stays zero instead of turning into NaN.
    if (sum > 0)
      for (std::size_t i = 0; i < grid.size(); ++i) r(i, c) /= sum;
  }
  return r;
}

}  // namespace tintaver::profile_generator
