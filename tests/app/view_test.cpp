// The viewer's and the display's arithmetic: load fractions, drop texts, fit, zoom
// steps and readout, clean render levels, texture tiles and the quads that paint them.
#include <gtest/gtest.h>

#include "app/app.hpp"
#include "app/gl_texture.hpp"
#include "app/viewer.hpp"

namespace tintaver::app {
namespace {

TEST(LoadStatus, FractionsFollowTheLoadSteps) {
  using namespace raw_processing::event;
  EXPECT_FLOAT_EQ(*load_status_fraction(Reading{}), 0.0f);
  EXPECT_FLOAT_EQ(*load_status_fraction(Decoding{}), 0.05f);
  EXPECT_FLOAT_EQ(*load_status_fraction(ChromaDenoise{0.5f}), 0.525f);
  EXPECT_FLOAT_EQ(*load_status_fraction(CaptureSharpen{1.0f}), 0.95f);
  EXPECT_FLOAT_EQ(*load_status_fraction(Downscaling{}), 0.97f);
  EXPECT_FLOAT_EQ(*load_status_fraction(Failed{"x"}), 1.0f);
}

TEST(DropTexts, NameTheExtensionOrUnknown) {
  EXPECT_EQ(unsupported_drop_text("/a/notes.txt"),
            "Unsupported file type: .txt\n\nPlease drop a RAW image file (DNG, NEF, CR2, ARW, etc.)");
  EXPECT_NE(unsupported_drop_text("/a/README").find(".unknown\n"), std::string::npos);
  EXPECT_NE(unsupported_drop_text("/a/b.\xff").find(".unknown\n"), std::string::npos);
  EXPECT_EQ(empty_folder_text("/shoot"),
            "No RAW files in /shoot\n\nDrop a folder that holds a shoot, or a RAW file of its own.");
}

TEST(ZoomReadout, WholeWithinATenthElseOneDecimal) {
  struct Case {
    float zoom, ppp;
    const char* text;
  };
  for (const Case& c : {Case{2.5f, 1, "250%"}, Case{0.3333f, 1, "33.3%"}, Case{0.5f, 2, "100%"},
                        Case{0.12345f, 1, "12.3%"}, Case{0.9995f, 1, "100%"}})
    EXPECT_EQ(zoom_readout(c.zoom, c.ppp), c.text) << c.zoom;
}

TEST(FitScale, CountsTheSurround) {
  EXPECT_NEAR(fit_scale(ImVec2(1200, 900), 6000, 4000, 0.10f), 0.1765f, 1e-4f);
  EXPECT_FLOAT_EQ(fit_scale(ImVec2(1200, 900), 6000, 4000, 0.0f), 0.2f);
  EXPECT_FLOAT_EQ(fit_scale(ImVec2(100, 100), 1, 1, 0.0f), 100.0f);
}

TEST(ZoomSteps, KeysAndWheelSnapToFit) {
  const ViewGeometry view{ImVec2(0, 0), ImVec2(1000, 800), 0.25f};
  ViewState s;
  key_zoom(s, view, false, true, std::nullopt);  // X does nothing while fitted
  EXPECT_TRUE(s.fit);
  key_zoom(s, view, true, false, std::nullopt);  // Z from fit: 1.5 x the fit scale
  EXPECT_FALSE(s.fit);
  EXPECT_FLOAT_EQ(s.zoom, 0.375f);
  key_zoom(s, view, false, true, std::nullopt);  // X back down to the fit scale fits
  EXPECT_TRUE(s.fit);
  EXPECT_EQ(s.pan.x, 0.0f);

  s.zoom = 4.0f;  // a manual zoom is not where the wheel starts from a fit
  wheel_zoom(s, view, 200.0f, ImVec2(500, 400));
  EXPECT_FALSE(s.fit);
  EXPECT_FLOAT_EQ(s.zoom, 0.5f);
  wheel_zoom(s, view, -400.0f, std::nullopt);
  EXPECT_TRUE(s.fit);
}

// Zooming about the pointer keeps the picture point under it in place.
TEST(ZoomSteps, PointUnderThePointerStays) {
  const ViewGeometry view{ImVec2(0, 0), ImVec2(1000, 800), 0.5f};
  ViewState s;
  s.fit = false;
  s.zoom = 1.0f;
  s.pan = ImVec2(30, -20);
  const ImVec2 p(700, 300);
  const auto picture_point = [&] {
    const ImVec2 c = view.picture_centre(s, s.zoom);
    return ImVec2((p.x - c.x) / s.zoom, (p.y - c.y) / s.zoom);
  };
  const ImVec2 before = picture_point();
  zoom_about(s, view, 3.0f, p);
  const ImVec2 after = picture_point();
  EXPECT_NEAR(before.x, after.x, 1e-3f);
  EXPECT_NEAR(before.y, after.y, 1e-3f);
}

TEST(CleanLevel, FollowsTheViewScaleNeverFinerThanWorking) {
  using look::ResolutionMode;
  struct Case {
    float scale;
    ResolutionMode working, level;
  };
  for (const Case& c : {Case{1.0f, ResolutionMode::Full, ResolutionMode::Full},
                        Case{0.5f, ResolutionMode::Full, ResolutionMode::Half},
                        Case{0.3f, ResolutionMode::Full, ResolutionMode::Half},
                        Case{0.25f, ResolutionMode::Full, ResolutionMode::Quarter},
                        Case{0.01f, ResolutionMode::Full, ResolutionMode::Sixteenth},
                        Case{2.0f, ResolutionMode::Quarter, ResolutionMode::Quarter},
                        Case{0.0f, ResolutionMode::Half, ResolutionMode::Half}})
    EXPECT_EQ(clean_level(c.scale, c.working), c.level) << c.scale;
}

// The draft keeps a longer side above 2047 pixels unless the preview resolution is
// coarser: a finer preview resolution does not make the draft of a large picture dear.
TEST(DraftLevel, CoarserOfThePreviewAndTheCoarsestAbove2047Pixels) {
  using look::ResolutionMode;
  struct Case {
    std::uint32_t long_side;
    ResolutionMode working, preview, level;
  };
  for (const Case& c : {Case{6000, ResolutionMode::Full, ResolutionMode::Half, ResolutionMode::Half},
                        Case{6000, ResolutionMode::Full, ResolutionMode::Quarter, ResolutionMode::Quarter},
                        Case{6000, ResolutionMode::Full, ResolutionMode::Full, ResolutionMode::Half},
                        Case{3000, ResolutionMode::Full, ResolutionMode::Full, ResolutionMode::Full},
                        Case{4095, ResolutionMode::Full, ResolutionMode::Full, ResolutionMode::Half},
                        Case{4094, ResolutionMode::Full, ResolutionMode::Full, ResolutionMode::Full},
                        Case{12000, ResolutionMode::Full, ResolutionMode::Full, ResolutionMode::Quarter},
                        Case{8000, ResolutionMode::Half, ResolutionMode::Full, ResolutionMode::Quarter},
                        Case{100000, ResolutionMode::Full, ResolutionMode::Full, ResolutionMode::Sixteenth},
                        Case{1000, ResolutionMode::Quarter, ResolutionMode::Half, ResolutionMode::Quarter}})
    EXPECT_EQ(draft_level(c.long_side, c.working, c.preview), c.level) << c.long_side;
}

// At fit the draft is cheaper than the clean render: where draft_level gives it the
// clean level or a finer one, it takes the next coarser level than the clean one.
TEST(DraftLevel, AtFitCoarserThanTheCleanRender) {
  using look::ResolutionMode;
  struct Case {
    ResolutionMode draft, clean, level;
  };
  for (const Case& c :
       {Case{ResolutionMode::Half, ResolutionMode::Half, ResolutionMode::Quarter},
        Case{ResolutionMode::Half, ResolutionMode::Quarter, ResolutionMode::Eighth},
        Case{ResolutionMode::Quarter, ResolutionMode::Half, ResolutionMode::Quarter},
        Case{ResolutionMode::Half, ResolutionMode::Full, ResolutionMode::Half},
        Case{ResolutionMode::Full, ResolutionMode::Full, ResolutionMode::Half},
        Case{ResolutionMode::Half, ResolutionMode::Sixteenth, ResolutionMode::Half},
        Case{ResolutionMode::Sixteenth, ResolutionMode::Sixteenth, ResolutionMode::Sixteenth}})
    EXPECT_EQ(fit_draft_level(c.draft, c.clean), c.level) << int(c.draft) << " " << int(c.clean);
}

// The scale a picture not drawn yet is shown at: at fit from the view's area (with the
// surround), else the zoom, the fixed zoom over both; unknown before the area is.
TEST(ExpectedScale, FromTheViewsAreaBeforeTheFirstPicture) {
  ViewState state;
  EXPECT_EQ(expected_scale(state, 6000, 4000), 0.0f);
  state.area = ImVec2(1200, 1000);
  state.pixels_per_point = 2.0f;
  EXPECT_FLOAT_EQ(expected_scale(state, 6000, 4000), 0.4f);
  EXPECT_FLOAT_EQ(expected_scale(state, 1000, 4000), 0.5f);
  state.iso_border = 0.25f;  // 1000 px on every edge of a 4000-pixel shorter side
  EXPECT_FLOAT_EQ(expected_scale(state, 6000, 4000), 0.3f);
  state.fit = false;
  state.zoom = 0.75f;
  EXPECT_FLOAT_EQ(expected_scale(state, 6000, 4000), 1.5f);
  state.fixed_zoom = 0.25f;
  state.fit = true;
  EXPECT_FLOAT_EQ(expected_scale(state, 6000, 4000), 0.5f);
}

TEST(Tiles, LayoutAboveTheLimit) {
  EXPECT_EQ(tile_layout(512, 512, 512), (std::vector<PixelRect>{{0, 0, 512, 512}}));
  EXPECT_EQ(tile_layout(513, 10, 512), (std::vector<PixelRect>{{0, 0, 512, 10}, {512, 0, 513, 10}}));
  const auto grid = tile_layout(1100, 600, 512);
  ASSERT_EQ(grid.size(), 6u);
  EXPECT_EQ(grid[2], (PixelRect{1024, 0, 1100, 512}));
  EXPECT_EQ(grid[3], (PixelRect{0, 512, 512, 600}));
  EXPECT_EQ(tile_name("display_image", 0, 1), "display_image");
  EXPECT_EQ(tile_name("display_image", 0, 2), "display_image_0");
  EXPECT_EQ(tile_name("display_image", 1, 2), "display_image_1");
}

// Two tiles side by side painted through a window over the middle of the picture:
// each quad covers only its part of the window, with texture coordinates scaled to it.
TEST(Tiles, QuadsCoverTheWindowOnly) {
  const std::vector<TextureTile> tiles{{nullptr, ImVec2(0, 0), ImVec2(0.5f, 1)},
                                       {nullptr, ImVec2(0.5f, 0), ImVec2(1, 1)}};
  auto quads = tile_quads(tiles, ImVec2(0, 0), ImVec2(100, 100), ImVec2(0.25f, 0), ImVec2(0.75f, 1));
  ASSERT_EQ(quads.size(), 2u);
  EXPECT_FLOAT_EQ(quads[0].screen_min.x, 0);
  EXPECT_FLOAT_EQ(quads[0].screen_max.x, 50);
  EXPECT_FLOAT_EQ(quads[0].uv_min.x, 0.5f);
  EXPECT_FLOAT_EQ(quads[0].uv_max.x, 1.0f);
  EXPECT_FLOAT_EQ(quads[1].screen_min.x, 50);
  EXPECT_FLOAT_EQ(quads[1].uv_max.x, 0.5f);
  quads = tile_quads(tiles, ImVec2(0, 0), ImVec2(100, 100), ImVec2(0.6f, 0), ImVec2(0.9f, 1));
  ASSERT_EQ(quads.size(), 1u);
  EXPECT_EQ(quads[0].tile, 1u);
  EXPECT_TRUE(tile_quads({}, ImVec2(0, 0), ImVec2(1, 1), ImVec2(0, 0), ImVec2(1, 1)).empty());
}

// The fill around a picture and the picture over it paint every pixel of the area once,
// as a rasteriser that takes the pixels whose centres lie in a rectangle's half-open
// span (its left and top edges in, its right and bottom out) paints them.
TEST(FillAround, TheFillAndThePicturePaintEachPixelOnce) {
  struct Case {
    const char* what;
    ImVec2 a, b, h0, h1;
  };
  const std::vector<Case> cases = {
      {"whole points", ImVec2(0, 0), ImVec2(60, 40), ImVec2(10, 5), ImVec2(50, 35)},
      {"fractions", ImVec2(0.5f, 0.25f), ImVec2(60.5f, 40.75f), ImVec2(10.3f, 5.5f), ImVec2(49.6f, 35.5f)},
      {"picture as wide as the area", ImVec2(0, 0), ImVec2(60, 40), ImVec2(0, 7.5f), ImVec2(60, 32.5f)},
      {"picture filling the area", ImVec2(0, 0), ImVec2(60, 40), ImVec2(0, 0), ImVec2(60, 40)},
  };
  const auto covers = [](ImVec2 r0, ImVec2 r1, float x, float y) {
    return x >= r0.x && x < r1.x && y >= r0.y && y < r1.y;
  };
  for (const Case& c : cases) {
    const auto rects = rects_around(c.a, c.b, c.h0, c.h1);
    EXPECT_LE(rects.size(), 4u) << c.what;
    for (int y = 0; y < 42; ++y)
      for (int x = 0; x < 62; ++x) {
        const float cx = float(x) + 0.5f, cy = float(y) + 0.5f;
        int times = covers(c.h0, c.h1, cx, cy) ? 1 : 0;
        for (const auto& [r0, r1] : rects) times += covers(r0, r1, cx, cy) ? 1 : 0;
        ASSERT_EQ(times, covers(c.a, c.b, cx, cy) ? 1 : 0) << c.what << " at " << x << "," << y;
      }
  }
}

}  // namespace
}  // namespace tintaver::app

