// The built executable's command-line modes, run as a user would run them.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "export/export.hpp"
#include "gamut/spaces.hpp"
#include "raw/imageload.hpp"
#include "support/cielab.hpp"
#include "support/cli_fixture.hpp"
#include "support/cube_reader.hpp"
#include "support/paths.hpp"

namespace tintaver {
namespace {

namespace fs = std::filesystem;

// The RGB bytes of a PNG file; empty when it does not read.
std::vector<std::uint8_t> read_png_rgb(const fs::path& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return {};
  return rgb;
}

class Cli : public CliFixture {};

const char* kRenderUsage =
    "usage: --render <input.DNG> <output.png> [--repeat N] [--set id=value ...] [--sweep id=from..to] "
    "[--analyse] "
    "[--roi x,y,w,h] [--roi-margin N] [--roi-verify [--isolate truncation|context|resolution]] [--zoom "
    "density]\n";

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
      // An argument that is not UTF-8 text stops any mode, the window's too.
      {{"--render", "a.png", "b\xff.png"}, "ERROR: argument 3 is not valid UTF-8: "},
      {{"--open", "caf\xc3"}, "ERROR: argument 2 is not valid UTF-8: "},
  };
  for (const auto& c : cases) {
    const CliRun r = run(c.args);
    EXPECT_EQ(r.status, 2) << c.args[0] << " " << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
  // With no one-shot mode the window opens; without a display it cannot, and says so.
  const CliRun none = run({}, "env -u DISPLAY -u WAYLAND_DISPLAY");
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err.rfind("ERROR: the window cannot open: ", 0), 0u) << none.err;
}

// The window's desktop libraries (the file chooser's toolkit, the icons' renderer, the
// updater's HTTPS client, signature check and archive reader) are opened when first
// used: a one-shot run does not load the hundred libraries they bring.
TEST_F(Cli, AOneShotRunLoadsNoDesktopLibrary) {
  const CliRun r = run({"--render"}, "LD_TRACE_LOADED_OBJECTS=1");
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_NE(r.out.find("libtbb"), std::string::npos) << r.out;
  for (const char* library :
       {"libgtk-3", "libgdk-3", "librsvg-2", "libcairo", "libpango", "libcurl", "libcrypto", "libarchive"})
    EXPECT_EQ(r.out.find(library), std::string::npos) << library << " is loaded at start:\n" << r.out;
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

// The enlarger's table is made, and announced, once a render, on the host as on the
// device (Mesa's software driver allowed).
TEST_F(Cli, EachStockTableIsBakedOnceARender) {
  for (const char* env : {"", "TINTAVER_GPU_SOFTWARE=1"}) {
    SCOPED_TRACE(env);
    const CliRun r = run({"--render", small_picture().string(), "out.png"}, env);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string note = "[Stage 8 LUT] Generating ";
    const std::size_t first = r.err.find(note);
    ASSERT_NE(first, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(note, first + 1), std::string::npos) << r.err;
  }
}

// With the scene light on, the balance a render needs is searched once a command, its
// outcome told once whatever the number of renders: balanced under tungsten, nothing
// to search under the film's own reference light, the closest the head reaches under
// a candle-warm light beyond it.
TEST_F(Cli, TheSceneLightIsBalancedOnceACommandAndItsOutcomeToldOnce) {
  struct Case {
    const char* kelvin;
    std::string told;  // the line's start; empty when none is due
  };
  const Case cases[] = {
      {"3200", "[Scene light] kodak_gold_200/kodak_supra_endura balanced for BB3200 in "},
      {"5500", ""},
      {"1800",
       "[Scene light] kodak_gold_200/kodak_supra_endura cannot fully balance BB1800 (head at its limit): "},
  };
  const fs::path input = small_picture();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kelvin);
    const CliRun r =
        run({"--render", input.string(), "out.png", "--repeat", "2", "--set", "spectral_scene_light=1",
             "--set", std::string("white_balance_temperature=") + c.kelvin});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::size_t first = r.err.find("[Scene light]");
    if (c.told.empty()) {
      EXPECT_EQ(first, std::string::npos) << r.err;
      continue;
    }
    EXPECT_EQ(r.err.substr(first, c.told.size()), c.told) << r.err;
    EXPECT_EQ(r.err.find("[Scene light]", first + 1), std::string::npos) << r.err;
  }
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

