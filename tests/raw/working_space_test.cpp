// Pictures of known colours through the real loaders into the reading of "Stage 2:
// Spectral Upsampling": the fifteen CIE test-colour samples and a mid grey, lit by the
// default film's own illuminant, photographed as a balanced picture would be (a still in
// the default still space, and a raw mosaic of a camera that sees CIE XYZ, taken by both
// raw routes). Each patch's CIE XYZ, as the film stage reads the loader's pixels, must
// agree with the patch's true XYZ within a CIEDE2000 of 1: greys alone would pass any
// pair of spaces that share a white.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "film_data/profile_store.hpp"
#include "film_simulation/stages/spectral/spectral_settings.hpp"
#include "look/develop_state.hpp"
#include "raw/librawload.hpp"
#include "raw/raw_processing.hpp"
#include "spectral/colour_spaces.hpp"
#include "spectral/illuminants.hpp"
#include "spectral/white_balance.hpp"
#include "support/cielab.hpp"
#include "support/raw_fixtures.hpp"
#include "support/test_colours.hpp"

namespace tintaver {
namespace {

using Xyz = std::array<double, 3>;
using DMat = std::array<std::array<double, 3>, 3>;

Xyz times(const DMat& m, const Xyz& v) {
  return {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2], m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
          m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
}

Xyz white_of(double x, double y) {
  return {x / y, 1.0, (1.0 - x - y) / y};
}

// The Bradford transform (Lam 1985) from one white to another, both XYZ.
Xyz bradford(const Xyz& xyz, const Xyz& from, const Xyz& to) {
  constexpr DMat m{{{0.8951, 0.2664, -0.1614}, {-0.7502, 1.7135, 0.0367}, {0.0389, -0.0685, 1.0296}}};
  constexpr DMat inverse{{{0.9869929, -0.1470543, 0.1599627},
                          {0.4323053, 0.5183603, 0.0492912},
                          {-0.0085287, 0.0400428, 0.9684867}}};
  const Xyz a = times(m, from), b = times(m, to), cone = times(m, xyz);
  return times(inverse, {cone[0] * b[0] / a[0], cone[1] * b[1] / a[1], cone[2] * b[2] / a[2]});
}

const Xyz kD65 = white_of(0.3127, 0.3290);

// The scene: mid grey and the fifteen samples under the default film's illuminant, as
// XYZ with the illuminant's white at Y = 1.
struct Scene {
  std::string illuminant;
  Xyz white{};
  std::vector<Xyz> patches;
  std::vector<std::string> names;
};

Scene default_film_scene() {
  Scene scene;
  auto film = film_data::load_profile(look::kDefaultFilmStock);
  if (!film) throw std::runtime_error(film.message());
  scene.illuminant = film->info.reference_illuminant;
  const auto spec = spectral::parse_illuminant(scene.illuminant);
  if (!spec) throw std::runtime_error(spec.message());
  const spectral::Spd light = spectral::illuminant_spd(*spec);
  const spectral::Cmfs cmfs = spectral::cie1931_cmfs();
  double white_y = 0;
  for (std::size_t i = 0; i < spectral::SPECTRAL_SAMPLES; ++i) white_y += double(light[i]) * cmfs[i][1];
  const auto reflect = [&](const spectral::Spd& reflectance) {
    Xyz xyz{};
    for (std::size_t i = 0; i < spectral::SPECTRAL_SAMPLES; ++i)
      for (int c = 0; c < 3; ++c) xyz[c] += double(reflectance[i]) * light[i] * cmfs[i][c] / white_y;
    return xyz;
  };
  spectral::Spd grey;
  grey.fill(0.184f);
  spectral::Spd one;
  one.fill(1.0f);
  scene.white = reflect(one);
  scene.patches.push_back(reflect(grey));
  scene.names.push_back("mid grey");
  for (std::size_t k = 0; k < testing::kTestColourSamples.size(); ++k) {
    scene.patches.push_back(reflect(testing::kTestColourSamples[k]));
    scene.names.push_back("test colour " + std::to_string(k + 1));
  }
  return scene;
}

// The patches as a picture balanced to daylight holds them: adapted from the film's
// illuminant to D65, the white both kinds of input are balanced to.
Xyz balanced(const Scene& scene, const Xyz& xyz) {
  return bradford(xyz, scene.white, kD65);
}

constexpr std::uint32_t kCell = 16, kAcross = 4;

// Patch k's cell: its top-left corner.
std::array<std::uint32_t, 2> cell_of(std::size_t k) {
  return {static_cast<std::uint32_t>(k % kAcross) * kCell, static_cast<std::uint32_t>(k / kAcross) * kCell};
}

// Every patch's XYZ as Stage 2 reads the loaded picture (the mean of the 4 x 4 pixels
// at its cell's centre), with the exposure set by the grey patch: a camera's or a
// curve's scale is no colour.
std::vector<Xyz> as_the_film_reads(const raw_processing::PictureImage& picture, const Scene& scene) {
  const auto spec = spectral::parse_illuminant(scene.illuminant);
  const auto conversion = spectral::rgb_to_xyz_conversion(film_simulation::SpectralSettings::kInputSpace,
                                                          spectral::illuminant_chromaticity(*spec));
  const auto& host = picture.host();
  std::vector<Xyz> out;
  for (std::size_t k = 0; k < scene.patches.size(); ++k) {
    const auto [x0, y0] = cell_of(k);
    spectral::Vec3 rgb{};
    for (std::uint32_t y = y0 + 6; y < y0 + 10; ++y)
      for (std::uint32_t x = x0 + 6; x < x0 + 10; ++x)
        for (int c = 0; c < 3; ++c) rgb[c] += host[(std::size_t(y) * picture.width() + x) * 3 + c] / 16.0f;
    const auto xyz = spectral::rgb_to_xyz_row(conversion, rgb);
    out.push_back({xyz[0], xyz[1], xyz[2]});
  }
  const double scale = scene.patches[0][1] / out[0][1];
  for (auto& xyz : out)
    for (double& v : xyz) v *= scale;
  return out;
}

void expect_true_colours(const std::vector<Xyz>& got, const Scene& scene) {
  ASSERT_EQ(got.size(), scene.patches.size());
  for (std::size_t k = 0; k < got.size(); ++k) {
    const auto want = testing::lab_from_xyz(scene.patches[k], scene.white);
    const auto have = testing::lab_from_xyz(got[k], scene.white);
    EXPECT_LE(testing::delta_e_2000(want, have), 1.0)
        << scene.names[k] << ": L a b " << want.l << " " << want.a << " " << want.b << " reach the film as "
        << have.l << " " << have.a << " " << have.b;
  }
}

std::uint32_t picture_side(const Scene& scene) {
  return kCell * static_cast<std::uint32_t>((scene.patches.size() + kAcross - 1) / kAcross);
}

// The published DaVinci Intermediate curve.
double davinci_intermediate(double linear) {
  return linear <= 0.00262409 ? linear * 10.44426855 : (std::log2(linear + 0.0075) + 7.0) * 0.07329248;
}

TEST(WorkingSpace, AStillReachesTheFilmInItsTrueColours) {
  const Scene scene = default_film_scene();
  // XYZ (D65) to linear DaVinci Wide Gamut: the inverse of the matrix of its published
  // primaries R (0.8, 0.313), G (0.1682, 0.9877), B (0.079, -0.1155) and white D65.
  constexpr DMat to_wide_gamut{{{1.51667204, -0.28147805, -0.14696363},
                                {-0.46491710, 1.25142378, 0.17488461},
                                {0.06484905, 0.10913934, 0.76141462}}};
  const std::uint32_t side = picture_side(scene);
  std::vector<float> samples(std::size_t(side) * side * 3, 0.0f);
  for (std::size_t k = 0; k < scene.patches.size(); ++k) {
    const auto rgb = times(to_wide_gamut, balanced(scene, scene.patches[k]));
    const auto [x0, y0] = cell_of(k);
    for (std::uint32_t y = y0; y < y0 + kCell; ++y)
      for (std::uint32_t x = x0; x < x0 + kCell; ++x)
        for (int c = 0; c < 3; ++c)
          samples[(std::size_t(y) * side + x) * 3 + c] = static_cast<float>(davinci_intermediate(rgb[c]));
  }
  const auto path = testing::scratch_dir("working-space-still") / "patches.tif";
  testing::write_tiff(path, side, side, 32, samples);
  const look::InputParams input;  // the default still space: DaVinci Wide Gamut, Intermediate
  auto loaded = raw_processing::load_picture(path, raw_processing::load_options(input), {}, std::nullopt);
  ASSERT_TRUE(loaded) << loaded.message();
  expect_true_colours(as_the_film_reads(*loaded->image, scene), scene);
}

// A camera whose three colours are CIE X, Y and Z: every real colour gives positive
// samples, and its daylight white is D65's XYZ.
testing::DngSpec xyz_camera(const Scene& scene) {
  testing::DngSpec spec;
  spec.width = spec.height = picture_side(scene);
  spec.white = 65535;
  spec.xyz_to_camera = std::array<float, 9>{1, 0, 0, 0, 1, 0, 0, 0, 1};
  return spec;
}

struct RawRoute {
  const char* name;
  look::Demosaic algorithm;  // an algorithm of LibRaw's own hands the file to LibRaw
};

TEST(WorkingSpace, ARawReachesTheFilmInItsTrueColoursByBothRoutes) {
  const Scene scene = default_film_scene();
  testing::DngSpec spec = xyz_camera(scene);
  spec.samples.assign(std::size_t(spec.width) * spec.height, 0);
  for (std::size_t k = 0; k < scene.patches.size(); ++k) {
    const Xyz camera = balanced(scene, scene.patches[k]);
    const auto [x0, y0] = cell_of(k);
    for (std::uint32_t y = y0; y < y0 + kCell; ++y)
      for (std::uint32_t x = x0; x < x0 + kCell; ++x) {
        const int colour = cfa::colour_at(cfa::kRggb, y, x);
        spec.samples[std::size_t(y) * spec.width + x] =
            static_cast<std::uint16_t>(std::lround(camera[colour] * 40000.0));
      }
  }
  const auto path = testing::scratch_dir("working-space-raw") / "patches.dng";
  testing::write_dng(path, spec);
  for (const RawRoute route :
       {RawRoute{"the own decode", look::Demosaic::Auto}, RawRoute{"LibRaw", look::Demosaic::Ahd}}) {
    SCOPED_TRACE(route.name);
    look::InputParams input;
    input.demosaic.algorithm = route.algorithm;
    auto loaded = raw_processing::load_picture(path, raw_processing::load_options(input), {}, std::nullopt);
    ASSERT_TRUE(loaded) << loaded.message();
    expect_true_colours(as_the_film_reads(*loaded->image, scene), scene);
  }
}

// The camera's as-shot white, read as working-space gains, gives back the temperature of
// the light it was shot under: a light whose white, once the decode has taken the
// camera's daylight (D65) to the working space's D50, lies on the Planckian locus.
TEST(WorkingSpace, TheAsShotWhiteGivesTheTemperatureOfItsLight) {
  const Scene scene = default_film_scene();
  for (const float kelvin : {3200.0f, 7500.0f}) {
    SCOPED_TRACE(kelvin);
    const auto [x, y] = spectral::planckian_xy(kelvin);
    const Xyz seen = bradford(white_of(x, y), white_of(0.3457, 0.3585), kD65);
    testing::DngSpec spec = xyz_camera(scene);
    spec.fill = 8000;
    spec.as_shot_neutral = std::array<float, 3>{static_cast<float>(seen[0] / seen[1]), 1.0f,
                                                static_cast<float>(seen[2] / seen[1])};
    const auto path = testing::scratch_dir("working-space-as-shot") / "light.dng";
    testing::write_dng(path, spec);
    auto loaded = raw_processing::load_picture(path, raw_processing::load_options(look::InputParams{}), {},
                                               std::nullopt);
    ASSERT_TRUE(loaded) << loaded.message();
    ASSERT_TRUE(loaded->decoded->as_shot_gains);
    const auto [got_kelvin, tint] = spectral::temperature_tint_of_gains(*loaded->decoded->as_shot_gains);
    EXPECT_NEAR(got_kelvin, kelvin, kelvin * 0.01f);
    EXPECT_NEAR(tint, 0.0f, 2.0f);
  }
}

// The colour difference itself, on pairs of Sharma, Wu and Dalal's published test data.
TEST(WorkingSpace, TheColourDifferenceIsCiede2000) {
  struct Pair {
    testing::Lab one, two;
    double delta;
  };
  for (const Pair& p :
       {Pair{{50, 2.6772, -79.7751}, {50, 0, -82.7485}, 2.0425},
        Pair{{50, 3.1571, -77.2803}, {50, 0, -82.7485}, 2.8615}, Pair{{50, 0, 0}, {50, -1, 2}, 2.3669},
        Pair{{50, 2.49, -0.001}, {50, -2.49, 0.0010}, 7.1792},
        Pair{{50, 2.49, -0.001}, {50, -2.49, 0.0011}, 7.2195}, Pair{{50, 2.5, 0}, {73, 25, -18}, 27.1492},
        Pair{{60.2574, -34.0099, 36.2677}, {60.4626, -34.1751, 39.4387}, 1.2644},
        Pair{{22.7233, 20.0904, -46.694}, {23.0331, 14.973, -42.5619}, 2.0373}})
    EXPECT_NEAR(testing::delta_e_2000(p.one, p.two), p.delta, 1e-4);
}

}  // namespace
}  // namespace tintaver