namespace tintaver::app {
namespace {

TEST(DropOverlay, SaysWhetherTheHoveredPathsOpen) {
  const std::string folder = ::testing::TempDir();
  EXPECT_STREQ(drop_overlay_text({folder}), "Drop to open");
  EXPECT_STREQ(drop_overlay_text({"/x/notes.txt", "/x/IMG_1.CR2"}), "Drop to open");
  EXPECT_STREQ(drop_overlay_text({"/x/notes.txt"}), "Not a supported RAW file");
}

}  // namespace
}  // namespace tintaver::app

namespace tintaver::app {
namespace {

TEST(CrossFade, SmoothAndSlowRunTheirLengthAndInstantEndsAtOnce) {
  using std::chrono::milliseconds;
  EXPECT_FLOAT_EQ(fade_progress(look::Fade::Smooth, milliseconds(125)), 0.5f);
  EXPECT_FLOAT_EQ(fade_progress(look::Fade::Smooth, milliseconds(400)), 1.0f);
  EXPECT_FLOAT_EQ(fade_progress(look::Fade::Slow, milliseconds(250)), 0.25f);
  EXPECT_FLOAT_EQ(fade_progress(look::Fade::Instant, milliseconds(0)), 1.0f);
}

}  // namespace
}  // namespace tintaver::app