// On the device (Mesa's software driver allowed), the report adds the device times
// the warm runs' timestamps delivered.
TEST_F(Cli, RendersOnTheDeviceReportTheDeviceTimes) {
  const CliRun r =
      run({"--render", small_picture().string(), "out.png", "--repeat", "2"}, "TINTAVER_GPU_SOFTWARE=1");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("=== RENDER, 2 runs ==="), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("\ndevice  busy "), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("the device never delivered its timestamps"), std::string::npos) << r.out;
}

TEST_F(Cli, RegionRendersMatchTheWholeFrame) {
  for (const char* isolate : {"resolution", "truncation"}) {
    const CliRun r = run({"--render", small_picture().string(), "out.png", "--roi", "8,6,16,12",
                          "--roi-verify", "--isolate", isolate});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find(std::string("isolating ") + isolate), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("whole ROI:  max 0 levels, 0.0000% of channels moved"), std::string::npos) << r.err;
  }
}

// The DaVinci Intermediate code of a linear value, the inverse of the still decoding.
float intermediate_code(float x) {
  return x <= 0.00262409f ? x * 10.44426855f : (std::log2(x + 0.0075f) + 7.0f) * 0.07329248f;
}

float srgb_encoded(float x) {
  x = std::fmax(x, 0.0f);
  return x <= 0.0031308f ? 12.92f * x : 1.055f * std::pow(x, 1.0f / 2.4f) - 0.055f;
}

