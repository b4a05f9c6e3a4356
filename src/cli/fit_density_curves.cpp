/*
 * Measures, for each chosen stock, how far two density models lie from the measured curves: one
 * fitted afresh and one stored in the stock's profile. The entry point picks the stocks and the
 * exit status, and the report function does the work in two passes. The first pass reads, fits and
 * measures the stocks in parallel, sharing only a vector in which each task writes its own slot.
 * The second prints the slots one after another. Reading stops at the first problem with a
 * message, which travels up as a Result, so a bad profile costs its own row and not the others.
 */
#include "cli/fit_density_curves.hpp"

#include <fmt/ostream.h>
#include <tbb/parallel_for.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "cli/options.hpp"
#include "film_data/data_json.hpp"
#include "film_data/stock_catalogue.hpp"
#include "film_simulation/density.hpp"
#include "profile_generator/processing.hpp"
#include "util/regular_file.hpp"

namespace tintaver::cli {

namespace pg = tintaver::profile_generator;

namespace {

// Reads a word that must be one of `names`, given either as a string or as an object with a single
// null member: "negative" and {"negative": null} both yield `negative`. A null `v` stands for an
// absent field, so callers can pass the result of a failed look-up straight in.
Result<std::string> enum_text(const json::Located* v, std::initializer_list<std::string_view> names) {
  if (!v) return error("missing field");
  std::string_view s;
  if (v->kind() == json::Kind::String)
    s = v->value.as_string();
  else if (v->kind() == json::Kind::Object && v->members.size() == 1 &&
           v->members[0].value.kind() == json::Kind::Null)
    s = v->members[0].key;
  else
    return error("expected value");
  // The match is exact and case-sensitive. The word is copied out because `s` only views the
  // parsed document.
  for (auto n : names)
    if (s == n) return std::string(s);
  // Builds the list of choices for the message, such as "`negative` or `positive`".
  std::string expected;
  for (auto n : names) expected += (expected.empty() ? "" : " or ") + fmt::format("`{}`", n);
  return error("unknown variant `{}`, expected {}", s, expected);
}

// Unlike number_rows, this has no way to let a null through: one non-numeric entry refuses the
// whole list. An empty array gives an empty list.
Result<std::vector<double>> number_list(const json::Located* v) {
  if (!v || v->kind() != json::Kind::Array) return error("expected an array of numbers");
  std::vector<double> out;
  for (const auto& item : v->items) {
    if (!item.is_number())
      return error("invalid type: {}, expected a number", film_data::describe_data_value(item.value));
    out.push_back(item.value.as_number());
  }
  return out;
}

// Rows of numbers (null as NaN when `nulls` is set); every row as long as the first.
Result<pg::Matrix> number_rows(const json::Located* v, bool nulls) {
  if (!v || v->kind() != json::Kind::Array) return error("expected an array of rows");
  pg::Matrix m;
  m.rows = v->items.size();
  for (const auto& row : v->items) {
    if (row.kind() != json::Kind::Array)
      return error("invalid type: {}, expected a row", film_data::describe_data_value(row.value));
    // The first row sets the width that the later rows are held to. Comparing addresses finds it
    // without a counter, and with no rows the width stays 0.
    if (&row == &v->items.front()) m.cols = row.items.size();
    if (row.items.size() != m.cols) return error("rows differ in length");
    for (const auto& item : row.items) {
      if (item.is_number())
        m.values.push_back(item.value.as_number());
      else if (nulls && item.kind() == json::Kind::Null)
        m.values.push_back(pg::kNaN);
      else
        return error("invalid type: {}, expected a number", film_data::describe_data_value(item.value));
    }
  }
  return m;
}

// Reads one 3x3 part of the stored model. Nulls are refused here, and the parsed doubles are
// narrowed to the float precision that the model parts use.
Result<std::array<std::array<float, 3>, 3>> read_model_matrix(const json::Located& model,
                                                              std::string_view member) {
  auto m = number_rows(model.find(member), false);
  if (!m) return error("density_curves_model.{}: {}", member, m.message());
  if (m->rows != 3 || m->cols != 3)
    return error("density_curves_model.{}: shape [{}, {}], expected [3, 3]", member, m->rows, m->cols);
  std::array<std::array<float, 3>, 3> out;
  for (std::size_t r = 0; r < 3; ++r)
    for (std::size_t c = 0; c < 3; ++c) out[r][c] = static_cast<float>((*m)(r, c));
  return out;
}

// A profile carries 256 log-exposure samples in some 200 KB; these bounds leave room
// for finer ones while a file that would keep the fit busy for minutes is refused.
constexpr std::uint64_t kMaxProfileBytes = std::uint64_t{8} << 20;
constexpr std::size_t kMaxProfileSamples = 4096;

// One profile after checking. Row i of `curves` belongs to log_exposure[i]; there may be more rows
// than samples but never fewer, and NaN marks a point with no measurement.
struct StoredProfile {
  pg::StockKind kind;
  std::vector<double> log_exposure;
  pg::Matrix curves;
  pg::ModelParts model;
};

// The profile text of a stock: its hand-kept file in "data/profiles" under the working
// directory. The built-in copies are no stand-in: their curves are their own model's
// values, so the stored model would always match them exactly.
Result<std::string> stored_profile_text(const std::string& id, std::string& path) {
  // `path` is filled in before the read, so the caller can name the file in later parse errors as
  // well.
  path = (std::filesystem::path("data/profiles") / (id + ".json")).string();
  auto text = read_regular_text(path, kMaxProfileBytes);
  if (!text) return error("{}: {}", path, text.message());
  return text;
}

// Turns a profile into a StoredProfile, returning at the first field that fails. The parts are
// moved into the result only after all the checks have passed.
Result<StoredProfile> read_stored_profile(const std::string& id) {
  std::string path;
  auto read = stored_profile_text(id, path);
  if (!read) return read.error();
  std::string text = std::move(*read);
  // JSON has no NaN literal, so the word is rewritten to null before parsing; number_rows later
  // turns nulls in the curves back into NaN. The search can resume at the replaced spot because
  // "null" does not contain "NaN".
  for (std::size_t p = 0; (p = text.find("NaN", p)) != std::string::npos;) text.replace(p, 3, "null");
  auto root = film_data::parse_data_json(text);
  if (!root) return error("{}: {}", path, root.message());
  // Either section may be absent. The look-ups below then pass a null pointer on, and the field
  // readers answer with an error instead of dereferencing it.
  const json::Located* info = root->find("info");
  const json::Located* data = root->find("data");
  auto type = enum_text(info ? info->find("type") : nullptr, {"negative", "positive"});
  if (!type) return error("{} info.type: {}", id, type.message());
  auto stage = enum_text(info ? info->find("stage") : nullptr, {"filming", "printing"});
  if (!stage) return error("{} info.stage: {}", id, stage.message());
  StoredProfile p;
  // The type is tested before the stage, so a positive stock is Positive even when its stage is
  // printing. Only a negative stock at the printing stage becomes Paper.
  p.kind = *type == "positive"    ? pg::StockKind::Positive
           : *stage == "printing" ? pg::StockKind::Paper
                                  : pg::StockKind::Negative;
  auto xs = number_list(data ? data->find("log_exposure") : nullptr);
  if (!xs) return error("{} data.log_exposure: {}", id, xs.message());
  // Counted before the curves are converted, so an oversized profile is turned away ahead of the
  // remaining work.
  if (xs->size() > kMaxProfileSamples)
    return error("{} data.log_exposure: {} samples, more than the {} a profile is read with", id, xs->size(),
                 kMaxProfileSamples);
  auto curves = number_rows(data ? data->find("density_curves") : nullptr, true);
  if (!curves) return error("{} data.density_curves: {}", id, curves.message());
  // model_error indexes the curves by sample number, so a missing row would be read out of bounds.
  // Surplus rows are accepted, and model_error does not visit them.
  if (curves->rows < xs->size())
    return error("{} data.density_curves: {} rows for {} log-exposure samples", id, curves->rows, xs->size());
  const json::Located* model = data ? data->find("density_curves_model") : nullptr;
  // An explicit null counts the same as an absent model.
  if (!model || model->kind() == json::Kind::Null) return error("{} carries no density_curves_model", id);
  auto model_type = enum_text(model->find("model_type"), {"cdfs"});
  if (!model_type) return error("density_curves_model.model_type: {}", model_type.message());
  auto centers = read_model_matrix(*model, "centers");
  if (!centers) return centers.error();
  auto amplitudes = read_model_matrix(*model, "amplitudes");
  if (!amplitudes) return amplitudes.error();
  auto sigmas = read_model_matrix(*model, "sigmas");
  if (!sigmas) return sigmas.error();
  p.log_exposure = std::move(*xs);
  p.curves = std::move(*curves);
  p.model = {*centers, *amplitudes, *sigmas};
  return p;
}

// Returns the root mean square and the largest absolute difference, in that order, between a model
// and the measured curves. Both the fresh and the stored model go through this one function, which
// makes their figures comparable.
std::pair<float, float> model_error(const StoredProfile& p, const pg::ModelParts& parts) {
  const film_data::DensityCurvesModel model = pg::density_model(parts);
  double sum = 0;
  std::size_t count = 0;
  float worst = 0;
  // Only Positive stocks set this flag; Paper is evaluated the same way as Negative.
  const bool positive = p.kind == pg::StockKind::Positive;
  for (std::size_t i = 0; i < p.log_exposure.size(); ++i)
    for (std::size_t c = 0; c < p.curves.cols && c < 3; ++c) {
      const double d = p.curves(i, c);
      // Unmeasured points are left out of the count too, so they do not dilute the mean.
      // Differences of 0.3 and 0.4 with one NaN give sqrt(0.25 / 2), about 0.354, and a maximum of
      // 0.4.
      if (std::isnan(d)) continue;
      const float e = std::abs(
          film_simulation::eval_density_model(model, c, positive, static_cast<float>(p.log_exposure[i])) -
          static_cast<float>(d));
      sum += static_cast<double>(e) * e;
      ++count;
      worst = std::max(worst, e);
    }
  // The floor of 1 avoids dividing 0 by 0: a profile with no measured point yields 0 for both
  // figures.
  return {static_cast<float>(std::sqrt(sum / static_cast<double>(std::max<std::size_t>(count, 1)))), worst};
}

}  // namespace

// Without a `stock` the whole catalogue is reported. Finished rows go to `out` and failures to
// `err`, so the table can be redirected without the error lines.
ModelReport report_density_curve_models(const std::optional<std::string>& stock, std::ostream& out,
                                        std::ostream& err) {
  fmt::print(out, "{:<34} {:>11} {:>11}   {:>11} {:>11}\n", "stock", "ours rms", "ours max", "shipped rms",
             "shipped max");
  std::vector<std::string> ids;
  for (const auto& entry : film_data::stock_catalogue())
    if (!stock || *stock == entry.id) ids.emplace_back(entry.id);
  // The stocks are fitted side by side and reported in catalogue order.
  struct Outcome {
    // Either `row` is set or `failure` holds the reason; an empty `row` is what marks the failure.
    std::optional<ModelReportRow> row;
    std::string failure;
  };
  // Sized before the loop so that the vector never reallocates while tasks write to it. Each task
  // touches only its own index, so no lock is needed.
  std::vector<Outcome> outcomes(ids.size());
  tbb::parallel_for(std::size_t{0}, ids.size(), [&](std::size_t i) {
    const std::string& id = ids[i];
    auto p = read_stored_profile(id);
    if (!p) {
      // A failure is stored instead of printed, since output from parallel tasks would come out
      // interleaved and in no fixed order.
      outcomes[i].failure = p.message();
      return;
    }
    auto fresh = pg::fit_norm_cdfs_channels(p->log_exposure, p->curves, p->kind);
    if (!fresh) {
      outcomes[i].failure = fresh.message();
      return;
    }
    const auto [ours_rms, ours_max] = model_error(*p, *fresh);
    const auto [shipped_rms, shipped_max] = model_error(*p, p->model);
    outcomes[i].row = ModelReportRow{id, ours_rms, ours_max, shipped_rms, shipped_max};
  });
  ModelReport report;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const Outcome& o = outcomes[i];
    if (!o.row) {
      fmt::print(err, "{:<34} {}\n", ids[i], o.failure);
      report.failed.push_back(ids[i]);
      continue;
    }
    fmt::print(out, "{:<34} {:>11} {:>11}   {:>11} {:>11}\n", o.row->stock,
               pg::scientific(o.row->ours_rms, 2), pg::scientific(o.row->ours_max, 2),
               pg::scientific(o.row->shipped_rms, 2), pg::scientific(o.row->shipped_max, 2));
    report.rows.push_back(*o.row);
  }
  // Counts only the stocks that got a row; the failed ones are not included.
  fmt::print(out, "\n{} stocks.\n", report.rows.size());
  return report;
}

int run_fit_density_curves_model(const std::vector<std::string>& args) {
  std::optional<std::string> stock;
  if (const std::string* s = option_value(args, "--stock")) stock = *s;
  std::size_t asked = 0;
  // Counts the matching stocks up front, so that a mistyped name gives a clear error and not an
  // empty table. The count also serves as the total in the closing message.
  for (const auto& entry : film_data::stock_catalogue()) asked += !stock || *stock == entry.id;
  if (asked == 0) {
    fmt::print(stderr, "ERROR: --stock {} names no built-in stock\n", *stock);
    return kExitFailed;
  }
  const ModelReport report = report_density_curve_models(stock, std::cout, std::cerr);
  std::cout.flush();
  if (report.failed.empty()) return kExitOk;
  std::error_code ec;
  // The error_code overload keeps current_path from throwing; if it fails, the message falls back
  // to the relative path.
  fmt::print(stderr, "ERROR: {} of {} stocks could not be checked; their profiles are read from {}\n",
             report.failed.size(), asked, (std::filesystem::current_path(ec) / "data" / "profiles").string());
  return kExitFailed;
}

}  // namespace tintaver::cli
