// Renders the sample picture, the test raw and the default .cube export and holds
// them against references kept in tests/cli/drift/ (made by tools/compare_outputs.sh
// store and tools/drift_references.py from the build that first handed every picture to
// the film in linear ProPhoto RGB): every 8-bit sample within one level, every table
// node within one 8-bit level.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "raw/imageload.hpp"
#include "support/cli_fixture.hpp"
#include "support/cube_reader.hpp"
#include "support/paths.hpp"
#include "support/raw_fixtures.hpp"

namespace tintaver {
namespace {

namespace fs = std::filesystem;

const fs::path kReferences = fs::path(testing::kSourceDir) / "tests" / "cli" / "drift";

// Tiles of the raw render, as tools/drift_references.py cuts them: top-left corners
// as fractions of the picture, laid side by side.
constexpr std::array<std::array<double, 2>, 5> kRawTiles{
    {{0.10, 0.10}, {0.45, 0.40}, {0.75, 0.15}, {0.20, 0.70}, {0.70, 0.75}}};
constexpr std::uint32_t kTile = 96;

int level(float v) {
  return static_cast<int>(std::lround(v * 255.0f));
}

// Counts the samples of `got` (at `gx`, `gy`) more than one level away from `ref` over
// a `w` x `h` window starting at the reference's `rx`; reports the worst.
int drifted(const imageload::StillImage& got, std::uint32_t gx, std::uint32_t gy,
            const imageload::StillImage& ref, std::uint32_t rx, std::uint32_t w, std::uint32_t h,
            int& worst) {
  int count = 0;
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) {
        const int a = level(got.samples[((std::size_t(gy) + y) * got.width + gx + x) * 3 + c]);
        const int b = level(ref.samples[(std::size_t(y) * ref.width + rx + x) * 3 + c]);
        worst = std::max(worst, std::abs(a - b));
        count += std::abs(a - b) > 1;
      }
  return count;
}

using Drift = CliFixture;

TEST_F(Drift, SamplePictureRendersAsItsReference) {
  const fs::path chart = fs::path(testing::kSourceDir) / "samples" / "chart.png";
  const CliRun r = run({"--render", chart.string(), "print.png"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto got = imageload::read_still(dir_ / "print.png");
  auto ref = imageload::read_still(kReferences / "chart.png");
  ASSERT_TRUE(got.ok()) << got.message();
  ASSERT_TRUE(ref.ok()) << ref.message();
  ASSERT_EQ(got->width, ref->width);
  ASSERT_EQ(got->height, ref->height);
  int worst = 0;
  EXPECT_EQ(drifted(*got, 0, 0, *ref, 0, ref->width, ref->height, worst), 0) << "worst drift " << worst;
}

TEST_F(Drift, TestRawRendersAsItsReference) {
  const std::filesystem::path raw = testing::camera_raw_file();
  const CliRun r = run({"--render", raw.string(), "raw.png"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto got = imageload::read_still(dir_ / "raw.png");
  auto ref = imageload::read_still(kReferences / "raw_tiles.png");
  ASSERT_TRUE(got.ok()) << got.message();
  ASSERT_TRUE(ref.ok()) << ref.message();
  ASSERT_EQ(ref->width, kTile * kRawTiles.size());
  int worst = 0;
  for (std::size_t t = 0; t < kRawTiles.size(); ++t) {
    const auto x = static_cast<std::uint32_t>(kRawTiles[t][0] * got->width);
    const auto y = static_cast<std::uint32_t>(kRawTiles[t][1] * got->height);
    EXPECT_EQ(drifted(*got, x, y, *ref, static_cast<std::uint32_t>(t) * kTile, kTile, kTile, worst), 0)
        << "tile " << t << ", worst drift " << worst;
  }
}

TEST_F(Drift, CubeExportBakesItsReference) {
  const CliRun r = run({"--export-lut", "look.cube"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto got = testing::read_cube(slurp(dir_ / "look.cube"));
  const auto ref = testing::read_cube(slurp(kReferences / "look_half.cube"));
  ASSERT_TRUE(got && ref);
  ASSERT_EQ(got->size, ref->size * 2 - 1);
  float worst = 0;
  for (std::size_t b = 0; b < ref->size; ++b)
    for (std::size_t g = 0; g < ref->size; ++g)
      for (std::size_t r = 0; r < ref->size; ++r)
        for (int c = 0; c < 3; ++c)
          worst = std::max(worst, std::fabs(got->node(2 * r, 2 * g, 2 * b)[c] - ref->node(r, g, b)[c]));
  EXPECT_LE(worst * 255.0f, 1.0f);
}

}  // namespace
}  // namespace tintaver
