#include "film_simulation/lut.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "support/profile_fixture.hpp"
#include "util/log.hpp"

namespace tintaver::film_simulation {
namespace {

// A table filled with a smooth function of its grid point.
Lut3D filled(std::size_t n, float max) {
  Lut3D lut(n, {0, 0, 0}, {max, max, max});
  const auto axis = bake_axis(n, max, false);
  for (std::size_t k = 0; k < n; ++k) {
    for (std::size_t j = 0; j < n; ++j) {
      for (std::size_t i = 0; i < n; ++i) {
        lut.table()[i + n * j + n * n * k] = {axis[i] + 2 * axis[j], axis[j] * axis[k],
                                              std::sin(axis[i] + axis[k])};
      }
    }
  }
  return lut;
}

TEST(Lut3D, AxisValuesMapToTheirIndex) {
  for (std::size_t n : {16u, 121u}) {
    const Lut3D lut(n, {0, 0, 0}, {4.0f, 4.0f, 4.0f});
    const auto axis = bake_axis(n, 4.0f, false);
    for (std::size_t i = 0; i < n; ++i)
      EXPECT_NEAR(lut.map_input_pq_fast(axis[i], 0), static_cast<float>(i), 1e-4) << n;
    EXPECT_EQ(lut.map_input_pq_fast(4.0f, 1), static_cast<float>(n - 1));
    EXPECT_EQ(lut.map_input_pq_fast(1e9f, 2), static_cast<float>(n - 1));
    EXPECT_GT(lut.map_input_pq_fast(-1.0f, 0), 0.0f);
    EXPECT_LT(lut.map_input_pq_fast(-1.0f, 0), 1e-4f);
  }
  EXPECT_NEAR(Lut3D(16, {0, 0, 0}, {1, 1, 1}).map_input_pq_fast(0.0f, 0), 1.1e-5f, 0.2e-5f);
  Lut3D uniform(16, {0, 0, 0}, {2, 2, 2});
  uniform.set_uniform_grid(true);
  EXPECT_FLOAT_EQ(uniform.map_input_pq_fast(1.0f, 0), 7.5f);
}

TEST(Lut3D, ReadsAgreeOnGridPointsAndLines) {
  const std::size_t n = 16;
  const Lut3D lut = filled(n, 1.0f);
  const auto axis = bake_axis(n, 1.0f, false);
  for (std::size_t i : {0u, 3u, 15u}) {
    for (std::size_t j : {0u, 7u, 15u}) {
      for (std::size_t k : {1u, 15u}) {
        const Rgb in = {axis[i], axis[j], axis[k]};
        const Rgb expected = lut.table()[i + n * j + n * n * k];
        const Rgb tet = lut.lookup(in, true), tri = lut.lookup(in, false);
        for (int c = 0; c < 3; ++c) {
          EXPECT_NEAR(tet[c], expected[c], 1e-3);
          EXPECT_NEAR(tri[c], tet[c], 1e-5);
        }
      }
    }
  }
  // Along a grid line two fractions are zero and both reads are the same blend.
  for (float t = 0.0f; t <= 1.0f; t += 0.037f) {
    const Rgb in = {t, axis[5], axis[9]};
    const Rgb a = lut.lookup(in, true), b = lut.lookup(in, false);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(a[c], b[c], 1e-5);
  }
  // Beyond the box nothing is extrapolated.
  const Rgb far = lut.lookup({5, 5, 5}, true);
  EXPECT_EQ(far, lut.table().back());
}

TEST(Lut3D, ApplyToImageReadsTheFirstThreeChannels) {
  const Lut3D lut = filled(16, 1.0f);
  ImageFrame image(2, 2, 4, {0.1f, 0.2f, 0.3f, 9, 0.5f, 0.5f, 0.5f, 9, 1, 1, 1, 9, 0, 0, 0, 9});
  const ImageFrame out = Lut3D::apply_to_image(image, lut, true);
  ASSERT_EQ(out.channels(), 3u);
  for (std::size_t p = 0; p < 4; ++p) {
    const float* in = image.data() + p * 4;
    EXPECT_EQ(lut.lookup({in[0], in[1], in[2]}, true)[1], out.data()[p * 3 + 1]);
  }
}

// A table of unrelated values, so that a read of a wrong corner or with a wrong weight
// cannot come out right by the table's smoothness.
Lut3D scrambled(std::size_t n, const Rgb& lo, const Rgb& hi, bool uniform) {
  Lut3D lut(n, lo, hi);
  lut.set_uniform_grid(uniform);
  std::mt19937 random(static_cast<std::uint32_t>(n));
  std::uniform_real_distribution<float> value(-3.0f, 3.0f);
  for (Rgb& entry : lut.table()) entry = {value(random), value(random), value(random)};
  return lut;
}

// Every pixel of a whole image comes out bit for bit as its own single lookup gives it:
// ties between the fractions (the edges between tetrahedra), values beyond the box, a
// signed zero, infinities and a NaN among its neighbours, rows whose width is no
// multiple of four, a fourth channel, and the read over the frame it reads.
TEST(Lut3D, ApplyToImageGivesEachPixelItsSingleLookupBitForBit) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    Lut3D lut;
  };
  const Case cases[] = {
      {"PQ-spaced 16", scrambled(16, {0, 0, 0}, {1, 1, 1}, false)},
      {"PQ-spaced 33 over an offset box", scrambled(33, {-0.5f, 0.0f, 0.25f}, {4, 2, 8}, false)},
      {"evenly spaced 9", scrambled(9, {-1, -1, -1}, {2, 2, 2}, true)},
      {"two points", scrambled(2, {0, 0, 0}, {1, 1, 1}, false)},
  };
  std::mt19937 random(7);
  std::uniform_real_distribution<float> value(-0.3f, 1.3f);
  for (const Case& c : cases) {
    for (const std::size_t channels : {3u, 4u}) {
      std::vector<Rgb> pixels;
      for (int k = 0; k < 400; ++k) pixels.push_back({value(random), value(random), value(random)});
      const auto axis = bake_axis(c.lut.resolution(), 1.0f, c.lut.uniform_grid());
      for (int k = 0; k < 60; ++k) {
        const float t = value(random), u = value(random);
        pixels.push_back({t, t, t});
        pixels.push_back({t, t, u});
        pixels.push_back({u, t, t});
        pixels.push_back({t, u, t});
        pixels.push_back({axis[k % axis.size()], t, axis[(k * 7) % axis.size()]});
      }
      for (const Rgb& odd :
           {Rgb{-0.0f, 0.5f, 0.5f}, Rgb{inf, 0.2f, -inf}, Rgb{0.3f, nan, 0.3f}, Rgb{1e30f, -1e30f, 0},
            Rgb{0.1f, 0.2f, 0.3f}, Rgb{-0.0f, -0.0f, -0.0f}, Rgb{nan, nan, nan}})
        pixels.push_back(odd);
      // Seven pixels a row are read four and one at a time, twenty-three also eight at a time.
      for (const std::size_t width : {std::size_t{7}, std::size_t{23}}) {
        const std::size_t height = (pixels.size() + width - 1) / width;
        ImageFrame image(height, width, channels);
        for (std::size_t p = 0; p < height * width; ++p)
          for (std::size_t a = 0; a < 3; ++a) image.data()[p * channels + a] = pixels[p % pixels.size()][a];
        // Read into a frame apart and, with three channels, over the frame read: there
        // no pixel's write may reach a pixel not read yet. The reads with a value added
        // after them add it to the single lookup's.
        struct Read {
          const char* where;
          float added;
          ImageFrame out;
        };
        std::vector<Read> outs;
        outs.push_back({"apart", 0.0f, Lut3D::apply_to_image(image, c.lut, true)});
        ImageFrame into(height, width, 3);
        Lut3D::apply_into(image, c.lut, true, 0.375f, into);
        outs.push_back({"apart, added", 0.375f, std::move(into)});
        if (channels == 3) {
          ImageFrame over = image;
          Lut3D::apply_in_place(over, c.lut, true);
          outs.push_back({"in place", 0.0f, std::move(over)});
          ImageFrame added_over = image;
          Lut3D::apply_into(added_over, c.lut, true, -1.25f, added_over);
          outs.push_back({"in place, added", -1.25f, std::move(added_over)});
        }
        for (const auto& [where, added, out] : outs) {
          for (std::size_t p = 0; p < height * width; ++p) {
            const float* in = image.data() + p * channels;
            Rgb expected = c.lut.lookup({in[0], in[1], in[2]}, true);
            if (added != 0.0f)
              for (float& v : expected) v += added;
            for (std::size_t a = 0; a < 3; ++a) {
              const float got = out.data()[p * 3 + a];
              if (std::isnan(expected[a])) {
                EXPECT_TRUE(std::isnan(got)) << c.name << ", " << where << ", pixel " << p;
              } else {
                EXPECT_EQ(std::bit_cast<std::uint32_t>(got), std::bit_cast<std::uint32_t>(expected[a]))
                    << c.name << ", " << where << ", " << channels << " channels, pixel " << p << " ("
                    << in[0] << ", " << in[1] << ", " << in[2] << ") channel " << a << ": " << got
                    << " against " << expected[a];
              }
            }
          }
        }
      }
    }
  }
}

