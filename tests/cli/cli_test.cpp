// The built executable's command-line modes, run as a user would run them.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>

#include "support/cli_fixture.hpp"

namespace tintaver {
namespace {

namespace fs = std::filesystem;

class Cli : public CliFixture {};

const char* kRenderUsage =
    "usage: --render <input.DNG> <output.png> [--repeat N] [--set id=value ...] [--sweep id=from..to] [--analyse] "
    "[--roi x,y,w,h] [--roi-margin N] [--roi-verify [--isolate truncation|context|resolution]] [--zoom density]\n";

TEST_F(Cli, BadCommandLinesExitWithStatusTwoAndTheirMessage) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"--render"}, kRenderUsage},
      {{"--render", "in.png"}, kRenderUsage},
      {{"--render", "a.png", "b.png", "--roi", "1,2,3"}, "ERROR: --roi: expected x,y,w,h, got 1,2,3\n"},
      {{"--render", "a.png", "b.png", "--roi", "1,2,0,4"}, "ERROR: --roi: 1,2,0,4 has no area\n"},
      {{"--render", "a.png", "b.png", "--isolate", "context"},
       "ERROR: --isolate names what --roi-verify measures; pass it too\n"},
      {{"--render", "a.png", "b.png", "--zoom", "0"},
       "ERROR: --zoom: expected device pixels per source pixel, above zero\n"},
      {{"--render", "a.png", "b.png", "--set", "grain"}, "--set: expected id=value, got grain\n"},
      {{"--render", "a.png", "b.png", "--set", "grain_amount="}, "--set grain_amount:  is not a number\n"},
      {{"--render", "a.png", "b.png", "--dichroic", "foo"},
       "unknown dichroic set 'foo' -- expected 'durst' or 'analytic'\n"},
      {{"--export-lut"}, "usage: --export-lut <out.cube> [--set id=value ...]\n"},
      {{"--calibrate-neutral-filters", "--dichroic", "analytic", "--write-neutral-filters"},
       "--write-neutral-filters only writes the set the application renders with\n"},
      {{"--calibrate-neutral-filters", "--dichroic", ""},
       "unknown dichroic set '' -- expected 'durst' or 'analytic'\n"},
  };
  for (const auto& c : cases) {
    const CliRun r = run(c.args);
    EXPECT_EQ(r.status, 2) << c.args[0] << " " << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
  const CliRun none = run({});
  EXPECT_EQ(none.status, 2);
  EXPECT_EQ(none.err.rfind("ERROR: ", 0), 0u) << none.err;
}

TEST_F(Cli, RenderWritesAPngAndFailedJobsExitWithOne) {
  const fs::path input = small_picture();
  const CliRun ok = run({"--render", input.string(), "out.png"});
  ASSERT_EQ(ok.status, 0) << ok.err << ok.out;
  EXPECT_TRUE(fs::exists(dir_ / "out.png"));
  EXPECT_NE(ok.out.find("stages, "), std::string::npos);  // the timing report at debug level

  const CliRun missing = run({"--render", "missing.png", "out2.png"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err.rfind("ERROR: ", 0), 0u) << missing.err;
}

TEST_F(Cli, RepeatedRendersReportColdAndWarmRuns) {
  const CliRun r = run({"--render", small_picture().string(), "out.png", "--repeat", "3"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("[render] warm run 2 of 3"), std::string::npos);
  EXPECT_NE(r.err.find("[render] warm run 3 of 3"), std::string::npos);
  EXPECT_NE(r.err.find("=== RENDER, 3 runs ==="), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("\ncold  "), std::string::npos);
  EXPECT_NE(r.err.find("\nwarm  "), std::string::npos);
}

TEST_F(Cli, RegionRendersMatchTheWholeFrame) {
  for (const char* isolate : {"resolution", "truncation"}) {
    const CliRun r = run({"--render", small_picture().string(), "out.png", "--roi", "8,6,16,12", "--roi-verify",
                       "--isolate", isolate});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find(std::string("isolating ") + isolate), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("whole ROI:  max 0 levels, 0.0000% of channels moved"), std::string::npos) << r.err;
  }
}

TEST_F(Cli, ExportLutWritesTheDefaultLookThatOpenColorIoReads) {
  const CliRun r = run({"--export-lut", "look.cube"});
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  EXPECT_NE(r.out.find("[lut] 35937 nodes in "), std::string::npos) << r.out;
  const std::string text = slurp(dir_ / "look.cube");
  EXPECT_EQ(text.rfind("TITLE \"kodak_gold_200 kodak_supra_endura 33 ", 0), 0u) << text.substr(0, 80);
  std::istringstream lines(text);
  std::string line;
  std::size_t nodes = 0;
  bool in_range = true;
  while (std::getline(lines, line)) {
    float r0, g0, b0;
    if (std::sscanf(line.c_str(), "%f %f %f", &r0, &g0, &b0) == 3) {
      ++nodes;
      in_range &= r0 >= 0 && r0 <= 1 && g0 >= 0 && g0 <= 1 && b0 >= 0 && b0 <= 1;
    }
  }
  EXPECT_EQ(nodes, 35937u);
  EXPECT_TRUE(in_range);
  if (!fs::exists("/usr/bin/ociochecklut")) GTEST_SKIP() << "ociochecklut (opencolorio-tools) is not installed";
  const std::string cmd = "/usr/bin/ociochecklut " + shell_quote((dir_ / "look.cube").string()) + " 0.5 0.5 0.5 >/dev/null 2>&1";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
}

TEST_F(Cli, SetControlsChangeTheRenderAndBadValuesWriteNothing) {
  const fs::path input = small_picture();
  ASSERT_EQ(run({"--render", input.string(), "default.png"}).status, 0);
  const CliRun set = run({"--render", input.string(), "portra.png", "--set", "film_stock=0"});
  ASSERT_EQ(set.status, 0) << set.err;
  EXPECT_NE(slurp(dir_ / "default.png"), slurp(dir_ / "portra.png"));

  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"--render", input.string(), "bad.png", "--set", "film_stock=25"}, "ERROR: film_stock has no option 25\n"},
      {{"--render", input.string(), "bad.png", "--set", "scatter_core=1"},
       "ERROR: --set: scatter_core takes no single value\n"},
      {{"--export-lut", "bad.cube", "--set", "paper_stock=8"}, "--export-lut: paper_stock has no option 8\n"},
  };
  for (const auto& c : cases) {
    const CliRun r = run(c.args);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
  EXPECT_FALSE(fs::exists(dir_ / "bad.png"));
  EXPECT_FALSE(fs::exists(dir_ / "bad.cube"));
}

