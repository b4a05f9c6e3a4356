// Every camera's white, as LibRaw reads it: raws of real cameras and made ones (a
// Bayer, an X-Trans and a linear DNG, with and without an as-shot white) developed
// with the white the look starts from, against LibRaw's own development of the same
// file (dcraw_emu, with the camera's white where the file states one, with the
// daylight multipliers where it does not); and their prints, whose greys are neutral
// where the file's white is the light the greys were lit by, and which show the
// picture, not a flat frame.

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "look/develop_state.hpp"
#include "raw/imageload.hpp"
#include "raw/raw_processing.hpp"
#include "spectral/white_balance.hpp"
#include "support/camera_scene.hpp"
#include "support/cielab.hpp"
#include "support/cli_fixture.hpp"
#include "support/raw_fixtures.hpp"

namespace tintaver {
namespace {

using testing::CameraScene;

// A box of a picture: left column, top row, width, height.
struct Box {
  std::uint32_t x, y, w, h;
};

using Rgb = std::array<double, 3>;

Rgb box_mean(std::span<const float> rgb, std::uint32_t width, const Box& b) {
  Rgb sum{};
  for (std::uint32_t r = b.y; r < b.y + b.h; ++r)
    for (std::uint32_t c = b.x; c < b.x + b.w; ++c)
      for (int k = 0; k < 3; ++k) sum[k] += rgb[(std::size_t(r) * width + c) * 3 + k];
  for (double& v : sum) v /= double(b.w) * b.h;
  return sum;
}

// LibRaw's own development of `raw` by dcraw_emu with `options`, written as a 16-bit
// TIFF and read back as floats of 0..1.
std::vector<float> libraw_development(const std::filesystem::path& raw, const std::string& options,
                                      const std::filesystem::path& dir, std::uint32_t& width) {
  const auto out = dir / "libraw.tif";
  const std::string cmd = "/usr/bin/dcraw_emu -4 -T " + options + " -Z " + out.string() + " " + raw.string() +
                          " >" + (dir / "dcraw.txt").string() + " 2>&1";
  if (std::system(cmd.c_str()) != 0) return {};
  TIFF* tif = TIFFOpen(out.c_str(), "r");
  if (!tif) return {};
  std::uint32_t h = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
  std::vector<float> rgb(std::size_t(width) * h * 3);
  std::vector<std::uint16_t> row(std::size_t(width) * 3);
  for (std::uint32_t r = 0; r < h; ++r) {
    if (TIFFReadScanline(tif, row.data(), r, 0) < 0) break;
    for (std::size_t i = 0; i < row.size(); ++i) rgb[std::size_t(r) * width * 3 + i] = row[i] / 65535.0f;
  }
  TIFFClose(tif);
  return rgb;
}

// Linear ProPhoto RGB, with the camera's white or its daylight multipliers.
constexpr const char* kLinearProPhoto = "-o 4";
// sRGB with its primaries and curve, with the camera's white: what a viewer of
// LibRaw's development sees.
constexpr const char* kSrgbWithCameraWhite = "-o 1 -g 2.4 12.92 -w";

// Red and blue over green.
std::array<double, 2> balance(const Rgb& v) {
  return {v[0] / v[1], v[2] / v[1]};
}

struct Raw {
  std::string name;
  std::filesystem::path path;
  bool states_white;       // the file states an as-shot white
  std::vector<Box> greys;  // boxes of grey surfaces, in the developed picture
  double within;           // how closely the balance of our development follows LibRaw's, 0: not compared
  bool greys_lit_by_its_white;  // the file's white is the light of those greys
};

class CameraWhite : public CliFixture {
 protected:
  std::filesystem::path made(CameraScene::Kind kind, bool as_shot, const std::string& name) {
    const auto path = dir_ / name;
    testing::write_dng(path, testing::camera_scene_dng(kind, kTungsten, as_shot));
    return path;
  }
  // The grey patches of the made scene bright enough to print clear of the paper's
  // shadow cast: the centre of each of the first eight.
  static std::vector<Box> scene_greys() {
    std::vector<Box> boxes;
    for (std::uint32_t k = 0; k < 8; ++k)
      boxes.push_back(Box{(k % CameraScene::kColumns) * CameraScene::kPatch + 8,
                          (k / CameraScene::kColumns) * CameraScene::kPatch + 8, 16, 16});
    return boxes;
  }
  static constexpr std::array<float, 3> kTungsten{1.0f, 0.62f, 0.30f};
};

TEST_F(CameraWhite, EveryRawStartsFromTheWhiteLibRawDevelopsItWithAndPrintsItsPicture) {
  ASSERT_TRUE(std::filesystem::exists("/usr/bin/dcraw_emu"))
      << "dcraw_emu (Debian's libraw-bin, installed by scripts/install-deps.sh) is absent";
  const std::vector<Box> chart_greys{
      {680, 900, 50, 50}, {790, 900, 50, 50}, {900, 900, 50, 50}, {1010, 900, 50, 50}};
  // The test raw's matte ornament right of the tree and the wall above it, and the
  // 550D's grey row. The 550D's greys are lit warmer than its white, which LibRaw
  // applies in the camera's own space and the look in the working space: their
  // balances part by up to 6 % there.
  const std::vector<Raw> raws{
      {"test raw, no as-shot white",
       testing::camera_raw_file(),
       false,
       {{2080, 1000, 40, 60}, {2020, 280, 40, 40}},
       0.03,
       false},
      {"550D, unscaled as-shot neutral", testing::colour_chart_dng(), true, chart_greys, 0.07, false},
      {"Bayer DNG", made(CameraScene::Bayer, true, "bayer.dng"), true, scene_greys(), 0.02, true},
      {"Bayer DNG, no as-shot white", made(CameraScene::Bayer, false, "bayer-plain.dng"), false,
       scene_greys(), 0.02, false},
      // LibRaw's development of an X-Trans DNG with the camera's white does not apply
      // that white (its greys come out at red 1.20, blue 0.54 over green); this one
      // is held to neutral prints only.
      {"X-Trans DNG", made(CameraScene::XTrans, true, "xtrans.dng"), true, scene_greys(), 0.0, true},
      {"linear DNG", made(CameraScene::Linear, true, "linear.dng"), true, scene_greys(), 0.02, true},
      {"linear DNG, no as-shot white", made(CameraScene::Linear, false, "linear-plain.dng"), false,
       scene_greys(), 0.02, false},
  };
  const look::DevelopState look = look::default_settings_snapshot();
  for (const Raw& raw : raws) {
    SCOPED_TRACE(raw.name);
    // The picture as the loader develops it, balanced with the white the look starts
    // from: the as-shot white's gains, or none.
    look::InputParams input = look.modules.input;
    input.highlight_recovery = false;
    const auto loaded = raw_processing::load_picture(raw.path, raw_processing::load_options(input),
                                                     raw_processing::DevelopParams{}, std::nullopt);
    ASSERT_TRUE(loaded) << loaded.message();
    const auto& picture = *loaded->image;
    const auto& gains = loaded->decoded->as_shot_gains;
    EXPECT_EQ(gains.has_value(), raw.states_white);
    std::uint32_t lib_width = 0;
    const std::vector<float> lib = libraw_development(
        raw.path, std::string(kLinearProPhoto) + (raw.states_white ? " -w" : ""), dir_, lib_width);
    ASSERT_EQ(lib.size(), std::size_t(picture.width()) * picture.height() * 3);
    ASSERT_EQ(lib_width, picture.width());
    for (const Box& b : raw.greys) {
      if (raw.within == 0.0) break;
      Rgb ours = box_mean(picture.host(), picture.width(), b);
      for (int k = 0; k < 3 && gains; ++k) ours[k] *= (*gains)[k];
      const auto a = balance(ours), l = balance(box_mean(lib, lib_width, b));
      for (int k = 0; k < 2; ++k)
        EXPECT_NEAR(a[k] / l[k], 1.0, raw.within)
            << "box at " << b.x << "," << b.y << (k ? ", blue" : ", red") << " over green: ours " << a[k]
            << ", LibRaw's " << l[k];
    }

    // The print: the picture, not a flat frame, and neutral greys where the file's
    // white is their light (LibRaw's development of those files has them at C* 0;
    // the print's own grey balance holds the light ones, L* 60 and above, within 2;
    // below that the print's shadows turn cool, C* 3.5 at L* 50, which is the print's
    // own, not the white's).
    const CliRun r = run({"--render", raw.path.string(), "print.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto print = imageload::read_still(dir_ / "print.png");
    ASSERT_TRUE(print) << print.message();
    ASSERT_EQ(print->width, picture.width());
    std::vector<testing::Lab> labs;
    for (const Box& b : raw.greys) {
      const Rgb code = box_mean(print->samples, print->width, b);
      labs.push_back(testing::lab_from_srgb_code(code));
      if (raw.greys_lit_by_its_white && labs.back().l >= 60.0) {
        EXPECT_LE(labs.back().chroma(), 2.0) << "grey at " << b.x << "," << b.y << ", L* " << labs.back().l;
      }
    }
    const auto [darkest, lightest] = std::minmax_element(
        labs.begin(), labs.end(), [](const testing::Lab& p, const testing::Lab& q) { return p.l < q.l; });
    EXPECT_GT(lightest->l - darkest->l, 10.0) << "the greys print apart";
  }
}

// The 550D's chart is lit warmer than the white its file states (its grey patches'
// red over green is 0.67-0.69 in the camera's own colours, the white's 0.40), so
// LibRaw's own development with that white leaves the chart's greys salmon, and the
// print, which starts from the same white, prints them orange: a print raises a cast's
// chroma, and its highlights turn it yellow. Balanced on a grey patch instead, the
// print prints the chart's light greys grey.
TEST_F(CameraWhite, TheColourChartsGreysPrintTheCastOfItsWhiteAndGreyUnderTheirOwn) {
  ASSERT_TRUE(std::filesystem::exists("/usr/bin/dcraw_emu"))
      << "dcraw_emu (Debian's libraw-bin, installed by scripts/install-deps.sh) is absent";
  // The chart's grey row from white: the four lightest patches.
  const std::vector<Box> greys{
      {680, 900, 50, 50}, {790, 900, 50, 50}, {900, 900, 50, 50}, {1010, 900, 50, 50}};
  const auto raw = testing::colour_chart_dng();
  const auto print_greys = [&](const std::vector<std::string>& sets) {
    std::vector<std::string> args{"--render", raw.string(), "print.png"};
    for (const auto& s : sets) args.insert(args.end(), {"--set", s});
    const CliRun r = run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<testing::Lab> labs;
    const auto print = imageload::read_still(dir_ / "print.png");
    if (!print) {
      ADD_FAILURE() << print.message();
      return labs;
    }
    for (const Box& b : greys)
      labs.push_back(testing::lab_from_srgb_code(box_mean(print->samples, print->width, b)));
    return labs;
  };

  std::uint32_t lib_width = 0;
  const std::vector<float> lib = libraw_development(raw, kSrgbWithCameraWhite, dir_, lib_width);
  ASSERT_FALSE(lib.empty()) << slurp(dir_ / "dcraw.txt");
  const std::vector<testing::Lab> ours = print_greys({});
  ASSERT_EQ(ours.size(), greys.size());
  for (std::size_t k = 0; k < greys.size(); ++k) {
    SCOPED_TRACE("grey " + std::to_string(k + 1));
    const testing::Lab theirs = testing::lab_from_srgb_code(box_mean(lib, lib_width, greys[k]));
    // LibRaw's development, measured C* 25-12 from the white patch down, all near
    // 50 degrees: the white the file states, not the greys' light.
    ASSERT_GT(theirs.chroma(), 10.0) << "LibRaw's camera white prints this grey grey";
    ASSERT_GT(theirs.a, 0.0);
    ASSERT_GT(theirs.b, 0.0);
    // The print keeps that white: warm greys, not a neutral made up for the file
    // (measured C* 37-57, 50-81 degrees).
    EXPECT_GT(ours[k].a, 0.0);
    EXPECT_GT(ours[k].b, 0.0);
    EXPECT_GT(ours[k].chroma(), theirs.chroma())
        << "ours (" << ours[k].l << ", " << ours[k].a << ", " << ours[k].b << "), LibRaw's (" << theirs.l
        << ", " << theirs.a << ", " << theirs.b << ")";
  }

  // The white of the third grey, as the look's balance: the gains that make its box
  // neutral in the developed picture.
  look::InputParams input = look::default_settings_snapshot().modules.input;
  const auto loaded = raw_processing::load_picture(raw, raw_processing::load_options(input),
                                                   raw_processing::DevelopParams{}, std::nullopt);
  ASSERT_TRUE(loaded) << loaded.message();
  const Rgb grey = box_mean(loaded->image->host(), loaded->image->width(), greys[2]);
  const auto wb = look::as_shot_white_balance({float(grey[1] / grey[0]), 1.0f, float(grey[1] / grey[2])});
  const std::vector<testing::Lab> balanced = print_greys(
      {fmt::format("white_balance_temperature={}", wb.temperature_k),
       fmt::format("white_balance_tint={}", wb.tint), fmt::format("white_balance_red={}", wb.red),
       fmt::format("white_balance_green={}", wb.green), fmt::format("white_balance_blue={}", wb.blue)});
  ASSERT_EQ(balanced.size(), greys.size());
  // Measured C* 4.1, 3.4, 1.0 and 7.3 (L* 86, 73, 56, 38): the chart's white patch is
  // a little warmer than its greys, and the darker ones, whose own light is greener
  // (LibRaw balanced on the same patch prints them a* -2.3), print the paper's
  // shadows on top.
  for (std::size_t k = 0; k < 3; ++k)
    EXPECT_LT(balanced[k].chroma(), 4.5) << "grey " << k + 1 << ": (" << balanced[k].l << ", "
                                         << balanced[k].a << ", " << balanced[k].b << ")";
}

}  // namespace
}  // namespace tintaver
