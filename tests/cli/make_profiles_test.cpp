// The two command-line modes of the generator: the folder checks of --make-profiles
// and the density-curve model report over stored profiles.
#include "cli/make_profiles.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "cli/fit_density_curves.hpp"
#include "film_simulation/density.hpp"
#include "profile_generator/csv_loader.hpp"
#include "profile_generator/processing.hpp"
#include "profile_generator/serializer.hpp"
#include "support/hostile_files.hpp"
#include "support/paths.hpp"
#include "support/temp_dir.hpp"
#include "util/embedded_assets.hpp"

namespace tintaver::profile_generator {
namespace {

namespace fs = std::filesystem;

TEST(MakeProfilesCommand, MissingSourceFolderFails) {
  TempDir dir;
  EXPECT_EQ(cli::run_make_profiles({"tintaver", "--make-profiles"}, dir.path()), 1);
  EXPECT_FALSE(fs::exists(dir.path() / "profiles_generated"));
  EXPECT_EQ(cli::project_data_folder(), fs::path(testing::kSourceDir) / "data");
}

// A stock whose curve file is a pipe fails at once, with its line, and costs only
// itself: the run goes on to the next stock and ends with status 0.
TEST(MakeProfilesCommand, AFailedStockCostsOnlyItselfAndTheRunEndsWithStatusZero) {
  TempDir dir;
  const std::string manifest =
      "name = \"N\"\ntype = \"negative\"\nuse = \"still\"\nantihalation = \"no\"\ndensitometer = \"d\"\n"
      "reference_illuminant = \"D55\"\n";
  dir.write("source/film/negative/neg/manifest.toml", manifest);
  dir.write("source/film/negative/other/manifest.toml", manifest);
  const fs::path pipe = dir.path() / "source/film/negative/neg/log_sensitivity_r.csv";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  const int status = cli::run_make_profiles({"tintaver", "--make-profiles"}, dir.path());
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 0) << err;
  EXPECT_NE(err.find("  ERROR loading data: Failed to read " + pipe.string() + ": not a regular file\n"),
            std::string::npos)
      << err;
  EXPECT_NE(out.find("--- Generating negative profile: other ---"), std::string::npos) << out;
  EXPECT_NE(out.find("\n=== Done ===\n"), std::string::npos) << out;
}

// Runs the report from `folder` as the working directory.
std::pair<cli::ModelReport, std::string> report_in(const fs::path& folder,
                                                   const std::optional<std::string>& stock) {
  const fs::path here = fs::current_path();
  fs::current_path(folder);
  std::ostringstream out, err;
  auto report = cli::report_density_curve_models(stock, out, err);
  fs::current_path(here);
  return {report, out.str() + err.str()};
}

TEST(FitDensityCurvesModel, ReadsTheProfileFolderWhenThereIsOne) {
  TempDir dir;
  auto builtin = assets::text("profiles", "kodak_gold_200.json");
  ASSERT_TRUE(builtin.has_value());
  dir.write("data/profiles/kodak_gold_200.json", std::string(*builtin));
  auto [one, report] = report_in(dir.path(), std::string("kodak_gold_200"));
  ASSERT_EQ(one.rows.size(), 1u) << report;
  EXPECT_TRUE(one.failed.empty());
  EXPECT_LT(one.rows[0].shipped_max, 1e-5f);
  EXPECT_LT(one.rows[0].ours_rms, 1e-3f);
  EXPECT_NE(report.find("\n1 stocks.\n"), std::string::npos);
  EXPECT_TRUE(report_in(dir.path(), std::string("gold")).first.rows.empty());

  // Every other stock is missing from the folder: each is named with the reason.
  auto [all, text] = report_in(dir.path(), std::nullopt);
  EXPECT_EQ(all.rows.size(), 1u);
  EXPECT_EQ(all.failed.size(), 27u);
  EXPECT_NE(text.find("kodak_vision3_50d                  data/profiles/kodak_vision3_50d.json: "),
            std::string::npos)
      << text;
}

// A hand-kept profile whose measured curves lie off its stored model: the report's
// stored-model columns show how far, over the measured samples only.
TEST(FitDensityCurvesModel, ShowsHowFarTheStoredModelLiesFromTheMeasuredCurves) {
  StockManifest m;
  m.name = "Hand-kept";
  m.type = "negative";
  m.densitometer = "status_M";
  m.reference_illuminant = "D55";
  m.log_sensitivity_density_over_min = 0.2;
  StockProfileData d;
  d.wavelengths = wavelength_grid();
  d.log_exposure = log_exposure_grid();
  d.log_sensitivity = Matrix(81, 3, -1.0);
  d.dye_density = Matrix(81, 5, 0.25);
  d.density_curves_layers = std::vector<double>(256 * 9, 0.0);
  ModelParts model;
  for (auto& row : model.centers) row = {-1.0f, 0.0f, 1.0f};
  for (auto& row : model.amplitudes) row = {0.5f, 0.6f, 0.7f};
  for (auto& row : model.sigmas) row = {0.3f, 0.4f, 0.5f};
  d.density_curves_model = model;
  // The measured curves: the stored model's values, red 0.02 higher at every fourth
  // sample, green unmeasured at every fifth.
  const auto eval = density_model(model);
  d.density_curves = Matrix(256, 3, 0.0);
  std::size_t measured = 0, off = 0;
  for (std::size_t i = 0; i < 256; ++i)
    for (std::size_t c = 0; c < 3; ++c) {
      double v = film_simulation::eval_density_model(eval, c, false, static_cast<float>(d.log_exposure[i]));
      if (c == 0 && i % 4 == 0) {
        v += 0.02;
        ++off;
      }
      if (c == 1 && i % 5 == 0)
        v = kNaN;
      else
        ++measured;
      d.density_curves(i, c) = v;
    }
  TempDir dir;
  fs::create_directories(dir.path() / "data" / "profiles");
  ASSERT_TRUE(
      write_profile_json(dir.path() / "data" / "profiles" / "kodak_gold_200.json", "kodak_gold_200", m, d)
          .ok());
  auto [report, text] = report_in(dir.path(), std::string("kodak_gold_200"));
  ASSERT_EQ(report.rows.size(), 1u) << text;
  const auto& row = report.rows[0];
  EXPECT_NEAR(row.shipped_max, 0.02f, 1e-5f);
  EXPECT_NEAR(row.shipped_rms, 0.02f * std::sqrt(static_cast<float>(off) / static_cast<float>(measured)),
              1e-5f);
  EXPECT_LT(row.ours_rms, 0.02f);
}

// What stands in a profile's place in the report's folder costs that stock one line
// on the error stream, at once: no wait on a pipe, no read of gigabytes, no fit of
// millions of samples. A link to a profile is followed.
TEST(FitDensityCurvesModel, HostileProfileFilesCostTheirStockOneLine) {
  TempDir dir;
  auto builtin = assets::text("profiles", "kodak_gold_200.json");
  ASSERT_TRUE(builtin.has_value());
  const fs::path kept = dir.write("kept/kodak_gold_200.json", std::string(*builtin));
  const fs::path file = dir.path() / "data/profiles/kodak_gold_200.json";
  using testing::Hostile;
  const std::pair<Hostile, std::string> cases[] = {
      {Hostile::Folder, "data/profiles/kodak_gold_200.json: Is a directory"},
      {Hostile::Pipe, "data/profiles/kodak_gold_200.json: not a regular file"},
      {Hostile::HugeSparse, "data/profiles/kodak_gold_200.json: the file is larger than 8388608 bytes"},
      {Hostile::Empty, "data/profiles/kodak_gold_200.json: "},
      {Hostile::RandomBytes, "data/profiles/kodak_gold_200.json: "},
      {Hostile::Link, ""},
  };
  for (const auto& [kind, reason] : cases) {
    SCOPED_TRACE(std::string(testing::hostile_name(kind)));
    ASSERT_TRUE(testing::make_hostile(file, kind, kept));
    auto [report, text] = report_in(dir.path(), std::string("kodak_gold_200"));
    if (reason.empty()) {
      EXPECT_EQ(report.rows.size(), 1u) << text;
      continue;
    }
    EXPECT_TRUE(report.rows.empty());
    EXPECT_NE(text.find(fmt::format("{:<34} {}", "kodak_gold_200", reason)), std::string::npos) << text;
  }

  // Two million samples in a file within the bound: refused by their count, not fitted.
  std::string many =
      "{\"info\": {\"type\": \"negative\", \"stage\": \"filming\"}, \"data\": {\"log_exposure\": [";
  for (int i = 0; i < 2'000'000; ++i) many += i ? ",0" : "0";
  many += "]}}";
  ASSERT_LT(many.size(), std::size_t{8} << 20);
  fs::remove_all(file);
  dir.write("data/profiles/kodak_gold_200.json", many);
  auto [report, text] = report_in(dir.path(), std::string("kodak_gold_200"));
  EXPECT_TRUE(report.rows.empty());
  EXPECT_NE(
      text.find(
          "kodak_gold_200 data.log_exposure: 2000000 samples, more than the 4096 a profile is read with"),
      std::string::npos)
      << text;
}

}  // namespace
}  // namespace tintaver::profile_generator
