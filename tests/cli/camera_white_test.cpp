// Every camera's white, as LibRaw reads it: raws of real cameras and made ones (a
// Bayer, an X-Trans and a linear DNG, with and without an as-shot white) developed
// with the white the look starts from, against LibRaw's own development of the same
// file (dcraw_emu, with the camera's white where the file states one, with the
// daylight multipliers where it does not); and their prints, whose greys are neutral
// where the file's white is the light the greys were lit by, and which show the
// picture, not a flat frame.

#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <array>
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

// LibRaw's own development as linear ProPhoto RGB floats, with the camera's white or
// its daylight multipliers.
std::vector<float> libraw_development(const std::filesystem::path& raw, bool camera_white,
                                      const std::filesystem::path& dir, std::uint32_t& width) {
  const auto out = dir / "libraw.tif";
  const std::string cmd = std::string("/usr/bin/dcraw_emu -4 -T -o 4 ") + (camera_white ? "-w " : "") + "-Z " +
                          out.string() + " " + raw.string() + " >" + (dir / "dcraw.txt").string() + " 2>&1";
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

// Red and blue over green.
std::array<double, 2> balance(const Rgb& v) { return {v[0] / v[1], v[2] / v[1]}; }

struct Raw {
  std::string name;
  std::filesystem::path path;
  bool states_white;          // the file states an as-shot white
  std::vector<Box> greys;     // boxes of grey surfaces, in the developed picture
  double within;              // how closely the balance of our development follows LibRaw's, 0: not compared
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
  const std::vector<Box> chart_greys{{680, 900, 50, 50}, {790, 900, 50, 50}, {900, 900, 50, 50}, {1010, 900, 50, 50}};
  // The test raw's wall right of the tree, and the 550D's grey row. The 550D's greys
  // are lit warmer than its white, which LibRaw applies in the camera's own space and
  // the look in the working space: their balances part by up to 6 % there.
  const std::vector<Raw> raws{
      {"test raw, no as-shot white", testing::camera_raw_file(), false, {{2080, 1000, 40, 60}, {2020, 280, 40, 40}},
       0.03, false},
      {"550D, unscaled as-shot neutral", testing::colour_chart_dng(), true, chart_greys, 0.07, false},
      {"Bayer DNG", made(CameraScene::Bayer, true, "bayer.dng"), true, scene_greys(), 0.02, true},
      {"Bayer DNG, no as-shot white", made(CameraScene::Bayer, false, "bayer-plain.dng"), false, scene_greys(), 0.02,
       false},
      // LibRaw's development of an X-Trans DNG with the camera's white does not apply
      // that white (its greys come out at red 1.20, blue 0.54 over green); this one
      // is held to neutral prints only.
      {"X-Trans DNG", made(CameraScene::XTrans, true, "xtrans.dng"), true, scene_greys(), 0.0, true},
      {"linear DNG", made(CameraScene::Linear, true, "linear.dng"), true, scene_greys(), 0.02, true},
      {"linear DNG, no as-shot white", made(CameraScene::Linear, false, "linear-plain.dng"), false, scene_greys(),
       0.02, false},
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
    const std::vector<float> lib = libraw_development(raw.path, raw.states_white, dir_, lib_width);
    ASSERT_EQ(lib.size(), std::size_t(picture.width()) * picture.height() * 3);
    ASSERT_EQ(lib_width, picture.width());
    for (const Box& b : raw.greys) {
      if (raw.within == 0.0) break;
      Rgb ours = box_mean(picture.host(), picture.width(), b);
      for (int k = 0; k < 3 && gains; ++k) ours[k] *= (*gains)[k];
      const auto a = balance(ours), l = balance(box_mean(lib, lib_width, b));
      for (int k = 0; k < 2; ++k)
        EXPECT_NEAR(a[k] / l[k], 1.0, raw.within) << "box at " << b.x << "," << b.y << (k ? ", blue" : ", red")
                                                  << " over green: ours " << a[k] << ", LibRaw's " << l[k];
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

}  // namespace
}  // namespace tintaver
