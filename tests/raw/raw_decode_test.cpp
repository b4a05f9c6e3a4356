#include "raw/raw_decode.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>

#include "spectral/working_space.hpp"

namespace tintaver {
namespace {

using gpu::HighlightHandling;
using raw_decode::DecodeColour;

DecodeColour identity_colour() {
  DecodeColour c;
  c.pre_mul = {1, 1, 1, 0};
  for (int r = 0; r < 3; ++r) c.rgb_cam[r][r] = 1.0f;
  return c;
}

cfa::RawMosaic flat_mosaic(std::size_t w, std::size_t h, std::uint16_t value,
                           std::uint8_t pattern = cfa::kRggb) {
  cfa::RawMosaic m;
  m.width = w;
  m.height = h;
  m.samples.assign(w * h, value);
  m.black = {0, 0, 0};
  m.white = {1000, 1000, 1000};
  m.pattern = pattern;
  return m;
}

TEST(RawDecode, DaylightMultipliersBecomeGains) {
  DecodeColour c;
  c.pre_mul = {2.0f, 1.0f, 1.5f, 0.0f};
  EXPECT_EQ(raw_decode::white_gains(c, HighlightHandling::Clip), (std::array<float, 3>{2.0f, 1.0f, 1.5f}));
  EXPECT_EQ(raw_decode::white_gains(c, HighlightHandling::Inpaint),
            (std::array<float, 3>{1.0f, 0.5f, 0.75f}));
  c.pre_mul = {2.0f, 0.0f, 1.5f, std::numeric_limits<float>::quiet_NaN()};
  EXPECT_EQ(raw_decode::white_gains(c, HighlightHandling::Blend), (std::array<float, 3>{1.0f, 0.5f, 0.75f}));
}

TEST(RawDecode, BalanceClipsOrKeepsTheWhiteLevel) {
  DecodeColour c = identity_colour();
  c.pre_mul = {2.0f, 1.0f, 1.0f, 0.0f};
  auto m = flat_mosaic(4, 4, 1000);
  // Red at its white with gain 2: clipped to 1 with clip, 1.0 x 1 with recovery.
  EXPECT_EQ(raw_decode::balance_plane(m, c, HighlightHandling::Clip)[0], 1.0f);
  EXPECT_EQ(raw_decode::balance_plane(m, c, HighlightHandling::Blend)[0], 1.0f);
  // Green at its white with gain 0.5 under recovery balances to 0.5.
  EXPECT_EQ(raw_decode::balance_plane(m, c, HighlightHandling::Blend)[1], 0.5f);
}

TEST(RawDecode, HalfSizeRepeatsTheLastWholeCell) {
  // A 5 x 3 mosaic: 2 whole cells across and 1 down; grid 3 x 2.
  std::vector<float> plane(5 * 3);
  for (std::size_t i = 0; i < plane.size(); ++i) plane[i] = static_cast<float>(i);
  const auto g = raw_decode::half_size(plane, 5, 3, cfa::kRggb);
  ASSERT_EQ(g.width, 3u);
  ASSERT_EQ(g.height, 2u);
  EXPECT_EQ(g.planes[0][0], 0.0f);                 // red of cell (0,0)
  EXPECT_EQ(g.planes[1][0], 0.5f * 1 + 0.5f * 5);  // the two greens
  EXPECT_EQ(g.planes[2][0], 6.0f);
  EXPECT_EQ(g.planes[0][2], g.planes[0][1]);      // third column repeats the second cell
  EXPECT_EQ(g.planes[2][3 + 1], g.planes[2][1]);  // second row repeats the first
}

TEST(RawDecode, SmallFramesAreBilinearAndLargeOnesRcdWithABilinearRing) {
  auto ramp = [](std::size_t w, std::size_t h) {
    std::vector<float> p(w * h);
    for (std::size_t r = 0; r < h; ++r)
      for (std::size_t c = 0; c < w; ++c)
        p[r * w + c] = 0.5f + 0.4f * std::sin(0.7f * c) * std::cos(0.4f * r);
    return p;
  };
  auto narrow = flat_mosaic(24, 4000, 0);
  const auto plane = ramp(24, 4000);
  for (std::size_t i = 0; i < plane.size(); ++i)
    narrow.samples[i] = static_cast<std::uint16_t>(plane[i] * 1000.0f);
  const auto balanced = raw_decode::balance_plane(narrow, identity_colour(), HighlightHandling::Clip);
  const auto bilinear = raw_decode::bilinear(balanced, 24, 4000, cfa::kRggb);
  const auto out = raw_decode::decode_raw_cpu(narrow, identity_colour(), 1, HighlightHandling::Clip, 0, 1.0f);
  const librawload::Orientation none{0, 24, 4000};
  for (std::size_t i : {std::size_t{0}, std::size_t{24 * 2000 + 12}, std::size_t{24 * 4000 - 1}}) {
    float m[3];
    for (int k = 0; k < 3; ++k) m[k] = bilinear.planes[k][none.index(i / 24, i % 24)];
    const auto& row = spectral::kProPhotoFromRec709[0];
    const float expected = std::clamp(static_cast<float>(row[0]) * m[0] + static_cast<float>(row[1]) * m[1] +
                                          static_cast<float>(row[2]) * m[2],
                                      0.0f, 1.0f);
    EXPECT_NEAR(out.pixels[i * 3], expected, 1e-6f);
  }
  const auto sq = ramp(25, 25);
  const auto rcd = raw_decode::rcd(sq, 25, 25, cfa::kGrbg);
  for (std::size_t r = 0; r < 25; ++r)
    for (std::size_t c = 0; c < 25; ++c) {
      const bool ring = r < 6 || r >= 19 || c < 6 || c >= 19;
      const auto b = raw_decode::bilinear_at(sq, 25, 25, cfa::kGrbg, r, c);
      if (ring) {
        for (int k = 0; k < 3; ++k) ASSERT_EQ(rcd.planes[k][r * 25 + c], b[k]) << r << "," << c;
      }
      // The own colour of a photosite is kept by both.
      const int own = cfa::colour_at(cfa::kGrbg, r, c);
      EXPECT_EQ(rcd.planes[own][r * 25 + c], sq[r * 25 + c]);
    }
}

TEST(RawDecode, TinyMosaicsAreReadInsideTheirBounds) {
  for (auto [w, h] : {std::pair<std::size_t, std::size_t>{2, 2}, {3, 2}, {2, 5}}) {
    const auto m = flat_mosaic(w, h, 999);
    for (HighlightHandling highlights :
         {HighlightHandling::Clip, HighlightHandling::Blend, HighlightHandling::Inpaint})
      for (unsigned scale : {1u, 2u}) {
        const auto out = raw_decode::decode_raw_cpu(m, identity_colour(), scale, highlights, 5, 1.0f);
        EXPECT_EQ(out.pixels.size(), static_cast<std::size_t>(out.width) * out.height * 3);
      }
  }
}

TEST(RawDecode, RcdReproducesAFlatField) {
  std::vector<float> plane(40 * 30, 0.42f);
  for (std::uint8_t p = 0; p < 4; ++p) {
    const auto g = raw_decode::rcd(plane, 40, 30, p);
    for (const auto& ch : g.planes)
      for (float v : ch) ASSERT_NEAR(v, 0.42f, 1e-5f) << int(p);
  }
}

// A coloured field whose channel differences are constant (flat, or a common
// gradient) is rebuilt exactly inside the ring for every pattern: each neighbour the
// interpolation reads is the right one.
TEST(RawDecode, RcdRebuildsFieldsOfConstantColourDifference) {
  const std::size_t w = 48, h = 40;
  const std::array<float, 3> base{0.2f, 0.5f, 0.7f};
  for (float slope : {0.0f, 0.5f})
    for (std::uint8_t p = 0; p < 4; ++p) {
      auto truth = [&](int k, std::size_t c) {
        return base[k] * 0.5f + slope * static_cast<float>(c) / 48.0f;
      };
      std::vector<float> plane(w * h);
      for (std::size_t r = 0; r < h; ++r)
        for (std::size_t c = 0; c < w; ++c) plane[r * w + c] = truth(cfa::colour_at(p, r, c), c);
      const auto g = raw_decode::rcd(plane, w, h, p);
      for (std::size_t r = 6; r + 6 < h; ++r)
        for (std::size_t c = 6; c + 6 < w; ++c)
          for (int k = 0; k < 3; ++k)
            ASSERT_NEAR(g.planes[k][r * w + c], truth(k, c), 1e-5f)
                << int(p) << " " << r << "," << c << " " << k;
    }
}

// A textured plane decoded in tiles of any height and width, down to one pixel, gives
// exactly the grid of a decode of the whole frame at once, for every pattern and for
// odd sides (where two columns that share a half-width plane's slot lie in different
// rows' pairs): each tile works out every value its pixels read.
TEST(RawDecode, RcdTilesOfAnySizeGiveTheWholeFramesGrid) {
  const std::array<std::array<std::size_t, 2>, 4> sizes{{{41, 37}, {40, 33}, {64, 90}, {25, 27}}};
  for (const auto& [w, h] : sizes) {
    std::vector<float> plane(w * h);
    std::uint32_t state = 12345;
    for (float& v : plane) {
      state = state * 1664525u + 1013904223u;
      v = static_cast<float>(state >> 8) / 16777216.0f;
    }
    for (std::uint8_t p = 0; p < 4; ++p) {
      const auto whole = raw_decode::rcd(plane, w, h, p, h, w);
      const std::array<std::array<std::size_t, 2>, 9> tiles{
          {{1, w}, {2, 1}, {3, 2}, {5, 3}, {11, 7}, {64, 12}, {h, 5}, {7, 64}, {4, 11}}};
      for (const auto& [rows, cols] : tiles) {
        const auto cut = raw_decode::rcd(plane, w, h, p, rows, cols);
        ASSERT_EQ(cut.samples.size(), whole.samples.size());
        for (std::size_t i = 0; i < whole.samples.size(); ++i)
          ASSERT_EQ(cut.samples[i], whole.samples[i])
              << w << "x" << h << " pattern " << int(p) << " tiles of " << rows << "x" << cols << " at " << i;
      }
    }
  }
}

// RCD's row kernels give the same bits on the processor's widest lanes as on the
// baseline's, at every pattern and on planes whose rows are no whole number of lanes;
// the plane holds dark and bright sites side by side and runs of zeros, where the
// weights' divisions come nearest to their floors.
TEST(RawDecode, RcdOnTheWidestLanesGivesTheBaselinesBits) {
  const std::array<std::array<std::size_t, 2>, 3> sizes{{{41, 37}, {133, 29}, {64, 90}}};
  for (const auto& [w, h] : sizes) {
    std::vector<float> plane(w * h);
    std::uint32_t state = 777;
    for (std::size_t i = 0; i < plane.size(); ++i) {
      state = state * 1664525u + 1013904223u;
      const float v = static_cast<float>(state >> 8) / 16777216.0f;
      plane[i] = (i / 7) % 5 == 0 ? 0.0f : (state & 1u ? v * v * v : 4.0f * v);
    }
    for (std::uint8_t p = 0; p < 4; ++p) {
      const auto widest =
          raw_decode::rcd(plane, w, h, p, raw_decode::kRcdTileRows, 16, raw_decode::RcdLanes::Widest);
      const auto baseline =
          raw_decode::rcd(plane, w, h, p, raw_decode::kRcdTileRows, 16, raw_decode::RcdLanes::Baseline);
      ASSERT_EQ(widest.samples.size(), baseline.samples.size());
      for (std::size_t i = 0; i < widest.samples.size(); ++i)
        ASSERT_EQ(std::bit_cast<std::uint32_t>(widest.samples[i]),
                  std::bit_cast<std::uint32_t>(baseline.samples[i]))
            << w << "x" << h << " pattern " << int(p) << " at " << i;
    }
  }
}

// A mosaic of noise with different blacks and whites a colour, below `ceiling` of
// its colour's white, and a camera matrix that mixes the colours with negative terms.
struct NoisyShot {
  cfa::RawMosaic mosaic;
  DecodeColour colour;
};

NoisyShot noisy_shot(std::size_t w, std::size_t h, std::uint8_t pattern, float ceiling, std::uint32_t seed) {
  NoisyShot shot;
  cfa::RawMosaic& m = shot.mosaic;
  m.width = w;
  m.height = h;
  m.pattern = pattern;
  m.black = {120, 96, 130};
  m.white = {3900, 4095, 3700};
  m.samples.resize(w * h);
  for (std::size_t r = 0; r < h; ++r)
    for (std::size_t c = 0; c < w; ++c) {
      seed = seed * 1664525u + 1013904223u;
      const int k = cfa::colour_at(pattern, r, c);
      const float t = static_cast<float>(seed >> 8) / 16777216.0f;
      m.samples[r * w + c] = static_cast<std::uint16_t>(t * ceiling * m.white[k]);  // some below black
    }
  shot.colour.pre_mul = {2.1f, 1.0f, 1.4f, 0.0f};
  shot.colour.rgb_cam = {{{1.6f, -0.5f, -0.1f}, {-0.2f, 1.5f, -0.3f}, {0.05f, -0.6f, 1.55f}}};
  return shot;
}

// The own decoder puts each row of its RCD grid straight into the oriented output on
// the processor's widest lanes; every sample is the one the balance, the whole grid
// and the output put a pixel at a time give, for every orientation, highlight
// handling, Bayer pattern, and widths that do not fill the lanes or one block of a
// turned row.
TEST(RawDecode, TheOwnDecodesRowsAreItsPixelsPutOneAtATime) {
  const std::array<std::array<std::size_t, 2>, 2> sizes{{{61, 43}, {301, 27}}};
  for (const auto& [w, h] : sizes)
    for (std::uint8_t pattern = 0; pattern < 4; ++pattern)
      for (const auto& [highlights, ceiling] :
           {std::pair{HighlightHandling::Clip, 1.2f}, std::pair{HighlightHandling::Blend, 1.2f},
            std::pair{HighlightHandling::Inpaint, 0.5f}}) {
        const NoisyShot shot =
            noisy_shot(w, h, pattern, ceiling, static_cast<std::uint32_t>(w * 7 + pattern));
        const cfa::Plane plane = raw_decode::balance_plane(shot.mosaic, shot.colour, highlights);
        // The balance, a site at a time.
        const auto gain = raw_decode::white_gains(shot.colour, highlights);
        for (std::size_t i = 0; i < plane.size(); i += 13) {
          const int k = cfa::colour_at(pattern, i / w, i % w);
          const float v = cfa::normalised(shot.mosaic, k, static_cast<float>(shot.mosaic.samples[i]));
          ASSERT_EQ(plane[i], std::clamp(v * gain[k], 0.0f, 1.0f))
              << w << " pattern " << int(pattern) << " at " << i;
        }
        const raw_decode::Grid grid = raw_decode::rcd(plane, w, h, pattern);
        for (int flip = 0; flip < 8; ++flip) {
          const auto whole = raw_decode::decode_raw_cpu(shot.mosaic, shot.colour, 1, highlights, flip, 1.3f);
          const auto single = raw_decode::to_output(grid, shot.colour, highlights, flip, 1.3f);
          ASSERT_EQ(whole.width, single.width);
          ASSERT_EQ(whole.pixels.size(), single.pixels.size());
          for (std::size_t i = 0; i < whole.pixels.size(); ++i)
            ASSERT_EQ(std::bit_cast<std::uint32_t>(whole.pixels[i]),
                      std::bit_cast<std::uint32_t>(single.pixels[i]))
                << w << "x" << h << " pattern " << int(pattern) << " highlights " << int(highlights)
                << " flip " << flip << " at " << i;
        }
      }
}

// The three planes lie one after another in one block the size of a three-channel
// frame, and a grid moved or assigned keeps its views on its own block.
TEST(RawDecode, GridPlanesShareOneBlock) {
  const std::size_t w = 40, h = 30;
  raw_decode::Grid g(w, h);
  ASSERT_EQ(g.samples.size(), 3 * w * h);
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(g.planes[k].data(), g.samples.data() + k * w * h) << k;
    EXPECT_EQ(g.planes[k].size(), w * h) << k;
  }
  const float* block = g.samples.data();
  raw_decode::Grid moved(std::move(g));
  EXPECT_EQ(moved.samples.data(), block);
  EXPECT_EQ(moved.planes[2].data(), block + 2 * w * h);
  raw_decode::Grid assigned;
  assigned = std::move(moved);
  EXPECT_EQ(assigned.planes[1].data(), assigned.samples.data() + w * h);
  const cfa::RawMosaic m = flat_mosaic(w, h, 0);
  const auto plane = raw_decode::balance_plane(m, identity_colour(), HighlightHandling::Clip);
  const raw_decode::Grid rcd = raw_decode::rcd(plane, w, h, m.pattern);
  for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(rcd.planes[k].data(), rcd.samples.data() + k * w * h) << k;
}

TEST(RawDecode, OrientationAndBoost) {
  raw_decode::Grid g(3, 2);
  for (auto& p : g.planes) std::ranges::copy(std::array{0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f}, p.begin());
  DecodeColour c = identity_colour();
  // The working space's rows sum to one, so a grey stays grey.
  const auto turned = raw_decode::to_output(g, c, HighlightHandling::Clip, 6, 1.0f);
  ASSERT_EQ(turned.width, 2u);
  ASSERT_EQ(turned.height, 3u);
  EXPECT_NEAR(turned.pixels[0], 0.4f, 1e-5f);  // output (0,0) takes source x 0, y 1
  const auto half_turn = raw_decode::to_output(g, c, HighlightHandling::Clip, 3, 1.0f);
  EXPECT_NEAR(half_turn.pixels[0], 0.6f, 1e-5f);
  for (auto& p : g.planes) std::ranges::fill(p, 1.5f);
  const auto boosted = raw_decode::to_output(g, c, HighlightHandling::Clip, 0, 2.05f);
  for (float v : boosted.pixels) EXPECT_NEAR(v, 2.05f, 1e-5f);
  c.rgb_cam = {};
  c.rgb_cam[0][0] = -1.0f;
  EXPECT_EQ(raw_decode::to_output(g, c, HighlightHandling::Clip, 0, 2.05f).pixels[0], 0.0f);
}

// A neutral lamp on a camera whose daylight multipliers are the CRW's (red 2.1, blue
// 1.06): its brightness falls from three times the green saturation at the centre
// to a fifth of it at the rim, so the centre is blown in every colour and a ring
// around it in green only, then green and blue, then all three.
cfa::RawMosaic clipped_lamp(std::size_t side, const std::array<float, 3>& pre_mul) {
  cfa::RawMosaic m = flat_mosaic(side, side, 0);
  const float mid = 0.5f * static_cast<float>(side - 1);
  for (std::size_t r = 0; r < side; ++r)
    for (std::size_t c = 0; c < side; ++c) {
      const float d = std::hypot(static_cast<float>(r) - mid, static_cast<float>(c) - mid) / mid;
      const float light = 3.0f - 2.8f * std::min(d, 1.0f);
      const int k = cfa::colour_at(m.pattern, r, c);
      const float response = std::min(light * pre_mul[1] / pre_mul[k], 1.0f);
      m.samples[r * side + c] = static_cast<std::uint16_t>(std::lround(response * 1000.0f));
    }
  return m;
}

TEST(RawDecode, ClippedHighlightsStayNeutral) {
  const std::array<float, 3> pre_mul{2.1f, 1.0f, 1.06f};
  DecodeColour colour = identity_colour();
  colour.pre_mul = {pre_mul[0], pre_mul[1], pre_mul[2], 0.0f};
  const std::size_t side = 96;
  const auto lamp = clipped_lamp(side, pre_mul);
  for (HighlightHandling highlights : {HighlightHandling::Blend, HighlightHandling::Inpaint}) {
    SCOPED_TRACE(highlights == HighlightHandling::Blend ? "blend" : "inpaint");
    const auto out = raw_decode::decode_raw_cpu(lamp, colour, 1, highlights, 0, raw_decode::kRecoveryBoost);
    float worst_green = 0.0f, worst_spread = 0.0f;
    // Inside nine tenths of the radius: the lamp and a rim of unclipped light.
    const float mid = 0.5f * static_cast<float>(side - 1);
    for (std::size_t r = 0; r < side; ++r)
      for (std::size_t c = 0; c < side; ++c) {
        if (std::hypot(static_cast<float>(r) - mid, static_cast<float>(c) - mid) > 0.9f * mid) continue;
        const float* px = &out.pixels[(r * side + c) * 3];
        const float lo = std::min({px[0], px[1], px[2]}), hi = std::max({px[0], px[1], px[2]});
        // Magenta: green below both red and blue.
        worst_green = std::max(worst_green, std::min(px[0], px[2]) - px[1]);
        worst_spread = std::max(worst_spread, (hi - lo) / hi);
      }
    EXPECT_LT(worst_green, 0.01f);
    EXPECT_LT(worst_spread, 0.03f);
    const float* centre = &out.pixels[(side / 2 * side + side / 2) * 3];
    // Inpainting rebuilds a group blown in every colour at the plane's ceiling.
    if (highlights == HighlightHandling::Inpaint) {
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(centre[k], raw_decode::kRecoveryBoost, 0.01f) << k;
    }
  }
}

// A candle-warm light (balanced for daylight: red 1, green 0.4, blue 0.15) on the
// CRW's camera: red clips first, then green, then blue as it brightens towards its
// centre, five times red's saturation. Developed with inpainting and balanced to the
// light's own white, as the as-shot white balance does, every pixel from the rim to
// the centre keeps the light's hue or goes towards white; none turns cyan (a* and b*
// both below -3), and the centre is white.
TEST(RawDecode, WarmLightsRollOffToWhiteWithoutACyanEdge) {
  const std::array<float, 3> pre_mul{2.1f, 1.0f, 1.06f};
  const std::array<float, 3> light{1.0f, 0.4f, 0.15f};
  DecodeColour colour = identity_colour();
  colour.pre_mul = {pre_mul[0], pre_mul[1], pre_mul[2], 0.0f};
  librawload::CameraColour camera;
  camera.pre_mul = colour.pre_mul;
  for (int c = 0; c < 3; ++c) camera.cam_mul[c] = pre_mul[c] / light[c];
  const auto neutral = raw_decode::as_shot_neutral(camera);
  ASSERT_TRUE(neutral);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR((*neutral)[c], light[c], 1e-6f) << c;
  colour.neutral = *neutral;

  const std::size_t side = 120;
  cfa::RawMosaic m = flat_mosaic(side, side, 0);
  const float mid = 0.5f * static_cast<float>(side - 1);
  for (std::size_t r = 0; r < side; ++r)
    for (std::size_t c = 0; c < side; ++c) {
      const float d = std::hypot(static_cast<float>(r) - mid, static_cast<float>(c) - mid) / mid;
      const float level = 5.0f * std::exp(-4.0f * d * d);  // red's saturation at 1
      const int k = cfa::colour_at(m.pattern, r, c);
      const float raw = std::min(level * light[k] * pre_mul[0] / pre_mul[k], 1.0f);
      m.samples[r * side + c] = static_cast<std::uint16_t>(std::lround(raw * 1000.0f));
    }
  const auto out =
      raw_decode::decode_raw_cpu(m, colour, 1, HighlightHandling::Inpaint, 0, raw_decode::kRecoveryBoost);
  // The output is the working space (linear ProPhoto RGB) of linear Rec. 709 (the camera
  // here); back to Rec. 709, balanced to the light and judged in CIELAB.
  const auto& w = spectral::kProPhotoFromRec709;
  const double det = w[0][0] * (w[1][1] * w[2][2] - w[1][2] * w[2][1]) -
                     w[0][1] * (w[1][0] * w[2][2] - w[1][2] * w[2][0]) +
                     w[0][2] * (w[1][0] * w[2][1] - w[1][1] * w[2][0]);
  double inv[3][3];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      inv[r][c] = (w[(c + 1) % 3][(r + 1) % 3] * w[(c + 2) % 3][(r + 2) % 3] -
                   w[(c + 1) % 3][(r + 2) % 3] * w[(c + 2) % 3][(r + 1) % 3]) /
                  det;
  auto lab_at = [&](std::size_t r, std::size_t c) {
    const float* px = &out.pixels[(r * side + c) * 3];
    std::array<double, 3> rgb{};
    for (int k = 0; k < 3; ++k)
      rgb[k] =
          (inv[k][0] * px[0] + inv[k][1] * px[1] + inv[k][2] * px[2]) / light[k] / raw_decode::kRecoveryBoost;
    const double x = 0.4124564 * rgb[0] + 0.3575761 * rgb[1] + 0.1804375 * rgb[2];
    const double y = 0.2126729 * rgb[0] + 0.7151522 * rgb[1] + 0.0721750 * rgb[2];
    const double z = 0.0193339 * rgb[0] + 0.1191920 * rgb[1] + 0.9503041 * rgb[2];
    auto f = [](double t) { return t > 0.008856452 ? std::cbrt(t) : t / 0.12841856 + 4.0 / 29.0; };
    const double fx = f(x / 0.95047), fy = f(y), fz = f(z / 1.08883);
    return std::array<double, 2>{500 * (fx - fy), 200 * (fy - fz)};
  };
  int cyan = 0, partly = 0;
  for (std::size_t r = 6; r + 6 < side; ++r)
    for (std::size_t c = 6; c + 6 < side; ++c) {
      const float* px = &out.pixels[(r * side + c) * 3];
      if (!(std::max({px[0], px[1], px[2]}) > 0.05f)) continue;
      const auto [a, b] = lab_at(r, c);
      cyan += a < -3 && b < -3;
      partly += b > 3;
    }
  EXPECT_EQ(cyan, 0);
  EXPECT_GT(partly, 0);  // the rim keeps the light's own warm colour
  const auto [a, b] = lab_at(side / 2, side / 2);
  EXPECT_LT(std::hypot(a, b), 3.0) << a << ", " << b;
}

TEST(RawDecode, ControlsAtTheirDefaultsKeepTheOwnDecoder) {
  EXPECT_FALSE(raw_decode::control_reason({}));
  look::DemosaicParams p;
  p.dcb_iterations = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(raw_decode::control_reason(p), "a LibRaw decode control is away from its default");
  p = {};
  p.algorithm = look::Demosaic::Aahd;
  EXPECT_EQ(raw_decode::control_reason(p), "an explicitly chosen algorithm is LibRaw's");
}

TEST(RawDecode, MosaicErrorsReadAsSentences) {
  using K = raw_decode::MosaicError::Kind;
  EXPECT_EQ((raw_decode::MosaicError{K::NotBayer, "X-Trans"}.shown()), "X-Trans is not a 2x2 Bayer mosaic");
  EXPECT_EQ((raw_decode::MosaicError{K::NotMosaic, {}}.shown()), "the file is not a mosaic");
  EXPECT_EQ((raw_decode::MosaicError{K::NoDecoder, "\"x\""}.shown()),
            "the built-in raw reader has no decoder for this file: \"x\"");
}

}  // namespace
}  // namespace tintaver
