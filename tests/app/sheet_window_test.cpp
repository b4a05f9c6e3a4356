// The contact sheet and the presets panel in the real window under Xvfb: the folder of
// the open picture listed in the left column, start-up ratings stored in the
// catalogue, start-up presets applied or refused, and screenshots of both panels.
#include <gtest/gtest.h>

#include <fstream>

#include "catalogue/catalogue.hpp"
#include "support/raw_fixtures.hpp"
#include "support/xvfb_fixture.hpp"

namespace tintaver {
namespace {

class SheetWindowTest : public XvfbFixture {
 protected:
  // 14 small DNGs of different greys (so each has its own identity) and two subfolders.
  void make_folder() {
    std::filesystem::create_directories(dir_ / "d" / "first");
    std::filesystem::create_directories(dir_ / "d" / "second");
    for (int i = 0; i < 14; ++i) {
      testing::DngSpec spec;
      spec.fill = static_cast<std::uint16_t>(600 + 200 * i);
      testing::write_dng(dir_ / "d" / fmt::format("f{:02}.dng", i), spec);
    }
    testing::write_dng(dir_ / "d" / "first" / "inner.dng", testing::DngSpec{});
  }

  void write_preset(std::string_view stem, std::string_view name, std::string_view mode) {
    std::filesystem::create_directories(dir_ / "config" / "presets");
    std::ofstream(dir_ / "config" / "presets" / fmt::format("{}.json", stem))
        << fmt::format(R"({{"name":"{}","colour":{{"palette":1}},"created":5,"mode":"{}","modules":{{}}}})", name, mode);
  }

  // The rating the catalogue holds for a picture of the folder.
  int stored_rating(const std::string& name) {
    auto cat = catalogue::Catalogue::open(dir_ / "config" / catalogue::kCatalogueFileName);
    if (!cat) return -1;
    auto info = (*cat)->identify(dir_ / "d" / name);
    return info ? static_cast<int>(info->frame.rating) : -1;
  }

  // Pixels of the left column's lower part that differ from the panel fill: the
  // sheet's cells and their placeholders or tiles.
  static int drawn_in_column(const PngImage& png) {
    int differing = 0;
    for (int y = png.height / 2; y < png.height - 20; ++y)
      for (int x = 20; x < 300; ++x)
        if (std::abs(int(png.at(x, y)[1]) - 11) > 30) ++differing;
    return differing;
  }
};

TEST_F(SheetWindowTest, StartUpSelectionAndRatingAreStoredForTheSelectedFrames) {
  make_folder();
  const CliRun r = run_window({"--open", "d/f00.dng", "--sheet-select", "0,1", "--sheet-rate", "3", "--screenshot",
                               "s.png", "--size", "900x700"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(stored_rating("f00.dng"), 3);
  EXPECT_EQ(stored_rating("f01.dng"), 3);
  EXPECT_EQ(stored_rating("f02.dng"), 0);
}

TEST_F(SheetWindowTest, StartUpPresetIsAppliedOrAnUnknownNameEndsTheRun) {
  make_folder();
  write_preset("warm", "Warm", "layered");
  CliRun r = run_window({"--open", "d/f00.dng", "--preset-apply", "Warm", "--screenshot", "s.png", "--size", "900x700"});
  EXPECT_EQ(r.status, 0) << r.err;
  r = run_window({"--open", "d/f00.dng", "--preset-apply", "Cold"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("ERROR: --preset-apply: no preset named Cold"), std::string::npos) << r.err;
}

// The screenshots are kept beside the test binary's folder for looking at; the test
// checks that the column holds the drawn sheet in both views of the presets.
TEST_F(SheetWindowTest, ScreenshotsShowTheSheetAndThePresetsInBothViews) {
  make_folder();
  write_preset("warm", "Warm", "layered");
  write_preset("night", "Night walk", "whole_look");
  write_preset("soft", "Soft greens", "layered");
  const CliRun list = run_window({"--open", "d/f03.dng", "--sheet-select", "4,5,6", "--screenshot", "list.png"});
  ASSERT_EQ(list.status, 0) << list.err;
  std::ofstream(settings_file(), std::ios::app).flush();
  const std::string settings = [&] {
    std::ifstream in(settings_file());
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  const auto at = settings.find("\"preset_view\": \"list\"");
  ASSERT_NE(at, std::string::npos) << settings;
  std::string thumbs = settings;
  thumbs.replace(at, std::string("\"preset_view\": \"list\"").size(), "\"preset_view\": \"thumbs\"");
  std::ofstream(settings_file()) << thumbs;
  const CliRun grid = run_window({"--open", "d/f03.dng", "--screenshot", "thumbs.png"});
  ASSERT_EQ(grid.status, 0) << grid.err;
  for (const char* name : {"list.png", "thumbs.png"}) {
    const PngImage png = read_png(dir_ / name);
    ASSERT_EQ(png.width, 1600) << name;
    EXPECT_GT(drawn_in_column(png), 5000) << name;
    std::filesystem::copy_file(dir_ / name, std::filesystem::current_path() / fmt::format("sheet_window_{}", name),
                               std::filesystem::copy_options::overwrite_existing);
  }
}

}  // namespace
}  // namespace tintaver