// A pixel map read in the pass of a table gives, bit for bit, what the map over the
// whole frame and then the table's read give: rows wider than a block of the pass
// (whose pieces are read eight, four and one at a time), NaNs the map makes, written
// over the frame read and into a frame apart, both ways of reading.
TEST(Lut3D, ComposedReadFollowsTheReadsOneAfterAnother) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Lut3D first = filled(16, 1.0f);
  const Lut3D second = filled(33, 4.0f);
  // Knots of a steep S: log exposure to density, as a paper's curve is.
  const auto knots = [](bool even) {
    std::vector<float> xs, ys;
    for (int k = 0; k <= 40; ++k) {
      const float t = even ? static_cast<float>(k) / 40.0f : std::pow(static_cast<float>(k) / 40.0f, 1.3f);
      xs.push_back(-2.0f + 3.0f * t);
      ys.push_back(0.1f + 2.5f / (1.0f + std::exp(-6.0f * (xs.back() + 0.5f))));
    }
    return std::pair{xs, ys};
  };
  std::mt19937 random(11);
  std::uniform_real_distribution<float> value(-0.2f, 1.2f);
  for (const bool even : {true, false}) {
    const auto [xs, ys] = knots(even);
    const auto curve = [&, xs = xs, ys = ys](std::size_t c, float x) {
      if (std::isnan(x)) return 0.0f;
      const float v = x <= xs.front() ? ys.front()
                      : x >= xs.back()
                          ? ys.back()
                          : [&] {
                              std::size_t i = 1;
                              while (xs[i] < x) ++i;
                              return ys[i - 1] + (x - xs[i - 1]) / (xs[i] - xs[i - 1]) * (ys[i] - ys[i - 1]);
                            }();
      return v * (1.0f + 0.1f * static_cast<float>(c));
    };
    const std::size_t points = even ? 40 * 103 + 1 : 4097;
    const InputShaper shaper = shaper_through_curves(second, {xs.front(), xs.front(), xs.front()},
                                                     {xs.back(), xs.back(), xs.back()}, points, curve);
    for (const bool with_first : {true, false}) {
      for (const bool tetrahedral : {true, false}) {
        const std::size_t width = 37, height = 9;
        ImageFrame image(height, width, 3);
        for (float& v : image.samples()) v = with_first ? value(random) : -2.5f + 4.0f * value(random);
        image.at(0, 3, 1) = nan;
        for (std::size_t c = 0; c < 3; ++c) image.at(1, 5, c) = nan;
        const Rgb offset = with_first ? Rgb{-1.5f, -1.0f, -2.0f} : Rgb{0.1f, 0.0f, -0.1f};
        const ImageFrame out = Lut3D::apply_composed(image, with_first ? &first : nullptr, tetrahedral,
                                                     offset, shaper, second, tetrahedral);
        for (std::size_t p = 0; p < width * height; ++p) {
          const float* in = image.data() + p * 3;
          // Read alone, the pixel is read one at a time: the lanes that read it with
          // others give the same floats.
          ImageFrame alone(1, 1, 3);
          std::copy_n(in, 3, alone.data());
          const ImageFrame single = Lut3D::apply_composed(alone, with_first ? &first : nullptr, tetrahedral,
                                                          offset, shaper, second, tetrahedral);
          for (std::size_t c = 0; c < 3; ++c)
            ASSERT_EQ(std::bit_cast<std::uint32_t>(out.data()[p * 3 + c]),
                      std::bit_cast<std::uint32_t>(single.data()[c]))
                << (even ? "even" : "uneven") << (with_first ? ", two tables" : ", one table")
                << (tetrahedral ? ", tetrahedral" : ", trilinear") << ", pixel " << p << " channel " << c;
          Rgb mid = with_first ? first.lookup({in[0], in[1], in[2]}, tetrahedral) : Rgb{in[0], in[1], in[2]};
          for (std::size_t c = 0; c < 3; ++c) mid[c] = curve(c, mid[c] + offset[c]);
          const Rgb expected = second.lookup(mid, tetrahedral);
          for (std::size_t c = 0; c < 3; ++c)
            ASSERT_NEAR(out.data()[p * 3 + c], expected[c], 2e-4f)
                << (even ? "even" : "uneven") << (with_first ? ", two tables" : ", one table")
                << (tetrahedral ? ", tetrahedral" : ", trilinear") << ", pixel " << p << " channel " << c;
        }
      }
    }
  }
}