TEST_F(Cli, TheExportedLutAppliedToAPictureGivesItsRender) {
  const CliRun baked = run({"--export-lut", "look.cube"});
  ASSERT_EQ(baked.status, 0) << baked.err << baked.out;
  EXPECT_NE(baked.out.find("[lut] 35937 nodes in "), std::string::npos) << baked.out;
  const std::string text = slurp(dir_ / "look.cube");
  EXPECT_EQ(text.rfind("TITLE \"kodak_gold_200 kodak_supra_endura 33 ", 0), 0u) << text.substr(0, 80);
  const auto cube = testing::read_cube(text);
  ASSERT_TRUE(cube);
  EXPECT_EQ(cube->size, 33u);

  // Patches of code values in the look's still space (the LUT's input space) on a
  // mid-grey ground, each 12 pixels wide so that the couplers' sideways spread of
  // under a pixel leaves their centres alone.
  constexpr std::uint32_t kPatch = 12, kColumns = 8, kRows = 6, w = kPatch * kColumns, h = kPatch * kRows;
  std::vector<std::array<std::uint8_t, 3>> codes;
  for (std::uint8_t r : {40, 100, 160, 220})
    for (std::uint8_t g : {60, 130, 200})
      for (std::uint8_t b : {50, 120, 190, 240}) codes.push_back({r, g, b});
  ASSERT_EQ(codes.size(), kColumns * kRows);
  std::vector<std::uint8_t> rgb(std::size_t(w) * h * 3);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c)
        rgb[(std::size_t(y) * w + x) * 3 + c] = codes[(y / kPatch) * kColumns + x / kPatch][c];
  ASSERT_TRUE(write_png(dir_ / "patches.png", rgb, w, h));
  const CliRun rendered = run({"--render", "patches.png", "render.png"});
  ASSERT_EQ(rendered.status, 0) << rendered.err;
  const auto picture = read_png_rgb(dir_ / "render.png");
  ASSERT_EQ(picture.size(), rgb.size());

  // A table holds no metering: the render's automatic exposure, read from its log,
  // is applied to the code values before the table is read.
  const std::size_t at = rendered.out.find("auto exposure ");
  ASSERT_NE(at, std::string::npos) << rendered.out;
  const float ev = std::stof(rendered.out.substr(at + 14));
  std::vector<float> errors;
  for (std::size_t i = 0; i < codes.size(); ++i) {
    std::array<float, 3> code;
    for (int c = 0; c < 3; ++c) {
      const float v = codes[i][c] / 255.0f;
      const float linear = v <= 0.02740668f ? v / 10.44426855f : std::exp2(v / 0.07329248f - 7.0f) - 0.0075f;
      code[c] = intermediate_code(linear * std::exp2(ev));
    }
    const auto graded = cube->trilinear(code);  // Rec.709 primaries, a 2.4 power
    const std::size_t cx = (i % kColumns) * kPatch + kPatch / 2, cy = (i / kColumns) * kPatch + kPatch / 2;
    for (int c = 0; c < 3; ++c) {
      const float expected = srgb_encoded(std::pow(graded[c], 2.4f)) * 255.0f;
      const float got = picture[(cy * w + cx) * 3 + c];
      errors.push_back(std::fabs(expected - got));
    }
  }
  // The table is read trilinearly between nodes 8 code values apart, while the render
  // reads its own stage tables; where the print and the gamut compression bend sharply
  // (saturated patches, more so on the papers' short toe and shoulder and their pure
  // dyes) the two part by tens of levels, near grey by a few.
  std::sort(errors.begin(), errors.end());
  const float median = errors[errors.size() / 2], largest = errors.back();
  std::printf("graded against rendered patches (auto exposure %+.4f EV): median %.2f, largest %.2f levels\n",
              ev, median, largest);
  EXPECT_LT(median, 6.0f);
  EXPECT_LT(largest, 85.0f);

  // OpenColorIO reads the file: at a lattice node it returns that node's values.
  ASSERT_TRUE(fs::exists("/usr/bin/ociochecklut"))
      << "ociochecklut (opencolorio-tools) is installed by install-deps";
  const std::string cmd =
      "/usr/bin/ociochecklut " + shell_quote((dir_ / "look.cube").string()) + " 0.5 0.25 0.75 2>&1";
  std::FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  float r0 = -1, g0 = -1, b0 = -1;
  EXPECT_EQ(std::fscanf(p, "%f %f %f", &r0, &g0, &b0), 3);
  EXPECT_EQ(pclose(p), 0);
  const auto& node = cube->node(16, 8, 24);
  EXPECT_NEAR(r0, node[0], 1e-5f);
  EXPECT_NEAR(g0, node[1], 1e-5f);
  EXPECT_NEAR(b0, node[2], 1e-5f);
}

