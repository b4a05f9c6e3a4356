// The profile writer: number forms, the unmeasured-value token, the info mapping, the
// date, and that what it writes reads back with the profile reader.
#include "profile_generator/serializer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "film_data/profile_store.hpp"
#include "profile_generator/csv_loader.hpp"
#include "spectral/tc_exposure.hpp"
#include "support/temp_dir.hpp"

namespace tintaver::profile_generator {
namespace {

// The two overloads of json_number switch to exponent form at different sizes, so a change to one
// must not be carried over to the other. As a double 0.00001 is still written plain and 1e-6 is
// not, while as a float 1e-6 stays plain and 1e13 already has an exponent.
TEST(JsonNumber, ShortestRoundTripWithPlainAndExponentRanges) {
  // Whole values keep their ".0", negative zero keeps its sign, and the values JSON has no number
  // for become null.
  const std::pair<double, const char*> doubles[] = {{380.0, "380.0"},
                                                    {0.0, "0.0"},
                                                    {-0.0, "-0.0"},
                                                    {0.25, "0.25"},
                                                    {0.00001, "0.00001"},
                                                    {1e-6, "1e-6"},
                                                    {7.443713993116468e-5, "0.00007443713993116468"},
                                                    {7.443713993116468e-6, "7.443713993116468e-6"},
                                                    {1e16, "1e16"},
                                                    {1.5e16, "1.5e16"},
                                                    {INFINITY, "null"},
                                                    {NAN, "null"}};
  for (const auto& [v, text] : doubles) EXPECT_EQ(json_number(v), text) << v;
  // The float overload must find the shortest digits for a float: widened to double first, 0.1f
  // would print as 0.10000000149011612.
  EXPECT_EQ(json_number(0.1f), "0.1");
  EXPECT_EQ(json_number(1e-6f), "0.000001");
  EXPECT_EQ(json_number(1e13f), "1e13");
}

TEST(UtcDate, CountsDaysFromTheEpoch) {
  EXPECT_EQ(utc_date(0), "1970-01-01");
  // Day 11016 after the epoch: 10957 days up to 2000 plus 59 reach 29 February, which exists
  // because 2000 is divisible by 400.
  EXPECT_EQ(utc_date(951782400), "2000-02-29");
  // The last second of its day, one short of 20602 whole days, so the division has to round down.
  EXPECT_EQ(utc_date(1780012799), "2026-05-28");
}

// The smallest record the writer and reader both accept in these tests: 81 wavelength rows and 256
// exposure rows. The fills 0.5, 0.25 and 0.125 are exact in binary, so values read back can be
// compared for equality.
StockProfileData small_record() {
  StockProfileData d;
  d.wavelengths = wavelength_grid();
  d.log_exposure = log_exposure_grid();
  d.log_sensitivity = Matrix(81, 3, -1.0);
  d.density_curves = Matrix(256, 3, 0.5);
  d.dye_density = Matrix(81, 5, 0.25);
  d.density_curves_layers = std::vector<double>(256 * 9, 0.125);
  ModelParts m;
  // The columns differ so that a swap of row and column shows: centers(2, 1) is 0.2, but
  // centers(1, 2) would be 0.3.
  for (auto& row : m.centers) row = {0.1f, 0.2f, 0.3f};
  for (auto& row : m.amplitudes) row = {1, 1, 1};
  for (auto& row : m.sigmas) row = {0.5f, 0.5f, 0.5f};
  d.density_curves_model = m;
  return d;
}

// The name holds quotes, which need escaping, and the letters NaN, which also occur as a bare
// token in the data. The target paper and viewing illuminant stay unset, so the tests see what the
// writer puts in their place.
StockManifest paper_manifest() {
  StockManifest m;
  m.name = "Paper \"P\" NaN";
  m.type = "paper";
  m.densitometer = "status_A";
  m.reference_illuminant = "TH-KG3";
  m.log_sensitivity_density_over_min = 1.0;
  return m;
}

TEST(ProfileJson, WritesInfoNaNTokensAndReadsBack) {
  StockProfileData d = small_record();
  // Column 3 of the dye density comes out as base_density; one NaN and one infinity tell the two
  // spellings apart.
  d.dye_density(0, 3) = NAN;
  d.dye_density(1, 3) = INFINITY;
  const std::string text = profile_json_text("p_uc", paper_manifest(), d, "2026-01-02");
  // The manifest's single type "paper" spreads over three fields, and the written type becomes
  // "negative".
  EXPECT_NE(
      text.find("\"type\": \"negative\",\n        \"support\": \"paper\",\n        \"stage\": \"printing\""),
      std::string::npos);
  EXPECT_NE(text.find("\"target_print\": null"), std::string::npos);
  EXPECT_NE(text.find("\"viewing_illuminant\": \"D50\""), std::string::npos);
  EXPECT_NE(text.find("\"base_density\": [\n            NaN,\n            null,\n"), std::string::npos);
  EXPECT_NE(text.find("\"hanatos2025_adaptation_window_params\": [],"), std::string::npos);
  EXPECT_NE(text.find("\"wavelengths\": [\n            380.0,"), std::string::npos);
  EXPECT_EQ(text.find("__not_measured__"), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 2), "}\n");
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(text.rfind("{\n    \"metadata\": {\n        \"version\": \"0+tintaver.0.7.6\",", 0), 0u);