TEST(Lut3D, ReferenceImagesAreSquareGrids) {
  for (auto [res, side] : {std::pair{LutResolution::Small, 64u}, std::pair{LutResolution::Medium, 216u},
                           std::pair{LutResolution::Large, 512u}}) {
    const std::size_t n = lut_points(res);
    const auto axis = bake_axis(n, 1.0f, false);
    const ImageFrame img = bake_reference_image(axis);
    EXPECT_EQ(img.height(), side);
    EXPECT_EQ(img.width(), side);
    // Grid point (i, j, k) is pixel i n^2 + j n + k.
    const std::size_t i = 1, j = n - 1, k = 2, p = i * n * n + j * n + k;
    EXPECT_EQ(img.data()[p * 3], axis[i]);
    EXPECT_EQ(img.data()[p * 3 + 1], axis[j]);
    EXPECT_EQ(img.data()[p * 3 + 2], axis[k]);
  }
  EXPECT_EQ(lut_points(LutResolution::Huge), 121u);
}

TEST(BakeLut, Stage2MatchesDirectUpsampling) {
  const auto film = testing::make_test_film();
  const auto inputs = spectral::upsample_inputs_for(film, "ProPhoto RGB", false, false);
  auto lut = bake_stage2_lut(16, inputs, 1000.0f);
  ASSERT_TRUE(lut.ok()) << lut.message();
  const auto axis = bake_axis(16, 1000.0f, false);
  ImageFrame point(1, 1, 3, {axis[3], axis[8], axis[5]});
  const auto direct = spectral::spectral_upsample(point, inputs);
  const Rgb entry = lut->table()[3 + 16 * 8 + 256 * 5];
  for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(entry[c], direct->data()[c]);
  auto bad = inputs;
  bad.reference_illuminant = "D60";
  EXPECT_EQ(bake_stage2_lut(16, bad, 1000.0f).message(),
            "Daylight-series temperature 60 K is outside 4000-25000 K");
}

