// Composition of a chain's tables, curves and gains into one table: the run chosen,
// its key (a table's offset in it), the grid's axes (over a shaper's box where the
// first table has one) and the PQ warp; none of it needs a device.
#include "gpu/compose.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "gamut/pq.hpp"
#include "gpu/image_kernels.hpp"

namespace tintaver::gpu {
namespace {

Step table(std::uint64_t key, const std::shared_ptr<const GpuLut>& lut = nullptr) {
  Step s;
  s.kind = StepKind::Table;
  s.key = key;
  s.table = lut;
  return s;
}
Step curves(std::uint64_t key, CurveInput input) {
  Step s;
  s.kind = StepKind::Curves;
  s.key = key;
  s.input = input;
  return s;
}
Step gain(float r, float g, float b) {
  Step s;
  s.kind = StepKind::Gain;
  s.values = {r, g, b, 0.0f};
  return s;
}
Step of_kind(StepKind kind) {
  Step s;
  s.kind = kind;
  return s;
}

TEST(Compose, PqWarpSpansTheGridAndFollowsTheCurveThroughTheSquareRoot) {
  const InputWarp warp = pq_encode_table(121, {0.0f, -1.0f, 0.5f}, {2.0f, 3.0f, 1.0f});
  ASSERT_EQ(warp.coordinates.size(), 65536u);
  EXPECT_EQ(warp.resolution, 121u);
  EXPECT_FALSE(warp.uniform_grid);
  EXPECT_EQ(warp.input_min, (std::array<float, 3>{0.0f, -1.0f, 0.5f}));
  EXPECT_EQ(warp.inv_range, (std::array<float, 3>{0.5f, 0.25f, 2.0f}));
  EXPECT_NEAR(warp.coordinates.front(), 0.0f, 1e-4f);  // PQ(0) is c1^m2, not quite 0
  EXPECT_FLOAT_EQ(warp.coordinates.back(), 120.0f);
  for (std::size_t i = 1; i < warp.coordinates.size(); ++i)
    ASSERT_GE(warp.coordinates[i], warp.coordinates[i - 1]) << i;
  // Entry j stands for the normalised input (j / 65535)^2.
  const std::size_t j = 40000;
  const float u = (static_cast<float>(j) / 65535.0f) * (static_cast<float>(j) / 65535.0f);
  EXPECT_NEAR(warp.coordinates[j], gamut::pq_encode(u) * 120.0f, 1e-4f);
}

TEST(Compose, TheLongestRunFromATableIsChosenTheLaterOfEqualOnes) {
  const auto lut_a = std::make_shared<const GpuLut>();
  const auto lut_b = std::make_shared<const GpuLut>();
  struct Case {
    const char* what;
    std::vector<Step> steps;
    std::size_t start, length;  // length 0: nothing composes
    const GpuLut* mapping;
  };
  const Case cases[] = {
      {"table, curves, gain",
       {table(1, lut_a), curves(2, CurveInput::Value), gain(1, 2, 3)},
       0,
       3,
       lut_a.get()},
      {"log10 curves compose", {table(1, lut_a), curves(2, CurveInput::Log10)}, 0, 2, lut_a.get()},
      {"a field subtraction ends the run",
       {table(1, lut_a), curves(2, CurveInput::Log10Less), table(3, lut_b), gain(1, 1, 1)},
       2,
       2,
       lut_b.get()},
      {"equal runs: the later",
       {table(1, lut_a), gain(1, 1, 1), of_kind(StepKind::Boost), table(3, lut_b), gain(2, 2, 2)},
       3,
       2,
       lut_b.get()},
      {"the longer run wins over a later one",
       {table(1, lut_a), table(2, lut_b), gain(1, 1, 1), of_kind(StepKind::Selective), table(3, lut_b),
        gain(2, 2, 2)},
       0,
       3,
       lut_a.get()},
      {"a lone table", {table(1, lut_a), of_kind(StepKind::Boost)}, 0, 0, nullptr},
      {"no table to start", {gain(1, 1, 1), curves(2, CurveInput::Value)}, 0, 0, nullptr},
      {"colorize ends it", {table(1, lut_a), of_kind(StepKind::Colorize), gain(1, 1, 1)}, 0, 0, nullptr},
  };
  for (const Case& c : cases) {
    const auto run = compose_lut_grid(c.steps);
    if (c.length == 0) {
      EXPECT_FALSE(run) << c.what;
      continue;
    }
    ASSERT_TRUE(run) << c.what;
    EXPECT_EQ(run->start, c.start) << c.what;
    EXPECT_EQ(run->length, c.length) << c.what;
    EXPECT_EQ(run->mapping.get(), c.mapping) << c.what;
  }
}

TEST(Compose, RunKeysTellApartWhatBakesDifferently) {
  const auto key = [](std::vector<Step> steps) { return compose_lut_grid(steps)->key; };
  const std::uint64_t base = key({table(1), curves(2, CurveInput::Value)});
  EXPECT_EQ(base, key({table(1), curves(2, CurveInput::Value)}));
  // A curve set read as the value and as its log10 bakes two different tables.
  EXPECT_NE(base, key({table(1), curves(2, CurveInput::Log10)}));
  EXPECT_NE(base, key({table(1), curves(3, CurveInput::Value)}));
  Step tetrahedral = table(1);
  tetrahedral.tetrahedral = true;
  EXPECT_NE(base, key({tetrahedral, curves(2, CurveInput::Value)}));
  EXPECT_NE(base, key({table(1), curves(2, CurveInput::Value), gain(1, 1, 1)}));
  // A table with an offset added to its reads is another step; a zero offset is none.
  Step shifted = table(1);
  shifted.offset = {0.25f, 0.25f, 0.25f};
  EXPECT_NE(base, key({shifted, curves(2, CurveInput::Value)}));
  Step unshifted = table(1);
  unshifted.offset = {-0.0f, 0.0f, 0.0f};
  EXPECT_EQ(step_key(unshifted), step_key(table(1)));
  Step other_shift = shifted;
  other_shift.offset[2] = 0.5f;
  EXPECT_NE(step_key(shifted), step_key(other_shift));
  // Gains hash in canonical form: -0 is 0 and every NaN is one value.
  const float nan_a = std::numeric_limits<float>::quiet_NaN();
  const float nan_b = std::bit_cast<float>(std::bit_cast<std::uint32_t>(nan_a) | 1u);
  EXPECT_EQ(step_key(gain(-0.0f, nan_a, 1)), step_key(gain(0.0f, nan_b, 1)));
  EXPECT_NE(step_key(gain(1, 2, 3)), step_key(gain(1, 2, 4)));
  // The same key under two kinds is two steps.
  Step selective = of_kind(StepKind::Selective), colorize = of_kind(StepKind::Colorize);
  selective.key = colorize.key = 9;
  EXPECT_NE(step_key(selective), step_key(colorize));
}

TEST(Compose, GridAxesRunFromTheMinimumOverTheRangeRedGreenBlue) {
  GpuLut mapping;
  mapping.input_min = {0.0f, -1.0f, 0.25f};
  mapping.inv_range = {0.5f, 0.25f, 4.0f};
  ComposeGrid grid = compose_grid(mapping);
  std::vector<float> values;
  while (auto v = next_compose_step(grid)) values.push_back(*v);
  ASSERT_EQ(values.size(), 3u * 121u);
  EXPECT_EQ(values[0], 0.0f);
  EXPECT_EQ(values[60], 1.0f);
  EXPECT_EQ(values[120], 2.0f);
  EXPECT_EQ(values[121], -1.0f);
  EXPECT_EQ(values[241], 3.0f);
  EXPECT_EQ(values[242], 0.25f);
  EXPECT_EQ(values[362], 0.5f);
  EXPECT_FALSE(next_compose_step(grid));

  // A first table read through a shaper takes its input over the shaper's box.
  const auto lut = std::make_shared<GpuLut>();
  lut->input_min = mapping.input_min;
  lut->inv_range = mapping.inv_range;
  Step first = table(1, lut);
  EXPECT_EQ(compose_grid(first).input_min, mapping.input_min);
  auto shaper = std::make_shared<TableShaper>();
  shaper->min = {-2.0f, -2.0f, -2.0f};
  shaper->inv_range = {0.25f, 0.25f, 0.25f};
  first.shaper = shaper;
  ComposeGrid shaped = compose_grid(first);
  EXPECT_EQ(shaped.input_min, shaper->min);
  EXPECT_EQ(shaped.inv_range, shaper->inv_range);
  std::vector<float> shaped_values;
  while (auto v = next_compose_step(shaped)) shaped_values.push_back(*v);
  EXPECT_EQ(shaped_values[120], 2.0f);
}

}  // namespace
}  // namespace tintaver::gpu
