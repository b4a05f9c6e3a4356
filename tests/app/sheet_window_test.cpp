// The contact sheet and the presets panel in the real window under Xvfb: the folder of
// the open picture listed in the left column, start-up ratings stored in the
// catalogue, start-up presets applied or refused, and screenshots of both panels.
#include <gtest/gtest.h>
#include <signal.h>
#include <stb_image_write.h>

#include <fstream>
#include <map>
#include <regex>

#include "catalogue/catalogue.hpp"
#include "look/look.hpp"
#include "presets/presets.hpp"
#include "sidebar/kit/theme.hpp"
#include "sidebar/kit/widgets/pill.hpp"
#include "sidebar/kit/widgets/theme_flags.hpp"
#include "sidebar/panels/contact_sheet.hpp"
#include "sidebar/panels/contact_sheet_head.hpp"
#include "sidebar/panels/dialog.hpp"
#include "sidebar/panels/left.hpp"
#include "sidebar/panels/presets_panel.hpp"
#include "support/drawn_text.hpp"
#include "support/imgui_frame.hpp"
#include "support/live_window.hpp"
#include "support/paths.hpp"
#include "support/raw_fixtures.hpp"
#include "support/screen_grab.hpp"
#include "support/wait.hpp"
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

// The share of the pixels of a row from x0 to x1 whose grey is `grey`, give or take 2.
double share_of_grey(const PngImage& png, int y, int x0, int x1, int grey) {
  int n = 0, hit = 0;
  for (int x = std::max(x0, 0); x < std::min(x1, png.width); ++x, ++n)
    if (std::abs(int(png.at(x, y)[0]) - grey) <= 2 && std::abs(int(png.at(x, y)[1]) - grey) <= 2 &&
        std::abs(int(png.at(x, y)[2]) - grey) <= 2)
      ++hit;
  return n == 0 ? 0.0 : double(hit) / n;
}

// The left column as the window lays it out at 1600 × 1000 with both cards folded, the
// sections area 104 points and the presets area 260 points high, with the window's faces:
// the presets card, its first row, the contact sheet's card and its first cell.
struct ColumnPlaces {
  ImRect presets_row, sheet, first_cell;
};
ColumnPlaces column_places(std::size_t selected) {
  using sidebar::theme::metric;
  using sidebar::theme::Metrics;
  namespace cs = sidebar::contact_sheet;
  testing::ImGuiFrames gui;
  testing::install_window_faces();
  gui.begin();
  const float gap = metric(&Metrics::row_gap), grip = metric(&Metrics::left_grip_h),
              pad = metric(&Metrics::card_pad);
  const float width =
      std::round(sidebar::left::clamp_to_token_bounds(std::nullopt, metric(&Metrics::min_left_w)));
  const float top = metric(&Metrics::bar_height);
  ColumnPlaces out;
  const float presets_top = top + 104.0f + grip + std::round(gap * 32.0f) / 32.0f;
  const float list_top = presets_top + pad + metric(&Metrics::presets_head_h) + gap;
  out.presets_row =
      ImRect(gap + pad, list_top, width - gap - pad, list_top + metric(&Metrics::presets_row_h));
  out.sheet = ImRect(gap, top + 104.0f + grip + 260.0f + grip, width - gap, 1000.0f - gap);
  cs::SheetViewState view = cs::initial_view_state(look::SheetDensity::Roomy);
  for (std::size_t i = 0; i < selected; ++i) view.selected.insert(i);
  const float head = cs::folder_head_h(view, out.sheet.GetWidth(), metric(&Metrics::sheet_radius_in_column),
                                       cs::SheetHead::Browsing);
  const float ring = metric(&Metrics::sheet_current_ring);
  const float inner = out.sheet.GetWidth() - 2.0f * pad - 2.0f * ring;
  const std::size_t c = cs::columns(view.density, cs::SheetHead::Browsing, inner);
  const float w = cs::cell_size(c, inner, cs::SheetHead::Browsing).x;
  const ImVec2 at(out.sheet.Min.x + pad + ring, out.sheet.Min.y + head + ring);
  out.first_cell = ImRect(at, ImVec2(at.x + w, at.y + w / 1.5f));
  gui.end();
  return out;
}

// Where the column's sheet of `column_places` puts its parent button, its subfolder rows
// and its pictures (the cells' picture boxes) while it lists a folder of `pictures`
// undated pictures and `subfolders` subfolders.
struct SheetPlaces {
  ImVec2 parent;
  std::vector<ImRect> folders, pictures;
};
SheetPlaces sheet_places(std::size_t pictures, std::size_t subfolders) {
  using sidebar::theme::metric;
  using sidebar::theme::Metrics;
  namespace cs = sidebar::contact_sheet;
  const ImRect card = column_places(0).sheet;
  testing::ImGuiFrames gui;
  testing::install_window_faces();
  gui.begin();
  sheet::Sheet listed;
  listed.folder = "/f";
  for (std::size_t i = 0; i < pictures; ++i)
    listed.entries.push_back({std::nullopt, fmt::format("/f/p{:02}.dng", i)});
  for (std::size_t i = 0; i < subfolders; ++i) {
    sheet::SubfolderSummary sub;
    sub.path = fmt::format("/f/s{}", i);
    listed.subfolders.push_back(sub);
  }
  const cs::SheetHead form = subfolders > 0 ? cs::SheetHead::Folders : cs::SheetHead::Browsing;
  const cs::SheetViewState view = cs::initial_view_state(look::SheetDensity::Roomy);
  const float radius = metric(&Metrics::sheet_radius_in_column), pad = metric(&Metrics::card_pad);
  const float head = cs::folder_head_h(view, card.GetWidth(), radius, form);
  const ImRect body(card.Min.x + pad, card.Min.y + head, card.Max.x - pad, card.Max.y - pad);
  const cs::SheetPlan plan = cs::plan(body, listed, view, form);
  SheetPlaces out;
  const float inset = cs::corner_inset(radius).first, btn = metric(&Metrics::sheet_btn);
  out.parent = ImVec2(card.Min.x + inset + btn / 2.0f, card.Min.y + inset + btn / 2.0f);
  for (const auto& [i, row] : plan.folders) out.folders.push_back(row);
  for (const cs::GroupPlan& group : plan.groups)
    for (const auto& [i, cell] : group.cells)
      out.pictures.emplace_back(cell.Min, ImVec2(cell.Max.x, cell.Min.y + cell.GetWidth() / 1.5f));
  gui.end();
  return out;
}

// Where a secondary click on a picture opens its menu: inside its top-left corner.
ImVec2 on_picture(const ImRect& picture) {
  return ImVec2(picture.Min.x + 10.0f, picture.Min.y + 10.0f);
}