TEST(BakeLut, DensityBakesAndTheirErrors) {
  const DensityConversion identity = [](const ImageFrame& d) -> Result<ImageFrame> { return d; };
  auto enlarger = bake_stage5_lut(16, 4.0f, identity);
  ASSERT_TRUE(enlarger.ok());
  EXPECT_FALSE(enlarger->uniform_grid());
  const auto axis = bake_axis(16, 4.0f, false);
  const Rgb point = enlarger->lookup({axis[10], axis[12], axis[14]}, true);
  EXPECT_NEAR(point[0], axis[10], 1e-3f * axis[10]);
  EXPECT_NEAR(point[2], axis[14], 1e-3f * axis[14]);
  auto scan = bake_stage7_lut(16, 4.0f, true, identity);
  ASSERT_TRUE(scan.ok());
  EXPECT_TRUE(scan->uniform_grid());
  EXPECT_FLOAT_EQ(scan->table()[15][0], 4.0f);
  const DensityConversion failing = [](const ImageFrame&) -> Result<ImageFrame> {
    return error("lamp is off");
  };
  EXPECT_EQ(bake_stage7_lut(16, 4.0f, false, failing).message(), "lamp is off");
  EXPECT_FALSE(bake_stage5_lut(1, 4.0f, identity).ok());
}