TEST_F(Cli, SweepRendersOneRunPerStep) {
  const CliRun r = run({"--render", small_picture().string(), "out.png", "--sweep", "print_exposure=0.8..1.2",
                        "--repeat", "3"});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* line : {"[render] run 1 of 3: print_exposure = 0.8\n", "[render] run 2 of 3: print_exposure = ",
                           "[render] run 3 of 3: print_exposure = 1.2"})
    EXPECT_NE(r.err.find(line), std::string::npos) << line << r.err;
  EXPECT_EQ(r.err.find("warm run"), std::string::npos);
  const CliRun decode = run({"--render", small_picture().string(), "out.png", "--sweep", "still_gamma=0..1",
                             "--repeat", "2", "--gesture"});
  ASSERT_EQ(decode.status, 0) << decode.err;
  EXPECT_NE(decode.err.find("[render] re-decoded in "), std::string::npos) << decode.err;
  const CliRun unknown = run({"--render", small_picture().string(), "out.png", "--sweep", "nothing=0..1"});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_NE(unknown.err.find("ERROR: --sweep: no control named nothing"), std::string::npos) << unknown.err;
}

TEST_F(Cli, ExportLutTakesSetControls) {
  ASSERT_EQ(run({"--export-lut", "default.cube"}).status, 0);
  const CliRun r = run({"--export-lut", "portra.cube", "--set", "film_stock=0"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string portra = slurp(dir_ / "portra.cube");
  EXPECT_EQ(portra.rfind("TITLE \"kodak_portra_160 ", 0), 0u) << portra.substr(0, 80);
  EXPECT_NE(slurp(dir_ / "default.cube").substr(200), portra.substr(200));
}

TEST_F(Cli, RawToTiffWritesAFloatTiffThatTiffinfoReads) {
  const CliRun r = run({"--raw-to-tiff", small_picture().string(), "linear.tif"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Loading RAW file..."), std::string::npos);
  EXPECT_NE(r.out.find("  Dimensions: 64x48"), std::string::npos) << r.out;
  if (!fs::exists("/usr/bin/tiffinfo")) GTEST_SKIP() << "tiffinfo (libtiff-tools) is not installed";
  const std::string cmd = "/usr/bin/tiffinfo " + shell_quote((dir_ / "linear.tif").string()) + " > " +
                          shell_quote((dir_ / "info").string()) + " 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  const std::string info = slurp(dir_ / "info");
  EXPECT_NE(info.find("Image Width: 64 Image Length: 48"), std::string::npos) << info;
  EXPECT_NE(info.find("Bits/Sample: 32"), std::string::npos) << info;
  EXPECT_NE(info.find("Sample Format: IEEE floating point"), std::string::npos) << info;
  EXPECT_NE(info.find("Samples/Pixel: 3"), std::string::npos) << info;
}

}  // namespace
}  // namespace tintaver