// The centre of row `item` of the menu a picture of the sheet opens at 1600 × 1000.
ImVec2 sheet_menu_row(const ImRect& picture, std::size_t item) {
  using sidebar::theme::metric;
  using sidebar::theme::Metrics;
  namespace cs = sidebar::contact_sheet;
  const float row = metric(&Metrics::sheet_row), rule = 2.0f * metric(&Metrics::sheet_rule_margin) + 1.0f;
  // The card hangs from the picture's middle, moved up when it would pass the window's foot.
  float y = std::min(picture.GetCenter().y, 1000.0f - cs::menu_height(1.0f)) + metric(&Metrics::sheet_pad_y);
  if (item >= 1)
    y += row + rule + float(std::min<std::size_t>(item, 4) - 1) * (row + metric(&Metrics::sheet_gap));
  if (item == 5) y += row + rule;
  return ImVec2(picture.Min.x + kMenuRowInset, y + row / 2.0f);
}

// Row i of the presets list at 1600 × 1000, and the centre of row `item` of the menu it opens.
ImRect preset_row(const ColumnPlaces& places, std::size_t i) {
  using sidebar::theme::metric;
  using sidebar::theme::Metrics;
  const ImRect& first = places.presets_row;
  const float pitch = metric(&Metrics::presets_row_h) + metric(&Metrics::presets_row_gap);
  return ImRect(first.Min.x, first.Min.y + pitch * float(i), first.Max.x, first.Max.y + pitch * float(i));
}
ImVec2 preset_menu_item(const ImRect& row, std::size_t item) {
  using sidebar::theme::metric;
  using sidebar::theme::Metrics;
  namespace pp = sidebar::presets_panel;
  const float r = metric(&Metrics::presets_row);
  float y = row.GetCenter().y + metric(&Metrics::presets_pad_y) + pp::menu_head_h().first +
            float(std::min<std::size_t>(item, 6)) * (r + metric(&Metrics::presets_gap));
  if (item == 7) y += r + 2.0f * metric(&Metrics::presets_rule_margin) + 1.0f;
  return ImVec2(row.Min.x + kMenuRowInset, y + r / 2.0f);
}
// Where a secondary click on a preset's row opens its menu: near its top.
ImVec2 on_preset(const ImRect& row) {
  return ImVec2(row.Min.x + 40.0f, row.Min.y + 6.0f);
}

// Whether the preset editor's SAVE, centred at `save`, shows lit (enabled) or faded: its
// fill beside its label is the accent of the window's default viewing preferences, or
// that accent faded to 42 % over the card.
bool save_shown(const PngImage& png, ImVec2 save, bool lit) {
  const bool neutral = sidebar::widgets::neutral_accent();
  sidebar::widgets::set_neutral_accent(look::ViewingParams{}.neutral_accent);
  const sidebar::paint::Colour accent = sidebar::widgets::accent_colour();
  sidebar::widgets::set_neutral_accent(neutral);
  const std::uint8_t* p = png.at(int(save.x) - 30, int(save.y));
  for (int c = 0; c < 3; ++c) {
    const int full = int((accent >> (16 - 8 * c)) & 0xff);
    const int want = lit ? full : int(std::lround(0.42 * full + 0.58 * kCard));
    if (std::abs(int(p[c]) - want) > 8) return false;
  }
  return true;
}

class LiveSheetWindowTest : public SheetWindowTest {
 protected:
  // Six small landscape DNGs without a date (one group, no day title) and three presets, stored
  // by stem in the order night, soft, warm; the layout that `column_places` describes.
  void SetUp() override {
    SheetWindowTest::SetUp();
    std::filesystem::create_directories(dir_ / "d");
    for (int i = 0; i < 6; ++i) {
      testing::DngSpec spec;
      // Plainly landscape, so that each picture fills its cell's box before its
      // thumbnail arrives and after: a near-square one is drawn narrower.
      spec.width = 64;
      spec.fill = static_cast<std::uint16_t>(600 + 300 * i);
      testing::write_dng(dir_ / "d" / fmt::format("f{:02}.dng", i), spec);
    }
    write_preset("warm", "Warm", "layered");
    write_preset("night", "Night walk", "whole_look");
    write_preset("soft", "Soft greens", "layered");
    std::ofstream(settings_file())
        << R"({"window_size": [1600, 1000], "sidebar": {"left_folded": ["Info", "Scopes"],
        "left_accordion": 104, "left_presets": 260}})";
  }

  // The window started with `args`, once it lists the presets and has loaded `picture`.
  std::unique_ptr<LiveWindow> start(const std::string& args, const std::string& picture = "f00") {
    auto live = std::make_unique<LiveWindow>(display_, dir_, window_env(), args);
    EXPECT_TRUE(live->wait_for("presets 3 listed")) << live->output();
    EXPECT_TRUE(live->wait_for("load .*" + picture)) << live->output();
    return live;
  }

  // Whether the preset's row `row` has turned into the rename field and the field has
  // taken the keyboard: it then shows its text selected, over the toolkit's blue
  // selection, where the row and its swatch hold none.
  static bool renaming(const PngImage& png, const ImRect& row) {
    int blue = 0;
    for (int y = int(row.Min.y); y < int(row.Max.y); ++y)
      for (int x = int(row.Min.x) + int(row.GetHeight()); x < int(row.Max.x); ++x) {
        const std::uint8_t* p = png.at(x, y);
        blue += p[2] > p[0] + 40 && p[2] > p[1] + 15;
      }
    return blue > 30;
  }
  // Waits until the rename field in `row` holds the keyboard. It takes it a frame or
  // two after it is first drawn, and the window may have gone to sleep before: small
  // moves of the pointer over the viewer draw frames until the field shows its text
  // selected.
  static bool keyboard_in_field(const LiveWindow& live, const ImRect& row) {
    int step = 0;
    return testing::wait_until([&] {
      if (renaming(live.screen(), row)) return true;
      live.move(900.0f + float(++step % 2) * 10.0f, 500.0f);
      return false;
    });
  }

  // Whether a floating menu card hangs with its top-left corner at `corner`: the row
  // just under its top edge is the card's fill over most of `width`.
  static bool menu_at(const PngImage& png, ImVec2 corner, float width) {
    return share_of_grey(png, int(corner.y) + 3, int(corner.x) + 12, int(corner.x + width) - 12, kMenuCard) >
           0.9;
  }
};