// The bakes' debug lines give their figures in fixed notation: one decimal for the
// box and the milliseconds, four for the sample values.
TEST(BakeLut, DebugLinesGiveFixedDecimals) {
  log::set_filter(*log::Filter::parse("debug", false));
  const DensityConversion identity = [](const ImageFrame& d) -> Result<ImageFrame> { return d; };
  const auto inputs = spectral::upsample_inputs_for(testing::make_test_film(), "ProPhoto RGB", false, false);
  ::testing::internal::CaptureStdout();
  const bool baked = bake_stage2_lut(16, inputs, 1000.0f).ok() && bake_stage5_lut(16, 4.0f, identity).ok() &&
                     bake_stage7_lut(16, 4.0f, true, identity).ok();
  const std::string out = ::testing::internal::GetCapturedStdout();
  log::set_filter(*log::Filter::parse(log::default_filter_text("info"), true));
  ASSERT_TRUE(baked);
  for (const char* line : {"[Stage2 LUT] Generating 16³ LUT (max_value=1000.0)...\n",
                           "[Stage5 LUT] Generating 16³ LUT (max_density=4.0)...\n",
                           "[Stage7 LUT] Generating 16³ LUT (max_density=4.0)...\n",
                           // A linear identity table: its grid points are 0, 4 x 8 / 15 and 4.
                           "[Stage7 LUT] Sample values: black=[0.0000, 0.0000, 0.0000], mid=[2.1333, 2.1333, "
                           "2.1333], white=[4.0000, 4.0000, 4.0000]\n"})
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
  const std::string ms = "[0-9]+\\.[0-9] ";
  EXPECT_TRUE(
      std::regex_search(out, std::regex("\\[Stage2 LUT\\] Generated in " + ms +
                                        "ms \\(4096 points\\): grid [0-9]+\\.[0-9], batch [0-9]+\\.[0-9], "
                                        "extract [0-9]+\\.[0-9]\n")))
      << out;
  for (const char* stage : {"5", "7"})
    EXPECT_TRUE(std::regex_search(out, std::regex(std::string("\\[Stage") + stage + " LUT\\] Generated in " +
                                                  ms + "ms \\(4096 points\\)\n")))
        << stage << "\n"
        << out;
  EXPECT_TRUE(
      std::regex_search(out, std::regex("\\[Stage2 LUT\\] Sample values: black=\\[0\\.0000, 0\\.0000, "
                                        "0\\.0000\\], mid=\\[[0-9]+\\.[0-9]{4}, ")))
      << out;
  // The upsampling the Stage 2 bake runs tells its output range the same way.
  EXPECT_TRUE(std::regex_search(out, std::regex("\\[Spectral Exact\\] Output range \\(first 100 pixels\\): "
                                                "\\[-?[0-9]+\\.[0-9]{4}, [0-9]+\\.[0-9]{4}\\]\n")))
      << out;
}

}  // namespace
}  // namespace tintaver::film_simulation
