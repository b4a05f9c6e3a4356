// The generator run: listing, the skip rule, the processing order, failures that cost
// only their own stock, and regenerating a built-in profile from the committed sources.
#include "profile_generator/make_profiles.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "film_data/stock_catalogue.hpp"
#include "support/paths.hpp"
#include "support/temp_dir.hpp"
#include "util/embedded_assets.hpp"

namespace tintaver::profile_generator {
namespace {

namespace fs = std::filesystem;

// Runs the whole generator on throwaway source trees and reads its result from the return value
// and the two captured streams, then rebuilds the built-in stocks from the real sources. The small
// trees hold manifests without curve files, so a stock there can be listed, ordered and skipped,
// but fails once its data are loaded. This helper writes such a manifest for a given type. The
// large test spreads the stocks over threads, collects results by index and compares them after
// the threads have joined.
std::string manifest(const std::string& type) {
  return "name = \"N\"\ntype = \"" + type +
         "\"\nuse = \"still\"\nantihalation = \"no\"\ndensitometer = \"d\"\nreference_illuminant = \"D55\"\n";
}

// The first member is the number of failed stocks, or kNoStockToMake when there was nothing to
// choose from.
struct RunResult {
  int failed;
  std::string out, err;
};

// Source, profile and output folders sit side by side under dir, so a test can place files in them
// beforehand and call again on the same state.
RunResult run(const TempDir& dir, MakeProfilesArgs args) {
  std::ostringstream out, err;
  const int failed =
      make_profiles(dir.path() / "source", dir.path() / "profiles", dir.path() / "out", args, {out, err});
  return {failed, out.str(), err.str()};
}

TEST(MakeProfiles, FailuresCostOnlyTheirStockAndPapersComeFirst) {
  TempDir dir;
  dir.write("source/film/negative/neg/manifest.toml", manifest("negative"));
  dir.write("source/film/positive/pos/manifest.toml", manifest("positive"));
  dir.write("source/paper/pap/manifest.toml", manifest("paper"));
  // A number is no valid name, so this manifest is warned about and left out of the listing.
  dir.write("source/paper/bad/manifest.toml", "name = 3\n");
  const RunResult r = run(dir, {});
  // The three listed stocks fail for want of curve files; the unreadable manifest is not counted.
  EXPECT_EQ(r.failed, 3);
  EXPECT_NE(r.out.find("Found 3 stock(s):\n"), std::string::npos);
  EXPECT_NE(r.out.find("  neg \u2014 N (negative)\n"), std::string::npos);
  const auto pap = r.out.find("--- Generating paper profile: pap ---");
  const auto neg = r.out.find("--- Generating negative profile: neg ---");
  const auto pos = r.out.find("--- Generating positive profile: pos ---");
  // A heading that was not found gives npos, the largest value, so the two comparisons and the
  // last test together prove that all three are present and in order.
  EXPECT_TRUE(pap < neg && neg < pos && pos != std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n=== Done ===\n"), std::string::npos);
  EXPECT_NE(r.err.find("Warning: failed to load "), std::string::npos);
  EXPECT_NE(r.err.find("  ERROR loading data: Failed to read "), std::string::npos);
}

TEST(MakeProfiles, SkipsCompleteStocksUnlessForcedAndFilters) {
  TempDir dir;
  dir.write("source/paper/pap/manifest.toml", manifest("paper"));
  // A stock is complete when both this file and the one in the output folder exist; the empty
  // objects suffice for that.
  dir.write("profiles/pap.json", "{}");
  dir.write("out/pap_uc.json", "{}");
  RunResult r = run(dir, {});
  EXPECT_EQ(r.failed, 0);
  EXPECT_NE(r.out.find("Skipping pap \u2014 all profiles already exist\n"), std::string::npos);
  EXPECT_NE(r.out.find("Summary: 0 to generate, 1 skipped\n"), std::string::npos);
  EXPECT_NE(r.out.find("Nothing to do. Use --force to regenerate existing profiles.\n"), std::string::npos);

  // Forcing makes the stock run again. It then lacks curve files, so the test looks at the summary
  // and not at the failure count.
  r = run(dir, {std::nullopt, true});
  EXPECT_NE(r.out.find("Summary: 1 to generate, 0 skipped\n"), std::string::npos);

  r = run(dir, {std::string("other"), false});
  EXPECT_EQ(r.failed, kNoStockToMake);
  EXPECT_NE(r.err.find("ERROR: No stock matching 'other' found.\n"), std::string::npos);

  // With one of the two files gone the stock is incomplete and is picked up without force.
  fs::remove(dir.path() / "profiles/pap.json");
  r = run(dir, {});
  EXPECT_NE(r.out.find("Summary: 1 to generate, 0 skipped\n"), std::string::npos);
}

TEST(MakeProfiles, EmptySourceFolder) {
  TempDir dir;
  fs::create_directories(dir.path() / "source");
  const RunResult r = run(dir, {});
  EXPECT_EQ(r.failed, kNoStockToMake);
  EXPECT_NE(r.err.find("ERROR: No stocks found in " + (dir.path() / "source").string()), std::string::npos);
}

// Strips the metadata and info blocks: what remains are the data the generator computed.
std::string data_block(const std::string& text) {
  const auto at = text.find("    \"data\": {");
  // A missing key gives an empty string. The caller checks for that, or two empty blocks would
  // compare equal.
  return at == std::string::npos ? std::string() : text.substr(at);
}

std::string slurp(const fs::path& path) {
  // Binary mode keeps line ends as written, which a byte comparison needs.
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Every built-in profile is what the generator makes of the committed sources: each
// stock is regenerated (several at once) and its data compared byte for byte.
TEST(MakeProfiles, RegeneratesEveryBuiltInProfileFromTheCommittedSources) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the full fit of every stock is too slow under the sanitizers";
#endif
  const fs::path sources = fs::path(testing::kSourceDir) / "data" / "source";
  TempDir dir;
  fs::create_directories(dir.path() / "profiles");
  const auto& stocks = film_data::stock_catalogue();
  // Both vectors get their full size before the threads start. Each index belongs to one worker,
  // so the writes need no lock; int rather than bool matters, as vector<bool> packs neighbours
  // into shared bytes.
  std::vector<std::string> logs(stocks.size());
  std::vector<int> failed(stocks.size(), 0);
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> workers;
  // hardware_concurrency may return 0, and the maximum still gives two workers.
  for (unsigned t = 0; t < std::max(2u, std::thread::hardware_concurrency()); ++t)
    workers.emplace_back([&] {
      // The atomic increment hands each index to one worker, and a worker stops when its number
      // reaches the size.
      for (std::size_t i; (i = next++) < stocks.size();) {
        std::ostringstream out, err;
        // An output folder per stock keeps parallel runs from mixing their results.
        const fs::path output = dir.path() / std::string(stocks[i].id);
        failed[i] = make_profiles(sources, dir.path() / "profiles", output, {std::string(stocks[i].id), true},
                                  {out, err});
        logs[i] = err.str();
      }
    });
  // The joins come before the first ASSERT: an early return with joinable threads would end the
  // process.
  for (auto& w : workers) w.join();
  // Pins the catalogue size, so a shortened list cannot pass by checking less.
  ASSERT_EQ(stocks.size(), 28u);
  for (std::size_t i = 0; i < stocks.size(); ++i) {
    const std::string id(stocks[i].id);
    EXPECT_EQ(failed[i], 0) << id << ": " << logs[i];
    EXPECT_EQ(logs[i], "") << id;
    const fs::path output = dir.path() / id;
    // The _uc file is preferred, with _u taken where the run made no _uc.
    const fs::path made =
        fs::exists(output / (id + "_uc.json")) ? output / (id + "_uc.json") : output / (id + "_u.json");
    const auto builtin = assets::text("profiles", id + ".json");
    ASSERT_TRUE(builtin.has_value()) << id;
    const std::string expected = data_block(slurp(made));
    EXPECT_FALSE(expected.empty()) << id;
    // A plain boolean check avoids dumping two whole profiles into the log on a mismatch.
    EXPECT_TRUE(expected == data_block(std::string(*builtin))) << id << " differs from " << made;
  }
}

}  // namespace
}  // namespace tintaver::profile_generator