// A secondary click anywhere on a picture of the sheet or on a preset's row opens its
// menu, whose card hangs from the row's middle: at the top, the middle and the bottom
// of the row alike. A primary click outside closes it again.
TEST_F(LiveSheetWindowTest, ContextMenusOpenFromTheWholeRow) {
  using sidebar::theme::metric;
  using sidebar::theme::Metrics;
  const ColumnPlaces places = column_places(0);
  const auto live = start("--open d/f00.dng");
  struct Row {
    std::string name;
    ImRect rect;
    float card_width;
  };
  const Row rows[] = {{"picture", places.first_cell, metric(&Metrics::sheet_menu_width)},
                      {"preset", places.presets_row, metric(&Metrics::presets_width)}};
  const PngImage before = live->screen();
  keep(before, "sheet_window_live_before.png");
  ASSERT_EQ(share_of_grey(before, int(places.first_cell.GetCenter().y), int(places.first_cell.Min.x) + 4,
                          int(places.first_cell.Max.x) - 4, kCard),
            0.0)
      << "the first cell's picture lies where the layout puts it";
  for (const Row& row : rows) {
    for (const float y : {row.rect.Min.y + 2.0f, row.rect.GetCenter().y, row.rect.Max.y - 2.0f}) {
      const ImVec2 corner(row.rect.Min.x, row.rect.GetCenter().y);
      live->move(row.rect.Min.x + 12.0f, y);
      live->click(3);
      const bool shown =
          live->until([&](const PngImage& png) { return menu_at(png, corner, row.card_width); });
      if (!shown)
        keep(live->screen(), fmt::format("sheet_window_live_{}_{}.png", row.name, int(y - row.rect.Min.y)));
      ASSERT_TRUE(shown) << row.name << " row clicked " << y - row.rect.Min.y << " points below its top";
      live->move(800, 500);
      live->click(1);
      EXPECT_TRUE(live->until([&](const PngImage& png) { return !menu_at(png, corner, row.card_width); }))
          << row.name << ": a press outside closes the menu";
    }
  }
}

// A primary click on a picture of the sheet, above the hover pill on its middle, selects
// the frame (its tick shows) and leaves its rating.
TEST_F(LiveSheetWindowTest, AClickOnAPictureAboveTheHoverPillSelectsAndDoesNotRate) {
  using sidebar::theme::metric;
  using sidebar::theme::Metrics;
  namespace cs = sidebar::contact_sheet;
  const ColumnPlaces places = column_places(0);
  const float ring = metric(&Metrics::sheet_current_ring), pad = metric(&Metrics::card_pad);
  const float inner = places.sheet.GetWidth() - 2.0f * pad - 2.0f * ring;
  const std::size_t c = cs::columns(look::SheetDensity::Roomy, cs::SheetHead::Browsing, inner);
  const float w = places.first_cell.GetWidth(), gap = cs::cell_gap(c);
  const ImRect picture(ImVec2(places.first_cell.Min.x + w + gap, places.first_cell.Min.y),
                       ImVec2(places.first_cell.Max.x + w + gap, places.first_cell.Max.y));
  const auto live = start("--open d/f00.dng");
  // The tick's disc, in the accent, over the square it takes at the picture's top-left:
  // light neutral pixels where the tinted picture or its dark placeholder lie otherwise.
  const float tick = metric(&Metrics::sheet_tick), tick_at = metric(&Metrics::sheet_tick_inset);
  const auto ticked = [&](const PngImage& png) {
    int disc = 0;
    for (int y = int(picture.Min.y + tick_at); y < int(picture.Min.y + tick_at + tick); ++y)
      for (int x = int(picture.Min.x + tick_at); x < int(picture.Min.x + tick_at + tick); ++x) {
        const std::uint8_t* p = png.at(x, y);
        disc += p[0] > 90 && std::abs(p[0] - p[1]) < 12 && std::abs(p[1] - p[2]) < 12;
      }
    return disc > 40;
  };
  ASSERT_FALSE(ticked(live->screen())) << "f01 starts unselected";
  const float btn = metric(&Metrics::sheet_hover_btn);
  live->move(picture.GetCenter().x, picture.GetCenter().y - btn / 2.0f - 6.0f);
  live->click(1);
  const bool selected = live->until(ticked);
  if (!selected) keep(live->screen(), "sheet_window_click_select.png");
  ASSERT_TRUE(selected) << "a click on the picture selects it\n" << live->output();
  // The rating of the click's frame is written before the next frame draws the tick; the
  // catalogue is read once the window has let it go.
  live->close();
  EXPECT_EQ(stored_rating("f01.dng"), 0) << "a click on the picture rates nothing";
}

// How many pixels of `area` are inked in the trouble line's red, #e06060, over the
// grey card: its small text leaves few pixels at the full colour.
int trouble_pixels(const PngImage& png, const ImRect& area) {
  int n = 0;
  for (int y = int(area.Min.y); y < int(area.Max.y) && y < png.height; ++y)
    for (int x = int(area.Min.x); x < int(area.Max.x) && x < png.width; ++x) {
      const std::uint8_t* p = png.at(x, y);
      if (p[0] > p[1] + 40 && p[0] > p[2] + 40 && std::abs(p[1] - p[2]) < 12) ++n;
    }
  return n;
}

// At 1600 × 1000 with the column's cards folded and three frames selected, the sheet
// lays out its head, a whole row of pictures and the action bar: the first picture
// stands whole between the head and the bar.
TEST_F(LiveSheetWindowTest, TheSheetLaysARowOfCellsBetweenItsHeadAndTheActionBar) {
  using sidebar::theme::metric;
  using sidebar::theme::Metrics;
  namespace cs = sidebar::contact_sheet;
  const CliRun r = run_window({"--open", "d/f00.dng", "--sheet-select", "0,1,2", "--screenshot", "s.png"});
  ASSERT_EQ(r.status, 0) << r.err;
  const PngImage png = read_png(dir_ / "s.png");
  ASSERT_EQ(png.width, 1600);
  keep(png, "sheet_window_selected_row.png");
  const ColumnPlaces places = column_places(3);
  const float w = places.first_cell.GetWidth(), h = w / 1.5f;
  const float body_bottom = places.sheet.Max.y - cs::foot_h(3) - metric(&Metrics::card_pad);
  const ImRect& cell = places.first_cell;
  ASSERT_LT(cell.Max.y, body_bottom) << "the first row above the action bar";
  const auto card_fill = [&](int px, int py) { return std::abs(int(png.at(px, py)[1]) - kCard) <= 3; };
  int fill = 0, n = 0;
  for (int y = int(cell.Min.y) + 3; y < int(cell.Min.y + h) - 3; ++y)
    for (int px = int(cell.GetCenter().x - 0.2f * w); px < int(cell.GetCenter().x + 0.2f * w); ++px, ++n)
      fill += card_fill(px, y);
  EXPECT_LT(fill, n / 20) << "the first picture whole, from " << cell.Min.y;
}

