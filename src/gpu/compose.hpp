// Composition of a chain's run of tables, curves and gains into one table baked on a
// uniform grid: the keys of single steps and of a run, the choice of the run, the
// grid's axis values and the PQ input warp of a table over a given input box.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "gpu/steps.hpp"
#include "util/result.hpp"

namespace tintaver::gpu {

class GpuContext;

// Points an axis of a composed table.
inline constexpr std::uint32_t kComposedResolution = 121;

// The input mapping of a table with a PQ-spaced grid: the warp's grid coordinates,
// the grid's points an axis and the input box as its minimum and inverse range.
struct InputWarp {
  std::vector<float> coordinates;
  std::uint64_t resolution = 0;
  std::array<float, 3> input_min{}, inv_range{};
  bool uniform_grid = false;
};

// The warp of a `resolution`-point table over [input_min, input_max] per channel.
InputWarp pq_encode_table(std::uint64_t resolution, const std::array<float, 3>& input_min,
                          const std::array<float, 3>& input_max);

// A step's 64-bit key: a kind byte and what identifies the step's function (a table's
// key and interpolation, and its offset where it has one; a curve set's key and input;
// the gains; the boost's four numbers; a field's key), floats in their canonical hash
// form.
std::uint64_t step_key(const Step& step);

// A run of steps that one baked table can stand for: where it starts in the chain and
// how long it is, the first table's input mapping, and its key over the resolution,
// the length and the steps' keys.
struct ComposableRun {
  std::size_t start = 0;
  std::size_t length = 0;
  std::shared_ptr<const GpuLut> mapping;
  std::uint64_t key = 0;
};

// The longest run (the later of two equally long) of at least two steps that starts
// at a table and goes on over tables, curves of the value or its log10, and gains;
// nothing without one.
std::optional<ComposableRun> compose_lut_grid(const std::vector<Step>& steps);

// The axes of a composed table's grid over its first table's input box: 121 values an
// axis, min + i x range / 120, red, green, then blue.
struct ComposeGrid {
  std::array<float, 3> input_min{}, inv_range{};
  std::size_t at = 0;  // the next value, 0 ... 3 x 121
};
ComposeGrid compose_grid(const GpuLut& mapping);
// The grid of a run whose first step is `first`: its table's box, or its shaper's
// where the table is read through one.
ComposeGrid compose_grid(const Step& first);
// The grid's next axis value, or nothing past the third axis.
std::optional<float> next_compose_step(ComposeGrid& grid);

// The run's steps baked into one table of 121 points a side on the uniform grid of
// the first table's input box ("chain bake"), with a PQ warp of 121 points over the
// box beside it; the composed table keeps the first table's box.
Result<std::shared_ptr<const GpuLut>> bake_composed_table(GpuContext& ctx, const std::vector<Step>& steps,
                                                          const ComposableRun& run);
// The steps with the run replaced by one table step: the composed table under the
// run's key, read as the run's first table is.
std::vector<Step> with_composed_run(const std::vector<Step>& steps, const ComposableRun& run,
                                    std::shared_ptr<const GpuLut> table);

}  // namespace tintaver::gpu
