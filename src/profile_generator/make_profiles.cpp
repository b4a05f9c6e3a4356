/*
 * Runs the profile generator over a source folder: it lists the stocks, drops those whose profiles
 * already exist, and takes each remaining one from curve files through the fitting steps to a JSON
 * profile. A negative with a target paper gets a second pass, which reads the profile just
 * written, corrects it against prints on that paper, refits it and writes it under a longer name.
 * The fitting steps change one shared record in place, so their order matters. A stock that fails
 * is reported and counted, and the run goes on with the next.
 */
#include "profile_generator/make_profiles.hpp"

#include <fmt/ostream.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <ostream>
#include <sstream>

#include "film_data/profile_reader.hpp"
#include "profile_generator/correction.hpp"
#include "profile_generator/csv_loader.hpp"
#include "profile_generator/manifest.hpp"
#include "profile_generator/processing.hpp"
#include "profile_generator/serializer.hpp"
#include "profile_generator/spectral_inputs.hpp"
#include "util/regular_file.hpp"

namespace tintaver::profile_generator {

namespace fs = std::filesystem;

std::vector<double> illuminant_or_d50(const std::string& name, std::ostream& err) {
  static constexpr const char* kKnown[] = {"D50", "D55", "D65", "T", "TH-KG3-L", "K75P"};
  std::string chosen = name == "Incandescent" ? "T" : name;
  if (std::find(std::begin(kKnown), std::end(kKnown), chosen) == std::end(kKnown)) {
    fmt::print(err, "Warning: unknown illuminant '{}', falling back to D50\n", name);
    chosen = "D50";
  }
  // value() relies on illuminant_spectrum knowing each name in kKnown, so a name may be added to
  // the list only if it is known there too.
  const Spectrum spd = illuminant_spectrum(chosen).value();
  float sum = 0;
  for (float v : spd) sum += v;
  // Dividing by the mean gives a spectrum that averages 1, so only its shape counts and not its
  // level. The 81 has to match the length of Spectrum.
  const float mean = sum / 81.0f;
  std::vector<double> out(spd.size());
  for (std::size_t i = 0; i < spd.size(); ++i)
    out[i] = static_cast<double>(spd[i]) / static_cast<double>(mean);
  return out;
}

// These names decide whether a stock is skipped, so they must agree with the stems built in
// generate_stock and correct_negative. For a negative, a cmy dye donor turns "_u" into "_au", and
// the corrected profile adds a "c".
std::vector<std::string> profile_suffixes(const StockManifest& m) {
  if (m.type == "negative") {
    if (m.dye_density_cmy_donor) return {"", "_au", "_auc"};
    return {"", "_u", "_uc"};
  }
  if (m.type == "positive") return {"", "_u"};
  if (m.type == "paper") return {"", "_uc"};
  return {""};
}

// Goes back from a stored profile to the record that the fitting steps work on, widening its
// values to double, so that a corrected negative can be aligned and fitted again.
StockProfileData record_from_profile(const film_data::Profile& p) {
  StockProfileData d;
  const auto& s = p.data;
  d.wavelengths.assign(s.wavelengths.begin(), s.wavelengths.end());
  d.log_exposure.assign(s.log_exposure.begin(), s.log_exposure.end());
  d.log_sensitivity = Matrix(s.log_sensitivity.rows, s.log_sensitivity.cols);
  for (std::size_t i = 0; i < s.log_sensitivity.values.size(); ++i)
    d.log_sensitivity.values[i] = s.log_sensitivity.values[i];
  d.density_curves = Matrix(s.density_curves.rows, s.density_curves.cols);
  for (std::size_t i = 0; i < s.density_curves.values.size(); ++i)
    d.density_curves.values[i] = s.density_curves.values[i];
  d.dye_density = Matrix(s.channel_density.rows, 5);
  for (std::size_t w = 0; w < s.channel_density.rows; ++w) {
    for (std::size_t c = 0; c < 3; ++c) d.dye_density(w, c) = s.channel_density(w, c);
    // Base and midscale density go to columns 3 and 4, where load_stock_curves puts the min and
    // mid curves. Both need one entry per row of channel_density.
    d.dye_density(w, 3) = s.base_density[w];
    d.dye_density(w, 4) = s.midscale_neutral_density[w];
  }
  ModelParts m;
  const auto& src = s.density_curves_model;
  // At most 3 x 3 entries are copied; a smaller model leaves the others as ModelParts sets them.
  // The bounds come from centers, so amplitudes and sigmas must be at least as large.
  for (std::size_t c = 0; c < 3 && c < src.centers.rows; ++c)
    for (std::size_t k = 0; k < 3 && k < src.centers.cols; ++k) {
      m.centers[c][k] = src.centers(c, k);
      m.amplitudes[c][k] = src.amplitudes(c, k);
      m.sigmas[c][k] = src.sigmas(c, k);
    }
  d.density_curves_model = m;
  return d;
}

namespace {

std::string shape(const Matrix& m) {
  return fmt::format("[{}, {}]", m.rows, m.cols);
}

bool file_present(const fs::path& p) {
  std::error_code ec;
  // symlink_status looks at the link itself, so a link whose target is gone still counts as
  // present.
  return fs::exists(fs::symlink_status(p, ec)) || fs::exists(p, ec);
}

// Writes one profile; false when the write failed.
bool write_profile(const fs::path& output, const std::string& file_stem, const StockManifest& m,
                   const StockProfileData& d, Console c, std::string_view failure_line, fs::path& written) {
  std::error_code ec;
  // A failure here is not reported on its own: without the folder the write below fails, and that
  // message is printed.
  fs::create_directories(output, ec);
  // Set before the write, so the caller has the path even when false is returned.
  written = output / (file_stem + ".json");
  auto st = write_profile_json(written, file_stem, m, d);
  if (!st) {
    fmt::print(c.err, "  {}: {}\n", failure_line, st.message());
    return false;
  }
  fmt::print(c.out, "  Wrote: {}\n", written.string());
  return true;
}

Result<film_data::Profile> read_back(const fs::path& path) {
  // The file was written just before; read back within the same bound as any profile.
  constexpr std::uint64_t kMaxProfileBytes = std::uint64_t{64} << 20;
  auto read = read_regular_text(path, kMaxProfileBytes);
  if (!read) return error("Failed to read {}: {}", path.string(), read.message());
  std::string text = std::move(*read);
  // JSON has no NaN, so each one is turned into null before parsing. The step of 4 moves past the
  // null just put in.
  for (std::size_t at = 0; (at = text.find("NaN", at)) != std::string::npos; at += 4)
    text.replace(at, 3, "null");
  auto p = film_data::read_profile_text(text);
  if (!p) return error("Failed to parse profile {}: {}", path.string(), p.message());
  return p;
}

// The fitting steps of one stock type; false when a step refused the stock.
bool run_pipeline(StockProfileData& d, const StockManifest& m, const Matrix& r, Console c) {
  const std::string& type = m.type;
  // Returns true when the step failed, so that if (refuse(step)) reads as leaving on refusal. The
  // message is printed here once for all steps.
  auto refuse = [&](const Status& st) {
    if (st) return false;
    fmt::print(c.err, "  ERROR processing stock: {}\n", st.message());
    return true;
  };
  density_curve_min_values(d, type, c.out);
  align_log_exposure(d, type, c.out);
  // Papers are balanced to a neutral under their viewing light, D50 when the manifest names none.
  // Types other than paper and positive have their dye densities reconstructed with the
  // densitometer responsivities, and positives go on with the dyes as loaded.
  if (type == "paper") {
    const auto illum = illuminant_or_d50(m.viewing_illuminant.value_or("D50"), c.err);
    const auto cmf32 = cie_cmfs();
    Matrix cmfs(kWavelengthCount, 3);
    for (std::size_t w = 0; w < kWavelengthCount; ++w)
      for (std::size_t k = 0; k < 3; ++k) cmfs(w, k) = cmf32[w][k];
    balance_metameric_neutral(d, illum, cmfs, c.out);
  } else if (type != "positive") {
    reconstruct_dye_density(d, r, c.out);
  }
  if (refuse(compute_crosstalk_matrix(d, r, c.out))) return false;
  if (refuse(fit_density_curves(d, type, c.out))) return false;
  unmix_sensitivity(d, r, type, m.log_sensitivity_density_over_min, c.out);
  // Only film has its sensitivity balanced to the reference illuminant; papers skip this.
  if (type != "paper") balance_sensitivity(d, illuminant_or_d50(m.reference_illuminant, c.err), c.out);
  // Fitted again after the sensitivity steps, so the model that gets stored is this one and not
  // the fit made before the unmixing.
  return !refuse(fit_density_curves(d, type, c.out));
}

// The gray-ramp pass of a negative with a target paper; false on failure.
bool correct_negative(const fs::path& unmixed, const std::string& stem, const SourceStock& s,
                      const fs::path& output, Console c) {
  fmt::print(c.out, "\n  --- Applying gray ramp correction ---\n");
  // The correction takes a film_data::Profile, while the pipeline works on a StockProfileData, so
  // the written file serves as the bridge between the two.
  auto profile = read_back(unmixed);
  if (!profile) {
    fmt::print(c.err, "  ERROR loading unmixed profile for correction: {}\n", profile.message());
    return false;
  }
  // target_paper is read without a test; generate_stock returns before this call when it is not
  // set.
  auto corrected = gray_ramp_correction(*profile, *s.manifest.target_paper,
                                        static_cast<float>(s.manifest.data_trustability), c.out, c.err);
  bool ok = true;
  if (!corrected) {
    fmt::print(c.err, "  ERROR in gray ramp correction: {}\n", corrected.message());
    ok = false;
  } else {
    // The origin is placed before the refit, so that the stored model is fitted on the
    // final log-exposure axis and agrees with the stored curves.
    StockProfileData d = record_from_profile(*corrected);
    align_log_exposure(d, s.manifest.type, c.out);
    if (auto st = fit_density_curves(d, s.manifest.type, c.out); !st) {
      fmt::print(c.err, "  ERROR processing stock: {}\n", st.message());
      ok = false;
    } else {
      fs::path written;
      // The added letter makes "_uc" from "_u" and "_auc" from "_au", so the uncorrected profile
      // stays beside the corrected one.
      ok = write_profile(output, stem + "c", s.manifest, d, c, "ERROR writing corrected profile", written);
    }
  }
  fmt::print(c.out, "  Negative profile processing complete!\n");
  return ok;
}

// Generates one stock; false when anything failed.
bool generate_stock(const fs::path& source, const fs::path& output, const SourceStock& s, Console c) {
  const StockManifest& m = s.manifest;
  // A type other than paper or positive is handled as a negative, the same grouping the queue loop
  // in make_profiles uses.
  const std::string kind = m.type == "paper" ? "paper" : m.type == "positive" ? "positive" : "negative";
  fmt::print(c.out, "--- Generating {} profile: {} ---\n", kind, s.name);
  auto data = load_stock_curves(source, s.name, m);
  if (!data) {
    fmt::print(c.err, "  ERROR loading data: {}\n", data.message());
    return false;
  }
  fmt::print(c.out, "  Loaded: log_sensitivity {}, density_curves {}, dye_density {}\n",
             shape(data->log_sensitivity), shape(data->density_curves), shape(data->dye_density));
  auto r = load_densitometer(source, m.densitometer);
  if (!r) {
    fmt::print(c.err, "  ERROR loading densitometer: {}\n", r.message());
    return false;
  }
  if (!run_pipeline(*data, m, *r, c)) return false;
  fs::path written;
  if (kind == "paper") {
    bool ok = write_profile(output, s.name + "_uc", m, *data, c, "ERROR writing profile", written);
    fmt::print(c.out, "  Paper profile processing complete!\n");
    return ok;
  }
  if (kind == "positive") {
    bool ok = write_profile(output, s.name + "_u", m, *data, c, "ERROR writing profile", written);
    fmt::print(c.out, "  Positive profile processing complete!\n");
    return ok;
  }
  const std::string stem = s.name + (m.dye_density_cmy_donor ? "_au" : "_u");
  bool ok = write_profile(output, stem, m, *data, c, "ERROR writing profile", written);
  if (!m.target_paper) {
    fmt::print(c.out, "  Negative profile processing complete!\n");
    return ok;
  }
  // The stock counts as made only when both the uncorrected and the corrected profile succeeded.
  return correct_negative(output / (stem + ".json"), stem, s, output, c) && ok;
}

}  // namespace

// Returns the number of stocks that failed, 0 when there was nothing left to do, or kNoStockToMake
// when no stock was found or none has the requested name.
int make_profiles(const fs::path& source, const fs::path& profiles, const fs::path& output,
                  const MakeProfilesArgs& args, Console c) {
  fmt::print(c.out, "=== Tintaver Profile Generator ===\n\n");
  std::vector<SourceStock> stocks;
  list_stocks(source / "film" / "negative", stocks, c.err);
  list_stocks(source / "film" / "positive", stocks, c.err);
  list_stocks(source / "paper", stocks, c.err);
  if (stocks.empty()) {
    fmt::print(c.err, "ERROR: No stocks found in {}\n", source.string());
    return kNoStockToMake;
  }
  fmt::print(c.out, "Found {} stock(s):\n", stocks.size());
  for (const auto& s : stocks)
    fmt::print(c.out, "  {} \u2014 {} ({})\n", s.name, s.manifest.name, s.manifest.type);
  fmt::print(c.out, "\n");
  if (args.stock) {
    std::erase_if(stocks, [&](const SourceStock& s) { return s.name != *args.stock; });
    if (stocks.empty()) {
      fmt::print(c.err, "ERROR: No stock matching '{}' found.\n", *args.stock);
      return kNoStockToMake;
    }
  }
  // Holds pointers into stocks, so stocks must not grow or shrink from here on. The filter by name
  // has to come before this for the same reason.
  std::vector<const SourceStock*> queue;
  std::size_t skipped = 0;
  for (const auto& s : stocks) {
    bool complete = true;
    for (const auto& suffix : profile_suffixes(s.manifest)) {
      const std::string file = s.name + suffix + ".json";
      // Each file may be in either folder, so a stock is complete even when its profiles are split
      // between them. One missing file is enough to generate the whole stock again.
      if (!file_present(profiles / file) && !file_present(output / file)) {
        complete = false;
        break;
      }
    }
    if (!complete || args.force) {
      queue.push_back(&s);
    } else {
      fmt::print(c.out, "Skipping {} \u2014 all profiles already exist\n", s.name);
      ++skipped;
    }
  }
  fmt::print(c.out, "\nSummary: {} to generate, {} skipped\n\n", queue.size(), skipped);
  if (queue.empty()) {
    fmt::print(c.out, "Nothing to do. Use --force to regenerate existing profiles.\n");
    return 0;
  }
  int failed = 0;
  // Papers are made first, then negatives together with stocks of any other type, then positives.
  // Within a group the listing order is kept.
  for (const char* group : {"paper", "negative", "positive"}) {
    for (const SourceStock* s : queue) {
      const std::string& t = s->manifest.type;
      const bool in_group = std::string_view(group) == "paper"      ? t == "paper"
                            : std::string_view(group) == "positive" ? t == "positive"
                                                                    : t != "paper" && t != "positive";
      if (!in_group) continue;
      if (!generate_stock(source, output, *s, c)) ++failed;
    }
  }
  fmt::print(c.out, "\n=== Done ===\n");
  return failed;
}

}  // namespace tintaver::profile_generator