  auto p = film_data::profile_from_bytes("p_uc", text);
  ASSERT_TRUE(p.ok()) << p.message();
  // After the round trip the quotes survive, but the NaN inside the name has become null.
  EXPECT_EQ(p->info.name, "Paper \"P\" null");
  EXPECT_EQ(p->info.support, film_data::ProfileSupport::Paper);
  EXPECT_FALSE(p->info.target_print.has_value());
  // The bare NaN and the null both read back as NaN.
  EXPECT_TRUE(std::isnan(p->data.base_density[0]) && std::isnan(p->data.base_density[1]));
  EXPECT_EQ(p->data.base_density[2], 0.25f);
  EXPECT_FALSE(p->data.adaptation.has_value());
  EXPECT_EQ(p->data.density_curves_model.centers(2, 1), 0.2f);
}

// A camera film carries the neutral spectral adaptation, a print material none; both
// read back, and the neutral window weighs every wavelength of the grid fully.
TEST(ProfileJson, CameraFilmsCarryTheNeutralAdaptation) {
  for (const char* type : {"negative", "positive"}) {
    SCOPED_TRACE(type);
    StockManifest m = paper_manifest();
    m.type = type;
    const std::string text = profile_json_text("f_u", m, small_record(), "2026-01-02");
    EXPECT_NE(text.find("\"hanatos2025_adaptation_window_params\": [\n            300.0,\n            10.0,\n"
                        "            860.0,\n            10.0\n        ],\n"),
              std::string::npos);
    auto p = film_data::profile_from_bytes("f_u", text);
    ASSERT_TRUE(p.ok()) << p.message();
    ASSERT_TRUE(p->data.adaptation.has_value());
    const spectral::AdaptationWindow& window = p->data.adaptation->window;
    EXPECT_EQ(window, (spectral::AdaptationWindow{300.0f, 10.0f, 860.0f, 10.0f}));
    // The weight must be exactly 1, not merely close, or the neutral window would alter the
    // spectra slightly.
    for (double nm : wavelength_grid())
      EXPECT_EQ(spectral::adaptation_window_weight(static_cast<float>(nm), window), 1.0f) << nm;
    for (const auto& row : p->data.adaptation->surface)
      for (float v : row) EXPECT_EQ(v, 0.0f);
  }
}

TEST(ProfileJson, PositiveMappingAndTargetPrint) {
  StockManifest m = paper_manifest();
  m.type = "positive";
  // Set as target_paper in the manifest, it is written under the key target_print.
  m.target_paper = "kodak_2383";
  m.viewing_illuminant = "K75P";
  const std::string text = profile_json_text("x_u", m, small_record(), "2026-01-02");
  EXPECT_NE(
      text.find("\"type\": \"positive\",\n        \"support\": \"film\",\n        \"stage\": \"filming\""),
      std::string::npos);
  EXPECT_NE(text.find("\"target_print\": \"kodak_2383\""), std::string::npos);
  EXPECT_NE(text.find("\"viewing_illuminant\": \"K75P\""), std::string::npos);
}

TEST(WriteProfileJson, ReplacesAtomicallyAndFailsIntoAMissingFolder) {
  TempDir dir;
  const auto path = dir.path() / "p_uc.json";
  // An old file must already stand there for the replacement to be tested.
  dir.write("p_uc.json", "old");
  ASSERT_TRUE(write_profile_json(path, "p_uc", paper_manifest(), small_record()).ok());
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_EQ(ss.str().rfind("{\n", 0), 0u);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "p_uc.json.tmp"));

  const auto missing = dir.path() / "no" / "p.json";
  // A failed write must not create the absent parent folder as a side effect.
  EXPECT_FALSE(write_profile_json(missing, "p", paper_manifest(), small_record()).ok());
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "no"));
}

}  // namespace
}  // namespace tintaver::profile_generator