TEST_F(Cli, FitDensityCurvesModelReadsTheHandKeptProfilesAndFailsOnAMissingOne) {
  // The source tree as a fresh clone has it keeps no hand-kept profiles: every stock is
  // named with its missing file, and the built-in copies do not stand in for them.
  ASSERT_FALSE(fs::exists(fs::path(testing::kSourceDir) / "data" / "profiles"));
  const CliRun fresh = run({"--fit-density-curves-model"}, "cd " + shell_quote(testing::kSourceDir) + " &&");
  EXPECT_EQ(fresh.status, 1) << fresh.err;
  EXPECT_NE(fresh.out.find("\n0 stocks.\n"), std::string::npos) << fresh.out;
  EXPECT_NE(fresh.err.find("kodak_gold_200                     data/profiles/kodak_gold_200.json: "),
            std::string::npos)
      << fresh.err;
  EXPECT_NE(fresh.err.find("ERROR: 28 of 28 stocks could not be checked"), std::string::npos) << fresh.err;

  fs::create_directories(dir_ / "data" / "profiles");
  const CliRun missing = run({"--fit-density-curves-model", "--stock", "kodak_gold_200"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("kodak_gold_200                     data/profiles/kodak_gold_200.json: "),
            std::string::npos)
      << missing.err;
  EXPECT_NE(missing.out.find("\n0 stocks.\n"), std::string::npos) << missing.out;
  EXPECT_NE(missing.err.find("ERROR: 1 of 1 stocks could not be checked; their profiles are read from "),
            std::string::npos)
      << missing.err;
}

TEST_F(Cli, CalibrateNeutralFiltersSkipsSlidesAndSolvesFromTheTable) {
  const CliRun slide = run({"--calibrate-neutral-filters", "--film", "kodak_ektachrome_100"});
  EXPECT_EQ(slide.status, 1) << slide.err;
  EXPECT_NE(
      slide.out.find("kodak_ektachrome_100         skipped: reversal stock, the enlarger does not run\n"),
      std::string::npos)
      << slide.out;

  // The table is calibrated for the default film: each pair converges from its entry
  // and, written, lands in the table file under the working directory (which must
  // exist before the first write).
  fs::create_directories(dir_ / "data");
  fs::copy_file(fs::path(testing::kSourceDir) / "data" / "enlarger_neutral_ymc_filters.json",
                dir_ / "data" / "enlarger_neutral_ymc_filters.json");
  const CliRun solved =
      run({"--calibrate-neutral-filters", "--film", "kodak_gold_200", "--write-neutral-filters"});
  EXPECT_EQ(solved.status, 0) << solved.err << solved.out;
  EXPECT_NE(solved.out.find("Solving neutral filters for 1 film x 8 paper = 8 pairs, illuminant TH-KG3-L\n"),
            std::string::npos);
  EXPECT_NE(solved.out.find("\n8/8 converged."), std::string::npos) << solved.out;
  EXPECT_NE(solved.out.find("kodak_gold_200               kodak_supra_endura         "), std::string::npos);
  EXPECT_EQ(solved.out.find("Nothing written"), std::string::npos);
  EXPECT_EQ(solved.err.find("write failed"), std::string::npos) << solved.err;
  const std::string table = slurp(dir_ / "data" / "enlarger_neutral_ymc_filters.json");
  EXPECT_NE(table.find("kodak_gold_200"), std::string::npos);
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
      {{"--render", input.string(), "bad.png", "--set", "film_stock=25"},
       "ERROR: film_stock has no option 25\n"},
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
  for (const char* line :
       {"[render] run 1 of 3: print_exposure = 0.8\n",
        "[render] run 2 of 3: print_exposure = ", "[render] run 3 of 3: print_exposure = 1.2"})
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
  ASSERT_TRUE(fs::exists("/usr/bin/tiffinfo")) << "tiffinfo (libtiff-tools) is installed by install-deps";
  const std::string cmd = "/usr/bin/tiffinfo " + shell_quote((dir_ / "linear.tif").string()) + " > " +
                          shell_quote((dir_ / "info").string()) + " 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  const std::string info = slurp(dir_ / "info");
  EXPECT_NE(info.find("Image Width: 64 Image Length: 48"), std::string::npos) << info;
  EXPECT_NE(info.find("Bits/Sample: 32"), std::string::npos) << info;
  EXPECT_NE(info.find("Sample Format: IEEE floating point"), std::string::npos) << info;
  EXPECT_NE(info.find("Samples/Pixel: 3"), std::string::npos) << info;
}

// The mean code values of a rectangle of a decoded still.
std::array<double, 3> mean_code(const imageload::StillImage& im, std::uint32_t x0, std::uint32_t y0,
                                std::uint32_t w, std::uint32_t h) {
  std::array<double, 3> sum{};
  for (std::uint32_t y = y0; y < y0 + h; ++y)
    for (std::uint32_t x = x0; x < x0 + w; ++x)
      for (int c = 0; c < 3; ++c) sum[c] += im.samples[(std::size_t(y) * im.width + x) * 3 + c];
  for (double& v : sum) v /= double(w) * h;
  return sum;
}

// CIELAB of a chart colour: DaVinci Intermediate code values of DaVinci Wide Gamut RGB.
testing::Lab chart_lab(const std::array<double, 3>& code) {
  using lut_export::InputGamma;
  static const auto to_xyz =
      lut_export::primaries_to_xyz({0.8, 0.313}, {0.1682, 0.9877}, {0.079, -0.1155}, {0.3127, 0.329});
  std::array<double, 3> lin{}, xyz{};
  for (int c = 0; c < 3; ++c)
    lin[c] = lut_export::decode_input_gamma(InputGamma::DaVinciIntermediate, static_cast<float>(code[c])) /
             1.0222222;
  for (int r = 0; r < 3; ++r) xyz[r] = to_xyz[r][0] * lin[0] + to_xyz[r][1] * lin[1] + to_xyz[r][2] * lin[2];
  return testing::lab_from_xyz(xyz);
}

// The sample through the default look: the test colours keep their hue family, the
// grey wedge rises step by step, and the grey ramp's ends (linear 0 and 1.0) print as a
// deep neutral black (chroma within 3.5; the default negative's black is a little blue)
// and a white near the paper's (L* 90 or more: the default paper's toes are long enough
// that a light colour keeps its hue, which costs the white about 1.3 L*).
TEST_F(Cli, SampleChartPrintsItsHuesAWedgeAndPaperBlackAndWhite) {
  const fs::path chart = fs::path(testing::kSourceDir) / "samples" / "chart.png";
  const CliRun r = run({"--render", chart.string(), "print.png"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto in = imageload::read_still(chart);
  auto out = imageload::read_still(dir_ / "print.png");
  ASSERT_TRUE(in.ok()) << in.message();
  ASSERT_TRUE(out.ok()) << out.message();
  ASSERT_EQ(out->width, 1200u);
  ASSERT_EQ(out->height, 800u);

  // Geometry of tools/make_sample/make_sample.py: 24-pixel margin, 8 + 7 cells of
  // 144 x 200 (patches 132 wide, rows 212 apart), then 11 wedge steps 104 wide and the
  // ramp from x = 24 to 1176; each is sampled well inside its edges.
  std::ostringstream table;
  table << "patch   chart L*  C*   h      print L*  C*   h     turn\n";
  for (std::uint32_t i = 0; i < 15; ++i) {
    const std::uint32_t x0 = 24 + (i % 8) * 144 + 6 + 30, y0 = 24 + (i / 8) * 212 + 40;
    const auto ref = chart_lab(mean_code(*in, x0, y0, 72, 120));
    const auto got = testing::lab_from_srgb_code(mean_code(*out, x0, y0, 72, 120));
    const double turn = testing::hue_turn(ref.hue(), got.hue());
    table << fmt::format("{:5}   {:6.1f} {:5.1f} {:6.1f}   {:6.1f} {:5.1f} {:6.1f}  {:+6.1f}\n", i + 1, ref.l,
                         ref.chroma(), ref.hue(), got.l, got.chroma(), got.hue(), turn);
    if (ref.chroma() >= 25) {
      EXPECT_LE(std::fabs(turn), 30.0) << "test colour " << i + 1;
    }
  }
  table << "step   print L*   a*     b*\n";
  double previous = -1;
  for (std::uint32_t i = 0; i < 11; ++i) {
    const auto got = testing::lab_from_srgb_code(mean_code(*out, 24 + i * 104 + 25, 490, 54, 60));
    table << fmt::format("{:4}   {:6.1f} {:+6.1f} {:+6.1f}\n", i, got.l, got.a, got.b);
    EXPECT_GT(got.l, previous + 1.0) << "wedge step " << i;
    previous = got.l;
  }
  const auto black = testing::lab_from_srgb_code(mean_code(*out, 26, 640, 6, 120));
  const auto white = testing::lab_from_srgb_code(mean_code(*out, 1168, 640, 6, 120));
  table << fmt::format("black  {:6.1f} {:+6.1f} {:+6.1f}\nwhite  {:6.1f} {:+6.1f} {:+6.1f}\n", black.l,
                       black.a, black.b, white.l, white.a, white.b);
  std::cout << table.str();
  EXPECT_LE(black.l, 12.0);
  EXPECT_LE(black.chroma(), 3.5);
  EXPECT_GE(white.l, 90.0);
}

}  // namespace
}  // namespace tintaver
