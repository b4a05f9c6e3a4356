// The two command-line modes of the generator: the folder checks of --make-profiles
// and the density-curve model report over stored profiles.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <sstream>

#include "cli/fit_density_curves.hpp"
#include "cli/make_profiles.hpp"
#include "util/embedded_assets.hpp"
#include "support/temp_dir.hpp"

namespace tintaver::profile_generator {
namespace {

namespace fs = std::filesystem;

TEST(MakeProfilesCommand, MissingSourceFolderFails) {
  TempDir dir;
  EXPECT_EQ(cli::run_make_profiles({"tintaver", "--make-profiles"}, dir.path()), 1);
  EXPECT_FALSE(fs::exists(dir.path() / "profiles_generated"));
  EXPECT_EQ(cli::project_data_folder(), fs::path(TINTAVER_SOURCE_DIR) / "data");
}

// Runs the report from `folder` as the working directory.
std::pair<cli::ModelReport, std::string> report_in(const fs::path& folder, const std::optional<std::string>& stock) {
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
  EXPECT_NE(text.find("kodak_vision3_50d                  data/profiles/kodak_vision3_50d.json: "), std::string::npos)
      << text;
}

}  // namespace
}  // namespace tintaver::profile_generator
