// The contact sheet and the presets panel in the real window under Xvfb: the folder of
// the open picture listed in the left column, start-up ratings stored in the
// catalogue, start-up presets applied or refused, and screenshots of both panels.
#include <gtest/gtest.h>

#include <fstream>

#include "catalogue/catalogue.hpp"
#include "support/paths.hpp"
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
    std::ofstream(dir_ / "config" / "presets" / fmt::format("{}.json", stem)) << fmt::format(
        R"({{"name":"{}","colour":{{"palette":1}},"created":5,"mode":"{}","modules":{{}}}})", name, mode);
  }

  // The rating the catalogue holds for a picture of the folder.
  int stored_rating(const std::string& name) {
    auto cat = catalogue::Catalogue::open(dir_ / "config" / catalogue::kCatalogueFileName);
    if (!cat) return -1;
    auto info = (*cat)->identify(dir_ / "d" / name);
    return info ? static_cast<int>(info->frame.rating) : -1;
  }

  // The mean green of a block in the middle of the viewer.
  static double viewer_middle(const PngImage& png) {
    if (png.width < 400 || png.height < 120) return 0.0;
    double sum = 0;
    int n = 0;
    for (int y = png.height / 2 - 60; y < png.height / 2 + 60; ++y)
      for (int x = png.width / 2 - 200; x < png.width / 2 + 200; ++x, ++n) sum += png.at(x, y)[1];
    return sum / n;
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
  const CliRun r = run_window({"--open", "d/f00.dng", "--sheet-select", "0,1", "--sheet-rate", "3",
                               "--screenshot", "s.png", "--size", "900x700"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(stored_rating("f00.dng"), 3);
  EXPECT_EQ(stored_rating("f01.dng"), 3);
  EXPECT_EQ(stored_rating("f02.dng"), 0);
}

// The start-up preset sets the exposure two stops up: the view is brighter than
// without it, and the frame's stored look holds the preset's value.
TEST_F(SheetWindowTest, StartUpPresetIsAppliedOrAnUnknownNameEndsTheRun) {
  make_folder();
  std::filesystem::create_directories(dir_ / "config" / "presets");
  std::ofstream(dir_ / "config" / "presets" / "warm.json")
      << R"({"name":"Warm","colour":{"palette":1},"created":5,"mode":"layered","modules":{"exposure":{"input_ev":2}}})";
  CliRun r = run_window({"--open", "d/f00.dng", "--screenshot", "plain.png", "--size", "900x700"});
  ASSERT_EQ(r.status, 0) << r.err;
  r = run_window(
      {"--open", "d/f00.dng", "--preset-apply", "Warm", "--screenshot", "warm.png", "--size", "900x700"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_GT(viewer_middle(read_png(dir_ / "warm.png")), viewer_middle(read_png(dir_ / "plain.png")) + 20);
  auto cat = catalogue::Catalogue::open(dir_ / "config" / catalogue::kCatalogueFileName);
  ASSERT_TRUE(cat);
  auto info = (*cat)->identify(dir_ / "d" / "f00.dng");
  ASSERT_TRUE(info && info->frame.look);
  const auto exposure = info->frame.look->find(look::ModuleId::Exposure);
  ASSERT_NE(exposure, info->frame.look->end());
  ASSERT_EQ(exposure->second.kind(), json::Kind::Object);
  const json::Value* ev = exposure->second.as_object().find("input_ev");
  ASSERT_TRUE(ev && ev->is_number());
  EXPECT_EQ(ev->as_number(), 2.0);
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
  const CliRun list =
      run_window({"--open", "d/f03.dng", "--sheet-select", "4,5,6", "--screenshot", "list.png"});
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
    std::filesystem::copy_file(dir_ / name,
                               std::filesystem::current_path() / fmt::format("sheet_window_{}", name),
                               std::filesystem::copy_options::overwrite_existing);
  }
}

// The chart beside two presets: one two stops up, one two stops down.
class PresetPictureTest : public SheetWindowTest {
 protected:
  void SetUp() override {
    SheetWindowTest::SetUp();
    std::filesystem::create_directories(dir_ / "p");
    std::filesystem::copy_file(std::string(testing::kSourceDir) + "/samples/chart.png",
                               dir_ / "p" / "chart.png");
    write_look_preset("bright", "Bright", 2);
    write_look_preset("dim", "Dim", -2);
  }

  void write_look_preset(std::string_view stem, std::string_view name, int ev) {
    std::filesystem::create_directories(dir_ / "config" / "presets");
    std::ofstream(dir_ / "config" / "presets" / fmt::format("{}.json", stem)) << fmt::format(
        R"({{"name":"{}","colour":{{"palette":1}},"created":5,"mode":"layered","modules":{{"exposure":{{"input_ev":{}}}}}}})",
        name, ev);
  }
};

// In the thumbnail view each preset's tile shows the open picture with that preset
// applied: the bright preset's tile (left) is far lighter than the dim one's (right)
// over the height of a tile, which no row of the list view shows.
TEST_F(PresetPictureTest, ThumbnailTilesShowThePictureWithEachPreset) {
  const auto rows_brighter_left = [](const PngImage& png) {
    int rows = 0;
    for (int y = 0; y < png.height; ++y) {
      double left = 0, right = 0;
      for (int x = 20; x < 170; ++x) left += png.at(x, y)[1];
      for (int x = 190; x < 340; ++x) right += png.at(x, y)[1];
      if ((left - right) / 150.0 > 80.0) ++rows;
    }
    return rows;
  };
  for (const std::string view : {"list", "thumbs"}) {
    std::ofstream(settings_file()) << R"({"sidebar": {"preset_view": ")" << view << R"("}})";
    const std::string shot = view + ".png";
    const CliRun r = run_window({"--open", "p/chart.png", "--screenshot", shot});
    ASSERT_EQ(r.status, 0) << r.err;
    const PngImage png = read_png(dir_ / shot);
    ASSERT_EQ(png.width, 1600);
    if (view == "thumbs") {
      EXPECT_GT(rows_brighter_left(png), 60);
    } else {
      EXPECT_LT(rows_brighter_left(png), 5);
    }
  }
}

// A hovered preset previews on the view: the view renders the picture with it applied,
// while the look itself stays where it was, as the stored look of the frame shows.
TEST_F(PresetPictureTest, HoveredPresetPreviewsOnTheViewOnly) {
  CliRun r = run_window({"--open", "p/chart.png", "--screenshot", "plain.png"});
  ASSERT_EQ(r.status, 0) << r.err;
  r = run_window({"--open", "p/chart.png", "--preset-hover", "bright", "--screenshot", "bright.png"});
  ASSERT_EQ(r.status, 0) << r.err;
  r = run_window({"--open", "p/chart.png", "--preset-hover", "dim", "--screenshot", "dim.png"});
  ASSERT_EQ(r.status, 0) << r.err;
  const double plain = viewer_middle(read_png(dir_ / "plain.png"));
  EXPECT_GT(viewer_middle(read_png(dir_ / "bright.png")), plain + 20);
  EXPECT_LT(viewer_middle(read_png(dir_ / "dim.png")), plain - 20);
  auto cat = catalogue::Catalogue::open(dir_ / "config" / catalogue::kCatalogueFileName);
  ASSERT_TRUE(cat);
  auto info = (*cat)->identify(dir_ / "p" / "chart.png");
  ASSERT_TRUE(info);
  EXPECT_FALSE(info->frame.look.has_value());
}

}  // namespace
}  // namespace tintaver