// In a folder of five subfolders and three pictures, in a tall window, a lower one and
// the smallest one, the column stands its two cards whole above the first grip as far as
// 60 % of the column and the room left for the sheet allow, and the sheet keeps at least
// its least height under the second grip, however many rows the folder has.
TEST_F(SheetWindowTest, TheColumnKeepsItsCardsAndTheSheetItsLeastHeightBesideSubfolders) {
  using sidebar::theme::metric;
  using sidebar::theme::Metrics;
  const std::filesystem::path camera = testing::camera_raw_file();
  for (const char* sub : {"a", "b", "c", "e", "g"}) std::filesystem::create_directories(dir_ / "d" / sub);
  for (int i = 0; i < 3; ++i) std::filesystem::copy_file(camera, dir_ / "d" / fmt::format("p{}.crw", i));
  write_preset("warm", "Warm", "layered");
  write_preset("night", "Night walk", "whole_look");
  write_preset("soft", "Soft greens", "layered");
  const float gap = metric(&Metrics::row_gap), thick = metric(&Metrics::left_grip_thick);
  const float bar = metric(&Metrics::bar_height), grip_h = metric(&Metrics::left_grip_h);
  // The Info card of a picture and the whole Scopes card under it, each a row gap down.
  const float cards = gap + 178 + gap + metric(&Metrics::left_scope_h);
  for (const auto& [w, h] : {std::pair{1600, 1000}, std::pair{1600, 800}, std::pair{960, 604}}) {
    SCOPED_TRACE(fmt::format("{} x {}", w, h));
    std::ofstream(settings_file()) << "{}";
    const std::string shot = fmt::format("s{}.png", h);
    const CliRun r =
        run_window({"--open", "d/p0.crw", "--size", fmt::format("{}x{}", w, h), "--screenshot", shot});
    ASSERT_EQ(r.status, 0) << r.err;
    const PngImage png = read_png(dir_ / shot);
    ASSERT_EQ(png.height, h);
    keep(png, "sheet_window_subfolders_" + shot);
    const auto grey = [&](int x, int y) { return int(png.at(x, y)[1]); };
    // The two grips' marks, light pills over the column's ground in its middle.
    // The two grips' marks: pills of the mark's grey, as wide as a mark, over the
    // column's ground; a grip is counted at the mark's top row.
    const float mark_w = metric(&Metrics::left_grip_w);
    const auto ground = [&](int x, int y) { return std::abs(grey(x, y) - 11) <= 3; };
    const auto pill = [&](int x, int y) { return std::abs(grey(x, y) - 47) <= 8; };
    std::vector<int> grips;
    for (int y = 1; y < h; ++y)
      for (int x = 1; x < w / 2; ++x) {
        if (!pill(x, y) || pill(x - 1, y)) continue;
        int len = 0;
        while (x + len < w && pill(x + len, y)) ++len;
        const int c = x + len / 2;
        if (std::abs(float(len) - mark_w) <= 4.0f && ground(x - 1, y) && ground(x + len, y) &&
            !pill(c, y - 1))
          grips.push_back(y);
        x += len;
      }
    ASSERT_EQ(grips.size(), 2u) << "the column's two grips";
    const float sections =
        sidebar::left::column_heights(float(h) - bar, std::nullopt, std::nullopt, cards, 0).sections;
    EXPECT_NEAR(float(grips[0]), bar + sections + (grip_h - thick) / 2, 1.5f)
        << "the first grip under the cards";
    // The sheet from under the second grip to a row gap above the window's foot.
    const float sheet = float(h) - gap - (float(grips[1]) - (grip_h - thick) / 2 + grip_h);
    EXPECT_GE(sheet, metric(&Metrics::left_min_sheet) - 1.5f) << "the sheet's least height";
  }
}

// The presets view is kept with the settings, and a preset renamed in place whose file
// goes away meanwhile ends with the store's sentence in the panel's trouble line.
TEST_F(LiveSheetWindowTest, PresetViewIsSavedAndARenameOfAVanishedPresetSaysWhy) {
  using sidebar::theme::metric;
  using sidebar::theme::Metrics;
  namespace pp = sidebar::presets_panel;
  const ColumnPlaces places = column_places(0);
  const auto live = start("--open d/f00.dng");
  const float pad = metric(&Metrics::card_pad), btn = metric(&Metrics::presets_head_btn);
  const float head_mid =
      places.presets_row.Min.y - metric(&Metrics::row_gap) - metric(&Metrics::presets_head_h) / 2.0f;
  const float right = places.presets_row.Max.x - metric(&Metrics::presets_head_pad_r);
  const float view_x = right - (btn + metric(&Metrics::presets_query_gap)) - btn / 2.0f;
  const auto stored_view = [&](const std::string& view) {
    return testing::wait_until(
        [&] { return slurp(settings_file()).find("\"preset_view\": \"" + view + "\"") != std::string::npos; },
        std::chrono::milliseconds(50));
  };
  for (const std::string view : {"thumbs", "list"}) {
    live->move(view_x, head_mid + (view == "list" ? 1.0f : 0.0f));
    live->click(1);
    EXPECT_TRUE(stored_view(view)) << slurp(settings_file());
  }

  // "Rename" is the third row of the menu of the first preset, "Night walk"; the field
  // takes the keys once it has the keyboard.
  const ImRect row = places.presets_row;
  live->choose(on_preset(row), preset_menu_item(row, 2));
  EXPECT_TRUE(keyboard_in_field(*live, row));
  live->type(" at dusk");
  const ImRect card(row.Min.x - pad, row.Min.y, row.Max.x + pad, places.sheet.Min.y);
  EXPECT_EQ(trouble_pixels(live->screen(), card), 0);
  std::filesystem::remove(dir_ / "config" / "presets" / "night.json");
  ASSERT_TRUE(live->wait_for("presets 2 listed")) << live->output();
  // Off the rows: a preset under the pointer is previewed, and each new action clears the line.
  live->move(800, 500);
  const bool said = live->until([&](const PngImage& png) { return trouble_pixels(png, card) > 20; });
  if (!said) keep(live->screen(), "sheet_window_vanished_rename.png");
  EXPECT_TRUE(said) << "the trouble line tells why the rename did nothing";
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(dir_ / "config" / "presets"))
    files.push_back(e.path().filename().string());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"soft.json", "warm.json"}))
      << "nothing written for the vanished preset";
}

