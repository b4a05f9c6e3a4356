// Stock manifests: defaults, accepted forms and the messages of bad members; the
// stock listing skips what it cannot read.
#include "profile_generator/manifest.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "support/temp_dir.hpp"

namespace tintaver::profile_generator {
namespace {

// Feeds manifest texts to the reader and checks the parsed members or the error message, then
// lists a folder that mixes good, broken and unrelated entries. This constant holds the members a
// manifest cannot do without; tests append lines to it to vary one thing at a time. One bad
// manifest is an error for the reader but just a warning for the listing.
const std::string kRequired =
    "name = \"A\"\ntype = \"negative\"\nuse = \"still\"\nantihalation = \"weak\"\n"
    "densitometer = \"status_M\"\nreference_illuminant = \"D55\"\n";

TEST(StockManifest, RequiredMembersAloneTakeTheDefaults) {
  TempDir dir;
  // The integer 1 must be accepted for a floating-point member, and the unknown table must be
  // ignored.
  auto m =
      read_stock_manifest(dir.write("manifest.toml", kRequired + "data_trustability = 1\n[extra]\nx = 1\n"));
  ASSERT_TRUE(m.ok()) << m.message();
  EXPECT_EQ(m->name, "A");
  EXPECT_EQ(m->antihalation, film_data::Antihalation::Weak);
  EXPECT_EQ(m->log_sensitivity_density_over_min, 0.2);
  EXPECT_EQ(m->data_trustability, 1.0);
  EXPECT_FALSE(m->viewing_illuminant || m->target_paper || m->dye_density_cmy_donor || m->align_mid_exp);
}

TEST(StockManifest, BadMembersAreReportedInsideTheParseMessage) {
  TempDir dir;
  // An empty reason marks a text that must parse, here one with two unknown keys. The second case
  // lacks more than the name, yet the name is what gets reported.
  struct Case {
    std::string text;
    std::string reason;
  } cases[] = {
      {"type = \"paper\"\n", "missing field `name`"},
      {"use = \"still\"\n", "missing field `name`"},
      {kRequired + "extra = \"x\"\nuse2 = 5\n", ""},
      {"name = \"A\"\ntype = \"paper\"\nuse = \"Still\"\n",
       "unknown variant `Still`, expected `still` or `cine`"},
      {kRequired + "align_mid_exp = 3\n", "invalid type: integer `3`, expected a string"},
      {"name = \"A\"\nname = \"B\"\n", "TOML parse error"},
  };
  for (const auto& c : cases) {
    const auto path = dir.write("manifest.toml", c.text);
    auto m = read_stock_manifest(path);
    if (c.reason.empty()) {
      EXPECT_TRUE(m.ok()) << m.message();
      continue;
    }
    ASSERT_FALSE(m.ok()) << c.text;
    // The prefix is anchored at the start, while the reason may stand anywhere after it.
    EXPECT_EQ(m.message().rfind("Failed to parse " + path.string() + ": ", 0), 0u) << m.message();
    EXPECT_NE(m.message().find(c.reason), std::string::npos) << m.message();
  }
}

TEST(ListStocks, SkipsFoldersWithoutOrWithBrokenManifests) {
  TempDir dir;
  dir.write("negative/good/manifest.toml", kRequired);
  dir.write("negative/broken/manifest.toml", "name = \n");
  dir.write("negative/empty/readme.txt", "");
  dir.write("negative/file.txt", "");
  std::vector<SourceStock> stocks;
  std::ostringstream err;
  list_stocks(dir.path() / "negative", stocks, err);
  // A folder that does not exist adds no entry. Both calls append to the same vector, so the count
  // below covers them together.
  list_stocks(dir.path() / "missing", stocks, err);
  ASSERT_EQ(stocks.size(), 1u);
  // The name is that of the folder; the manifest itself says "A".
  EXPECT_EQ(stocks[0].name, "good");
  EXPECT_EQ(err.str().rfind(
                "Warning: failed to load " + (dir.path() / "negative/broken/manifest.toml").string(), 0),
            0u);
}

}  // namespace
}  // namespace tintaver::profile_generator
