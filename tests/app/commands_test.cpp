// The frame's command walks through pictures and stocks, the job progress of the
// export pill, the crop editor's geometry and the frame meter's scale.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "app/app_command.hpp"
#include "app/crop_editor.hpp"
#include "app/frame_meter.hpp"
#include "app/job_progress.hpp"
#include "film_data/stock_catalogue.hpp"

namespace tintaver::app {
namespace {

// Checks pure functions behind the window's commands, progress display, crop editing and frame
// meter against small hand-worked inputs, with no window opened. Lookups with no answer return an
// empty optional, which the tests read as false. Crop rectangles are x, y, width and height as
// fractions of the picture, so a pixel ratio must be converted before it can constrain them. Time
// is passed in as durations or time points, so no test has to wait.
TEST(AppCommand, ActionCodesBecomeCommandsUpToTheLastKind) {
  EXPECT_EQ(command_of({7, 0}), (AppCommand{CommandKind::Export, 0, 0}));
  EXPECT_EQ(command_of({23, 5}), (AppCommand{CommandKind::RevealModule, 5, 0}));
  EXPECT_FALSE(command_of({24, 0}));
  EXPECT_EQ(command_of({13, 1, 7}), (AppCommand{CommandKind::SelectBand, 1, 7}));
}

TEST(AppCommand, PicturesAndStocksWrapAtBothEnds) {
  const std::vector<std::filesystem::path> pictures{"/d/a.png", "/d/b.png", "/d/c.png"};
  EXPECT_EQ(neighbour_picture(pictures, "/d/c.png", true), "/d/a.png");
  EXPECT_EQ(neighbour_picture(pictures, "/d/a.png", false), "/d/c.png");
  // The doubled slash still finds b.png: std::filesystem::path compares element by element, not as
  // raw text.
  EXPECT_EQ(neighbour_picture(pictures, "/d//b.png", true), "/d/c.png");
  EXPECT_FALSE(neighbour_picture(pictures, "/d/x.png", true));
  const std::vector<std::filesystem::path> one{"/d/a.png"};
  // A lone picture is its own neighbour both ways, unlike an unlisted one, which has none.
  EXPECT_EQ(neighbour_picture(one, "/d/a.png", true), "/d/a.png");
  EXPECT_EQ(neighbour_picture(one, "/d/a.png", false), "/d/a.png");

  const auto films = film_data::camera_films();
  const auto all = film_data::stock_catalogue();
  EXPECT_EQ(neighbour_stock(films.back().id, false, true), films.front().id);
  EXPECT_EQ(neighbour_stock(films.front().id, false, false), films.back().id);
  // With the paper flag set the walk covers the catalogue's tail, so it wraps to the entry at
  // kCameraFilmCount, the first after the films, and not to entry 0.
  EXPECT_EQ(neighbour_stock(all.back().id, true, true), all[film_data::kCameraFilmCount].id);
  EXPECT_FALSE(neighbour_stock("no_such_film", false, true));
  EXPECT_FALSE(neighbour_stock(films.front().id, true, true));  // a film is not among the papers
}

TEST(JobProgress, FractionsTargetsSmoothingAndFlash) {
  // Baking fills the first 95 percent, so half-way is 0.5 * 0.95 = 0.475 and Writing takes over at
  // 0.95 without a jump.
  EXPECT_FLOAT_EQ(lut_fraction(lut_bake::event::Progress{0.5f}), 0.475f);
  EXPECT_FLOAT_EQ(lut_fraction(lut_bake::event::Progress{-1.0f}), 0.0f);
  EXPECT_FLOAT_EQ(lut_fraction(lut_bake::event::Writing{}), 0.95f);
  EXPECT_FLOAT_EQ(lut_fraction(lut_bake::event::Failed{"x"}), 1.0f);
  // One picture of four done and the second half done: (1 + 0.5) / 4 = 0.375. A total of zero must
  // not divide, and passes the fraction through.
  EXPECT_FLOAT_EQ(batch_target(0.5f, 1, 4), 0.375f);
  EXPECT_FLOAT_EQ(batch_target(0.5f, 0, 0), 0.5f);
  // A one-second frame eases with 0.1 s: 1 - e^-0.6 of the way.
  EXPECT_NEAR(smooth_progress(0.0f, 1.0f, 1.0f), 1.0f - std::exp(-0.6f), 1e-6);
  EXPECT_FLOAT_EQ(smooth_progress(0.6f, 0.2f, 0.016f), 0.6f);  // never falls
  EXPECT_FLOAT_EQ(smooth_progress(0.0f, 1.0f, -1.0f), 0.0f);

  JobProgress p;
  const auto t = JobProgress::Clock::now();
  EXPECT_EQ(done_flash_alpha(p, t), 0.0f);
  p.done_at = t;
  EXPECT_NEAR(done_flash_alpha(p, t + std::chrono::milliseconds(400)), 0.5f, 1e-4);
  // The flash lasts 800 ms. The call that finds it over also clears done_at, so the check below
  // depends on this one having run.
  EXPECT_EQ(done_flash_alpha(p, t + std::chrono::milliseconds(800)), 0.0f);
  EXPECT_FALSE(p.done_at);
}

TEST(CropEditor, AspectOfPresetsAndPicture) {
  look::CropRatioParams r;
  EXPECT_FALSE(crop_aspect(r, 6000, 4000));
  r.aspect_preset = look::AspectRatioPreset::Ratio16x9;
  // The result is width over height in fractions of the picture: 16/9 * 4000/6000 is about 1.185
  // here, not 1.778.
  EXPECT_NEAR(*crop_aspect(r, 6000, 4000), 16.0f / 9.0f * 4000.0f / 6000.0f, 1e-6);
  r.ratio_landscape = false;
  EXPECT_NEAR(*crop_aspect(r, 6000, 4000), 9.0f / 16.0f * 4000.0f / 6000.0f, 1e-6);
  r.aspect_preset = look::AspectRatioPreset::Custom;
  r.custom_ratio_w = 0;
  // A custom ratio with a zero side counts as no constraint.
  EXPECT_FALSE(crop_aspect(r, 6000, 4000));
  EXPECT_EQ(next_aspect_preset(look::AspectRatioPreset::Ratio5x4), look::AspectRatioPreset::Free);
  EXPECT_EQ(next_aspect_preset(look::AspectRatioPreset::Custom), look::AspectRatioPreset::Free);
  EXPECT_EQ(flipped_aspect_preset(look::AspectRatioPreset::Free), look::AspectRatioPreset::Square);
  EXPECT_EQ(flipped_aspect_preset(look::AspectRatioPreset::Ratio3x2), look::AspectRatioPreset::Free);
}

TEST(CropEditor, HandlesAreFoundCornersFirst) {
  // On a 400-point picture this spans 100 to 300 both ways. Handles 0 and 3 are the top-left and
  // bottom-right corners, 4 and 7 the top and right edges, and 8 the inside.
  const CropRect r{0.25f, 0.25f, 0.5f, 0.5f};
  const ImVec2 p0(0, 0), p1(400, 400);
  EXPECT_EQ(crop_handle_at(r, p0, p1, ImVec2(100, 100)), 0);
  EXPECT_EQ(crop_handle_at(r, p0, p1, ImVec2(300, 312)), 3);  // 12 points away still counts
  EXPECT_EQ(crop_handle_at(r, p0, p1, ImVec2(200, 100)), 4);
  EXPECT_EQ(crop_handle_at(r, p0, p1, ImVec2(300, 200)), 7);
  EXPECT_EQ(crop_handle_at(r, p0, p1, ImVec2(180, 220)), 8);
  EXPECT_FALSE(crop_handle_at(r, p0, p1, ImVec2(20, 380)));
}

TEST(CropEditor, PlacingAndDraggingKeepTheRectangleInside) {
  // A click before the pointer moved places a rectangle too small to commit.
  const CropRect dot = placed_rect(ImVec2(0.5f, 0.5f), ImVec2(0.5f, 0.5f), std::nullopt);
  EXPECT_LT(dot[2] * dot[3], kCropMinArea);

  CropEditor e;
  e.rect = {0.2f, 0.2f, 0.4f, 0.4f};
  // Handle 3 leaves the top-left corner anchored at 0.2, so a pointer dragged beyond it shrinks
  // the rectangle to the least side instead of turning it over.
  start_crop_drag(e, 3, ImVec2(0.6f, 0.6f));
  const CropRect folded = dragged_rect(e, ImVec2(0.0f, 0.0f), std::nullopt);  // past the top-left corner
  EXPECT_FLOAT_EQ(folded[0], 0.2f);
  EXPECT_NEAR(folded[2], kCropMinSide, 1e-6);
  EXPECT_NEAR(folded[3], kCropMinSide, 1e-6);

  // A new rectangle begun at the far corner has no room; it stays inside at the least size.
  CropEditor corner;
  start_crop_drag(corner, std::nullopt, ImVec2(1.0f, 1.0f));
  const CropRect tiny = dragged_rect(corner, ImVec2(1.0f, 1.0f), std::nullopt);
  EXPECT_LE(tiny[0] + tiny[2], 1.0f + 1e-6f);
  EXPECT_GE(tiny[2], kCropMinSide - 1e-6f);

  // 16:9 landscape on 6000 x 4000: the right edge dragged to the full width gives a
  // height of 0.844 centred on the old middle.
  const float a = 16.0f / 9.0f * 4000.0f / 6000.0f;
  CropEditor wide;
  wide.rect = {0.0f, 0.3f, 0.5f, 0.5f / a};
  start_crop_drag(wide, 7, ImVec2(0.5f, 0.5f));
  const CropRect full = dragged_rect(wide, ImVec2(1.0f, 0.5f), a);
  EXPECT_NEAR(full[2], 1.0f, 1e-5);
  EXPECT_NEAR(full[3], 0.844f, 1e-3);
  // The old middle is 0.3 + 0.211 = 0.511, so the new height reaches from about 0.089 to 0.933 and
  // fits without being shifted.
  EXPECT_NEAR(full[1] + full[3] / 2, 0.3f + 0.25f / a, 1e-3);
  EXPECT_GE(full[1], 0.0f);

  // The whole frame has a ratio of 1 in fractions, so fitting it to 1.185 has to reduce its
  // height.
  const CropRect fitted = refit_rect(kWholeFrame, a);
  EXPECT_NEAR(fitted[2] / fitted[3], a, 1e-4);
  EXPECT_GE(fitted[1], 0.0f);
  EXPECT_LE(fitted[1] + fitted[3], 1.0f + 1e-6f);
}

TEST(FrameMeter, ScaleRingAndTrailingMean) {
  using std::chrono::milliseconds;
  const auto scale_of = [](std::initializer_list<int> ms) {
    FrameMeter m;
    for (int v : ms) meter_push(m, milliseconds(v));
    return meter_scale(m);
  };
  EXPECT_FLOAT_EQ(meter_scale(FrameMeter{}), 20.0f);
  EXPECT_FLOAT_EQ(scale_of({5, 12, 19}), 20.0f);
  // The scale goes up in steps that hold the longest frame: 23 ms needs 50, 120 ms needs 200, and
  // 20 is the floor even for an empty meter.
  EXPECT_FLOAT_EQ(scale_of({23}), 50.0f);
  EXPECT_FLOAT_EQ(scale_of({120}), 200.0f);

  FrameMeter m;
  // Pushing 0 to 120 is one sample more than the ring holds, so only the oldest, 0, drops out and
  // 1 becomes the front.
  for (int i = 0; i < 121; ++i) meter_push(m, milliseconds(i));
  EXPECT_EQ(m.samples.size(), kMeterSamples);
  EXPECT_FLOAT_EQ(m.samples.front().frame_ms, 1.0f);

  const std::vector<float> v{8, 0, 4, 8, 8, 8, 8, 8, 8, 16};
  const std::vector<float> mean = trailing_mean(v);
  // The mean covers up to eight values ending at its own index. Near the start it divides by those
  // present, (8 + 0) / 2 = 4; index 9 takes indices 2 to 9, 68 / 8 = 8.5.
  EXPECT_FLOAT_EQ(mean[1], 4.0f);
  EXPECT_FLOAT_EQ(mean[9], (4 + 8 * 6 + 16) / 8.0f);
}

}  // namespace
}  // namespace tintaver::app