// The sheet's actions driven through its menu, as a user does them: the look of the open
// picture copied and pasted onto two frames, cleared again from one after its question,
// one moved to the trash after its question and a frame exported. The catalogue and the
// folder hold the outcome once the window has closed.
TEST_F(LiveSheetWindowTest, SheetMenuActionsReachTheCatalogueAndTheFolder) {
  using sidebar::theme::metric;
  using sidebar::theme::Metrics;
  namespace cs = sidebar::contact_sheet;
  const ColumnPlaces places = column_places(0);
  // The window's faces, laid out once, to read the questions' titles off the screen.
  testing::ImGuiFrames faces;
  testing::install_window_faces();
  faces.begin();
  faces.end();
  const float w = places.first_cell.GetWidth(), inner = places.sheet.GetWidth() -
                                                        2.0f * metric(&Metrics::card_pad) -
                                                        2.0f * metric(&Metrics::sheet_current_ring);
  const std::size_t c = cs::columns(look::SheetDensity::Roomy, cs::SheetHead::Browsing, inner);
  const float h = cs::cell_size(c, inner, cs::SheetHead::Browsing).y, gap = cs::cell_gap(c);
  // The picture of frame k and the centre of row `item` of the menu it opens.
  const auto picture = [&](std::size_t k) {
    const ImVec2 at(places.first_cell.Min.x + (w + gap) * float(k % c),
                    places.first_cell.Min.y + (h + gap) * float(k / c));
    return ImRect(at, ImVec2(at.x + w, at.y + w / 1.5f));
  };
  {
    const auto live =
        std::make_unique<LiveWindow>(display_, dir_,
                                     window_env() + " HOME=" + shell_quote(dir_.string()) +
                                         " XDG_DATA_HOME=" + shell_quote((dir_ / "share").string()),
                                     "--open d/f00.dng --set input_ev=1");
    ASSERT_TRUE(live->wait_for("look saved for d/f00.dng")) << live->output();
    const auto choose = [&](std::size_t k, std::size_t item) {
      live->choose(on_picture(picture(k)), sheet_menu_row(picture(k), item));
    };
    // The question's destructive button, once its title reads on the screen.
    const auto confirm = [&](const sidebar::dialog::Question& question) {
      SCOPED_TRACE(question.title);
      const testing::TextMask title = testing::text_mask(
          "InterTightMedium", sidebar::theme::font(&sidebar::theme::Fonts::dialog_title), question.title);
      EXPECT_TRUE(live->until([&](const PngImage& screen) {
        const auto found = testing::find_text(screen, title);
        return found && found->correlation > 0.9;
      })) << "the question's title on the screen";
      live->answer(card_button(sidebar::dialog::question_card(question), 1));
    };
    choose(0, 1);  // "Copy look" of the open frame
    choose(1, 2);  // "Paste look" onto f01
    choose(3, 2);  // and onto f03
    choose(3, 3);  // "Clear look" of f03, which asks
    confirm({"Clear the look of 1 frame?", "Its stored look is removed; its rating stays.", "CLEAR"});
    choose(5, 5);  // "Move to trash" f05, which asks
    confirm({"Move f05.dng to the trash?", "The files can be put back from the trash.", "MOVE TO TRASH"});
    EXPECT_TRUE(testing::wait_until([&] { return !std::filesystem::exists(dir_ / "d" / "f05.dng"); }))
        << live->output();
    // Last: the export's folder beside the pictures makes the sheet show subfolder rows.
    choose(2, 4);  // "Export" f02
    EXPECT_TRUE(live->wait_for(R"(\[Export\] wrote .*f02)")) << live->output();
  }
  const auto stored_look = [&](const std::string& name) -> std::string {
    auto cat = catalogue::Catalogue::open(dir_ / "config" / catalogue::kCatalogueFileName);
    if (!cat) return "no catalogue";
    auto info = (*cat)->identify(dir_ / "d" / name);
    if (!info) return "not identified";
    return info->frame.look ? look::write_look(*info->frame.look) : "none";
  };
  const std::string open_look = stored_look("f00.dng");
  EXPECT_NE(open_look.find("input_ev"), std::string::npos) << open_look;
  EXPECT_EQ(stored_look("f01.dng"), open_look) << "pasted";
  EXPECT_EQ(stored_look("f03.dng"), "none") << "pasted, then cleared";
  EXPECT_EQ(stored_look("f02.dng"), "none") << "exported only";
  EXPECT_FALSE(std::filesystem::exists(dir_ / "d" / "f05.dng"));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "share" / "Trash" / "files" / "f05.dng"));
}

// The presets' actions driven through the panel, its menu, its questions and the
// editor: duplicate, rename in place, delete after the question, pin the reset button
// to the title bar from its menu, a new preset from the frame saved from the editor, the
// whole look reset, and a preset overwritten from the frame after the question. The
// preset folder, the settings and the catalogue hold the outcome.
TEST_F(LiveSheetWindowTest, PresetActionsReachThePresetFolder) {
  using sidebar::theme::font;
  using sidebar::theme::Fonts;
  using sidebar::theme::metric;
  using sidebar::theme::Metrics;
  namespace pp = sidebar::presets_panel;
  const ColumnPlaces places = column_places(0);
  const float pad = metric(&Metrics::card_pad), gap = metric(&Metrics::row_gap);
  const ImRect first = places.presets_row;
  const ImRect card(first.Min.x - pad, first.Min.y - pad - metric(&Metrics::presets_head_h) - gap,
                    first.Max.x + pad,
                    first.Min.y - pad - metric(&Metrics::presets_head_h) - gap + 260.0f - 2.0f * gap);
  const float btn = metric(&Metrics::presets_head_btn);
  const ImVec2 reset(first.Max.x - metric(&Metrics::presets_head_pad_r) - btn / 2.0f,
                     first.Min.y - gap - metric(&Metrics::presets_head_h) / 2.0f);
  const auto file_text = [&](const std::string& stem) {
    return slurp(dir_ / "config" / "presets" / (stem + ".json"));
  };
  const auto held = [&](const std::string& stem) {
    return testing::wait_until(
        [&] { return std::filesystem::exists(dir_ / "config" / "presets" / (stem + ".json")); },
        std::chrono::milliseconds(20));
  };
  const auto gone = [&](const std::string& stem) {
    return testing::wait_until(
        [&] { return !std::filesystem::exists(dir_ / "config" / "presets" / (stem + ".json")); },
        std::chrono::milliseconds(20));
  };
  {
    const auto live = start("--open d/f00.dng --set input_ev=1");
    ASSERT_TRUE(live->wait_for("look saved for d/f00.dng")) << live->output();
    const auto choose = [&](std::size_t i, std::size_t item) {
      live->choose(on_preset(preset_row(places, i)), preset_menu_item(preset_row(places, i), item));
    };
    const auto press = [&](ImVec2 at) { live->press(at); };
    const auto answer = [&](const CardButton& at) { live->answer(at); };
    // The list shows three rows: night, soft, warm.
    choose(2, 7);  // "Delete" warm, which asks
    answer(card_button(
        sidebar::dialog::question_card(
            {"Delete the preset Warm?", "Its file is removed from the presets folder.", "DELETE"}),
        1));
    EXPECT_TRUE(gone("warm"));

    // A new preset from this frame, named in the editor and saved: the third row.
    const float foot = metric(&Metrics::presets_foot_btn_h) + 2.0f * metric(&Metrics::presets_foot_pad);
    const float list_card_h =
        std::min(pp::presets_panel_height({}, std::vector<presets::PresetEntry>(2), std::nullopt,
                                          look::PresetView::List, card.GetWidth()),
                 card.GetHeight());
    press(ImVec2(card.Min.x + pad + 60.0f, card.Min.y + list_card_h - pad - foot / 2.0f));
    const float form_top = card.Min.y + metric(&Metrics::presets_top_pad) +
                           metric(&Metrics::presets_title_h) + metric(&Metrics::presets_from_h) + gap;
    const ImVec2 save(card.Min.x + pp::foot_inset() + 42.0f,
                      card.Max.y - pp::foot_inset() - metric(&Metrics::presets_btn_h) / 2.0f);
    // The editor takes the pointer once it is drawn: SAVE faded, the name still empty.
    EXPECT_TRUE(live->until([&](const PngImage& png) { return save_shown(png, save, false); }));
    press(ImVec2(card.Min.x + pad + 40.0f, form_top + metric(&Metrics::presets_field_h) / 2.0f));
    live->type("Fresh");
    EXPECT_TRUE(live->until([&](const PngImage& png) { return save_shown(png, save, true); }));
    press(save);
    ASSERT_TRUE(held("fresh")) << live->output();
    const std::string saved = file_text("fresh");
    EXPECT_NE(saved.find("input_ev"), std::string::npos) << saved;

    // The reset button resets the whole look; the frame's stored look goes.
    press(reset);
    EXPECT_TRUE(live->wait_for("look saved for d/f00.dng: 0 modules")) << live->output();

    // "Overwrite from this frame" on the new preset after its question: its exposure
    // now holds this frame's, the default.
    choose(2, 3);
    answer(card_button(sidebar::dialog::preset_overwrite("Fresh", 1), 0));
    EXPECT_TRUE(testing::wait_until([&] { return file_text("fresh") != saved; })) << saved;

    choose(0, 5);  // "Duplicate" night
    EXPECT_TRUE(held("night-walk-copy")) << live->output();
    choose(1, 2);  // "Rename" soft, in place
    // The field takes the keys once it has the keyboard, its text selected.
    EXPECT_TRUE(keyboard_in_field(*live, preset_row(places, 1)));
    live->key("End");
    live->type(" two");
    live->key("Return");
    EXPECT_TRUE(held("soft-greens-two"));
    EXPECT_TRUE(gone("soft"));

    // The reset button's menu pins it to the title bar.
    live->move(reset.x, reset.y);
    live->click(3);
    const float cap = font(&Fonts::caption) + 2.0f * metric(&Metrics::presets_pad_y);
    press(ImVec2(reset.x - btn / 2.0f + 60.0f,
                 reset.y + btn / 2.0f + 4.0f + cap + metric(&Metrics::presets_row) / 2.0f));
    EXPECT_TRUE(
        testing::wait_until([&] { return slurp(settings_file()).find("reset_all") != std::string::npos; }));
  }
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(dir_ / "config" / "presets"))
    files.push_back(e.path().filename().string());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"fresh.json", "night-walk-copy.json", "night.json",
                                             "soft-greens-two.json"}));
  EXPECT_NE(file_text("soft-greens-two").find("Soft greens two"), std::string::npos);
  EXPECT_NE(file_text("fresh").find("exposure"), std::string::npos) << "the modules it held, overwritten";
}

// `text` as a regular expression that matches it alone.
std::string literally(const std::string& text) {
  return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

// The share of a picture box's middle line whose pixels are a neutral grey lighter than
// the placeholders' hatching: the tile of a picture that clips to white, where the dim
// pictures of the fixture's folder show pink.
double neutral_share(const PngImage& png, const ImRect& box) {
  int n = 0, neutral = 0;
  const int y = int(box.GetCenter().y);
  for (int x = int(box.Min.x) + 6; x < int(box.Max.x) - 6; ++x, ++n) {
    const std::uint8_t* p = png.at(x, y);
    neutral += p[1] > 70 && std::abs(p[0] - p[1]) < 8 && std::abs(p[2] - p[1]) < 8;
  }
  return n == 0 ? 0.0 : double(neutral) / n;
}

// The sheet goes up from its head's parent button and down into a subfolder from its
// row, and each time shows the pictures of the folder it lists: from the white pictures
// of the subfolder the picture was opened in up to the dim ones of its parent under the
// subfolder's row, up again to the folder the window was started in, which holds no
// picture (above where the picture's path starts), and down twice back to the white
// ones, where a look pasted from the menu is stored for that folder's picture.
TEST_F(LiveSheetWindowTest, TheSheetGoesUpToTheParentAndDownIntoASubfolder) {
  for (int i = 0; i < 3; ++i) {
    testing::DngSpec spec;
    spec.width = 64;
    spec.fill = static_cast<std::uint16_t>(3600 + 200 * i);  // each its own bytes and record
    std::filesystem::create_directories(dir_ / "d" / "sub");
    testing::write_dng(dir_ / "d" / "sub" / fmt::format("g{:02}.dng", i), spec);
  }
  const SheetPlaces sub = sheet_places(3, 0), parent = sheet_places(6, 1), top = sheet_places(0, 2);
  const std::string here = std::filesystem::canonical(dir_).string();
  const auto listed = [&](const std::string& folder, int pictures, int subfolders) {
    return fmt::format("sheet {} listed: {} pictures, {} subfolders", literally(folder), pictures,
                       subfolders);
  };
  const auto sub_shown = [&](const PngImage& png) { return neutral_share(png, sub.pictures[0]) > 0.8; };
  // The parent's dim pictures under the subfolder's row, its fill over most of the row.
  const auto parent_shown = [&](const PngImage& png) {
    return neutral_share(png, parent.pictures[0]) == 0.0 &&
           share_of_grey(png, int(parent.folders[0].GetCenter().y), int(parent.folders[0].Min.x) + 60,
                         int(parent.folders[0].Max.x) - 40, 0x26) > 0.5;
  };
  {
    const auto live = start("--open d/sub/g00.dng --set input_ev=1", "g00");
    ASSERT_TRUE(live->wait_for("sheet d/sub read: 3 pictures")) << live->output();
    bool shown = live->until(sub_shown);
    if (!shown) keep(live->screen(), "sheet_window_folders_sub.png");
    ASSERT_TRUE(shown) << "the subfolder's white pictures";

    live->press(sub.parent);
    ASSERT_TRUE(live->wait_for(listed("d", 6, 1))) << live->output();
    shown = live->until(parent_shown);
    if (!shown) keep(live->screen(), "sheet_window_folders_parent.png");
    EXPECT_TRUE(shown) << "the parent's pictures under the subfolder's row";

    live->press(parent.parent);
    EXPECT_TRUE(live->wait_for(listed(here, 0, 2))) << live->output();
    // Its rows, "config" and "d", in path order.
    live->press(top.folders[1].GetCenter());
    EXPECT_TRUE(live->wait_for(listed(here + "/d", 6, 1))) << live->output();
    EXPECT_TRUE(live->until(parent_shown)) << "the parent's pictures again";
    live->press(parent.folders[0].GetCenter());
    ASSERT_TRUE(live->wait_for(listed(here + "/d/sub", 3, 0))) << live->output();
    ASSERT_TRUE(live->wait_for(literally("sheet " + here + "/d/sub read: 3 pictures"))) << live->output();
    shown = live->until(sub_shown);
    if (!shown) keep(live->screen(), "sheet_window_folders_back.png");
    EXPECT_TRUE(shown) << "the subfolder's white pictures again";
    // "Paste look" onto the second picture, which takes the open picture's look.
    live->choose(on_picture(sub.pictures[1]), sheet_menu_row(sub.pictures[1], 2));
  }
  const auto stored_look = [&](const std::filesystem::path& picture) -> std::string {
    auto cat = catalogue::Catalogue::open(dir_ / "config" / catalogue::kCatalogueFileName);
    if (!cat) return "no catalogue";
    auto info = (*cat)->identify(picture);
    if (!info) return "not identified";
    return info->frame.look ? look::write_look(*info->frame.look) : "none";
  };
  const std::string pasted = stored_look(dir_ / "d" / "sub" / "g01.dng");
  EXPECT_NE(pasted.find("input_ev"), std::string::npos) << pasted;
  EXPECT_EQ(stored_look(dir_ / "d" / "sub" / "g02.dng"), "none");
  EXPECT_EQ(stored_look(dir_ / "d" / "f01.dng"), "none") << "the parent's picture in the same place";
}

// A picture opened by its bare file name lies in the working folder, which the sheet lists.
TEST_F(LiveSheetWindowTest, APictureOpenedByItsFileNameAloneListsTheWorkingFolder) {
  for (int i = 0; i < 2; ++i) {
    testing::DngSpec spec;
    spec.width = 64;
    spec.fill = static_cast<std::uint16_t>(3600 + 200 * i);
    testing::write_dng(dir_ / fmt::format("h{:02}.dng", i), spec);
  }
  const std::string here = std::filesystem::canonical(dir_).string();
  const auto live = start("--open h00.dng", "h00");
  EXPECT_TRUE(live->wait_for(fmt::format("sheet {} listed: 2 pictures", literally(here)))) << live->output();
  EXPECT_TRUE(live->wait_for(literally("sheet " + here + " read: 2 pictures"))) << live->output();
}

// A crop belongs to its picture. f00, cropped with C, a drag and Enter (and cropped
// again and taken back with Control+Z), keeps the rectangle in its record; f01, opened
// next from the sheet's menu, opens whole and stores nothing; after a restart f00 opens
// cropped, and a batch export writes f00 cropped and f01 whole. The renders' sizes are
// read from the window's log.
TEST_F(LiveSheetWindowTest, ACropStaysWithItsPicture) {
  using sidebar::theme::metric;
  using sidebar::theme::Metrics;
  const float left =
      std::round(sidebar::left::clamp_to_token_bounds(std::nullopt, metric(&Metrics::min_left_w)));
  const float right =
      std::round(sidebar::left::clamp_to_token_bounds(std::nullopt, metric(&Metrics::min_right_w)));
  const float bar = metric(&Metrics::bar_height);
  const int x = int(left + (1600 - left - right) / 2), y = int(bar + (1000 - bar) / 2);
  const ImRect second = sheet_places(6, 0).pictures.at(1);
  const std::regex crop_line(R"(crop   ([0-9.]+) ([0-9.]+) ([0-9.]+) ([0-9.]+))");
  const std::regex load_line(R"(load   ([0-9]+)x([0-9]+)   (\S+))");
  const std::regex clean_line(R"(clean  ([0-9]+)x([0-9]+) )");
  // The size of the first clean render after `marker` in `out`; (0, 0) without one.
  const auto clean_after = [&](const std::string& out, const std::regex& marker) {
    std::smatch m, c;
    if (!std::regex_search(out, m, marker)) return std::pair{0, 0};
    const std::string rest = m.suffix().str();
    if (!std::regex_search(rest, c, clean_line)) return std::pair{0, 0};
    return std::pair{std::stoi(c[1]), std::stoi(c[2])};
  };
  std::smatch m;
  std::pair<int, int> whole, cropped;
  {
    const auto live = start("--open d/f00.dng");
    ASSERT_TRUE(live->wait_for(kContextRendered)) << live->output();
    live->move(float(x - 200), float(y - 120));
    live->key("c");
    live->input("mousedown 1");
    live->move(float(x - 100), float(y - 50));
    live->move(float(x + 100), float(y + 60));
    live->input("mouseup 1");
    live->key("Return");
    ASSERT_TRUE(live->wait_for("look saved for d/f00.dng: 1 modules")) << live->output();
    ASSERT_TRUE(live->wait_for(R"(crop   [\s\S]*clean  )")) << live->output();
    const std::string out = live->output();
    ASSERT_TRUE(std::regex_search(out, m, crop_line)) << out;
    const float w = std::stof(m[3]), h = std::stof(m[4]);
    ASSERT_TRUE(std::regex_search(out, m, load_line)) << out;
    whole = {std::stoi(m[1]), std::stoi(m[2])};
    cropped = {int(std::lround(w * float(whole.first))), int(std::lround(h * float(whole.second)))};
    ASSERT_LT(cropped.first, whole.first);
    ASSERT_LT(cropped.second, whole.second);
    EXPECT_EQ(clean_after(out, crop_line), cropped) << out;

    // Cropped again elsewhere and taken back with Control+Z: the first crop returns,
    // not the whole frame the editor showed while it was open.
    live->move(float(x + 40), float(y + 30));
    live->key("c");
    live->input("mousedown 1");
    live->move(float(x + 60), float(y + 50));
    live->move(float(x + 120), float(y + 90));
    live->input("mouseup 1");
    live->key("Return");
    ASSERT_TRUE(live->wait_for(R"((look saved for d/f00\.dng[\s\S]*){2})")) << live->output();
    live->key("ctrl+z");
    ASSERT_TRUE(live->wait_for(R"((look saved for d/f00\.dng[\s\S]*){3})")) << live->output();

    live->choose(on_picture(second), sheet_menu_row(second, 0));  // "Open" f01
    ASSERT_TRUE(live->wait_for(R"(load   [0-9]+x[0-9]+   f01\.dng[\s\S]*clean  )")) << live->output();
    EXPECT_EQ(clean_after(live->output(), std::regex(R"(load   [0-9]+x[0-9]+   f01\.dng)")), whole)
        << live->output();
  }
  const auto stored_look = [&](const std::string& name) -> std::string {
    auto cat = catalogue::Catalogue::open(dir_ / "config" / catalogue::kCatalogueFileName);
    if (!cat) return "no catalogue: " + cat.message();
    auto info = (*cat)->identify(dir_ / "d" / name);
    if (!info) return "not identified: " + info.message();
    return info->frame.look ? look::write_look(*info->frame.look) : "none";
  };
  EXPECT_NE(stored_look("f00.dng").find("\"crop_rect\":["), std::string::npos) << stored_look("f00.dng");
  EXPECT_EQ(stored_look("f01.dng"), "none");

  CliRun r = run_window({"--open", "d/f00.dng", "--screenshot", "again.png"},
                        "TINTAVER_LOG=info,tintaver::app=debug");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(clean_after(r.out + r.err, load_line), cropped) << r.out << r.err;

  r = run_window(
      {"--open", "d/f00.dng", "--sheet-select", "0,1", "--sheet-export", "--screenshot", "batch.png"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::map<std::string, std::pair<int, int>> written;
  const std::regex wrote(R"(\[Export\] wrote (.*))");
  for (std::sregex_iterator it(r.err.begin(), r.err.end(), wrote), end; it != end; ++it) {
    const std::filesystem::path path = dir_ / (*it)[1].str();
    const PngImage png = read_png(path);
    written[path.stem().string()] = {png.width, png.height};
  }
  EXPECT_EQ(written, (std::map<std::string, std::pair<int, int>>{{"f00", cropped}, {"f01", whole}})) << r.err;
}

// The preset editor's places at 1600 × 1000 in a presets area `area` points high, opened
// on `draft`: the name field, swatch 3, the picker's "Whole look", the first chip of the
// well and SAVE (for the draft as it is, and once it applies as a whole look).
struct EditorPlaces {
  ImVec2 name, swatch, whole_look, chip, save, save_whole;
};
EditorPlaces editor_places(const ColumnPlaces& column, float area,
                           const sidebar::presets_panel::PresetDraft& draft) {
  using sidebar::theme::metric;
  using sidebar::theme::Metrics;
  namespace pp = sidebar::presets_panel;
  testing::ImGuiFrames gui;
  testing::install_window_faces();
  gui.begin();
  const float pad = metric(&Metrics::card_pad), gap = metric(&Metrics::row_gap);
  const ImRect& first = column.presets_row;
  const float top = first.Min.y - pad - metric(&Metrics::presets_head_h) - gap;
  const ImRect card(first.Min.x - pad, top, first.Max.x + pad, top + area - 2.0f * gap);
  const float x0 = card.Min.x + pad, x1 = card.Max.x - pad, w = x1 - x0;
  EditorPlaces out;
  float y = card.Min.y + metric(&Metrics::presets_top_pad) + metric(&Metrics::presets_title_h) +
            metric(&Metrics::presets_from_h) + gap;
  out.name = ImVec2(x0 + 40.0f, y + metric(&Metrics::presets_field_h) / 2.0f);
  y += metric(&Metrics::presets_field_h) + gap;
  const float d = metric(&Metrics::presets_editor_dot), dot_gap = metric(&Metrics::presets_editor_dot_gap);
  const float dots = x1 - (metric(&Metrics::row_r) - d / 2.0f) - (5.0f * d + 4.0f * dot_gap);
  out.swatch = ImVec2(dots + 3.0f * (d + dot_gap) + d / 2.0f, y + metric(&Metrics::presets_colour_h) / 2.0f);
  y += metric(&Metrics::presets_colour_h) + gap;
  const float group = x1 - metric(&Metrics::presets_group_w), group_end = x1 - metric(&Metrics::group_inset);
  out.whole_look = ImVec2(group + 0.75f * (group_end - group), y + metric(&Metrics::presets_mode_h) / 2.0f);
  y += metric(&Metrics::presets_mode_h) + pp::mode_note_height(draft.mode, w) + gap;
  y += metric(&Metrics::presets_well_pad) + metric(&Metrics::presets_editor_caption_h);
  out.chip = ImVec2(x0 + metric(&Metrics::presets_well_pad) + pp::chip_width(draft.candidates.at(0)) / 2.0f,
                    y + metric(&Metrics::presets_chip_h) / 2.0f);
  const auto save = [&](const pp::PresetDraft& shown) {
    const float h = std::min(pp::preset_editor_height(shown, card.GetWidth()), card.GetHeight());
    return ImVec2(card.Min.x + pp::foot_inset() + 42.0f,
                  card.Min.y + h - pp::foot_inset() - metric(&Metrics::presets_btn_h) / 2.0f);
  };
  out.save = save(draft);
  pp::PresetDraft whole = draft;
  whole.mode = presets::PresetMode::WholeLook;
  out.save_whole = save(whole);
  gui.end();
  return out;
}

// "Edit contents" opens the editor on the preset as it is stored, offering beside its own
// modules the one the frame has changed: SAVE stays faded while the preset carries no
// module and lights up once that module's chip is ticked. Saved as a whole look in
// another colour under a longer name, the preset's file gives way to one of the new
// name holding the frame's exposure.
TEST_F(LiveSheetWindowTest, EditContentsOpensThePresetInTheEditorAndSavesWhatItChanges) {
  using sidebar::theme::metric;
  using sidebar::theme::Metrics;
  namespace pp = sidebar::presets_panel;
  // A presets area tall enough for the whole editor.
  constexpr float kArea = 420.0f;
  std::ofstream(settings_file())
      << R"({"window_size": [1600, 1000], "sidebar": {"left_folded": ["Info", "Scopes"],
      "left_accordion": 104, "left_presets": 420}})";
  const ColumnPlaces places = column_places(0);
  const auto warm = presets::read_preset(dir_ / "config" / "presets" / "warm.json");
  ASSERT_TRUE(warm) << warm.message();
  const std::vector<look::ModuleId> differing{look::ModuleId::Exposure};
  const EditorPlaces editor = editor_places(places, kArea, pp::edit_preset_draft(*warm, differing));
  const auto save_is = [&](ImVec2 save, bool lit) {
    return [=](const PngImage& png) { return save_shown(png, save, lit); };
  };
  {
    const auto live = start("--open d/f00.dng --set input_ev=1");
    ASSERT_TRUE(live->wait_for("look saved for d/f00.dng")) << live->output();
    live->choose(on_preset(preset_row(places, 2)),
                 preset_menu_item(preset_row(places, 2), 4));  // "Edit contents" of Warm
    bool shown = live->until(save_is(editor.save, false));
    if (!shown) keep(live->screen(), "sheet_window_edit_opened.png");
    ASSERT_TRUE(shown) << "the editor, its SAVE faded while no module is ticked";
    live->press(editor.chip);
    shown = live->until(save_is(editor.save, true));
    if (!shown) keep(live->screen(), "sheet_window_edit_ticked.png");
    EXPECT_TRUE(shown) << "SAVE lit once the frame's exposure is ticked";
    live->press(editor.whole_look);
    live->press(editor.swatch);
    live->press(editor.name);
    live->key("End");
    live->type(" at noon");
    live->press(editor.save_whole);
    EXPECT_TRUE(testing::wait_until([&] {
      return std::filesystem::exists(dir_ / "config" / "presets" / "warm-at-noon.json");
    })) << live->output();
  }
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(dir_ / "config" / "presets"))
    files.push_back(e.path().filename().string());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"night.json", "soft.json", "warm-at-noon.json"}));
  const auto saved = presets::read_preset(dir_ / "config" / "presets" / "warm-at-noon.json");
  ASSERT_TRUE(saved) << saved.message();
  EXPECT_EQ(saved->name, "Warm at noon");
  EXPECT_EQ(saved->mode, presets::PresetMode::WholeLook);
  EXPECT_EQ(saved->colour, presets::PresetColour::palette(3));
  EXPECT_EQ(saved->created, 5u) << "the preset edited, not a new one";
  ASSERT_EQ(saved->modules.size(), 1u);
  const std::string modules = look::write_look(saved->modules);
  EXPECT_NE(modules.find(R"("input_ev":1.0)"), std::string::npos) << modules;
}

}  // namespace
}  // namespace tintaver
