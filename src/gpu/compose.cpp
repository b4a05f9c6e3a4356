/*
 * Shortens a chain by baking a run of its steps into one lookup table. compose_lut_grid picks the
 * run and gives it a key built from step_key; bake_composed_table evaluates the run's steps over a
 * lattice spanning the first step's input box; with_composed_run then puts the table in the run's
 * place. The last two index the step list with the run's start and length, so they need the same
 * list the run was chosen from.
 */
#include "gpu/compose.hpp"

#include "gamut/pq.hpp"
#include "gpu/chain.hpp"
#include "gpu/image.hpp"
#include "util/siphash.hpp"

namespace tintaver::gpu {
namespace {

// A step that a baked table can absorb after the run's first table.
bool composable(const Step& step) {
  switch (step.kind) {
    case StepKind::Table:
    case StepKind::Gain:
      return true;
    case StepKind::Curves:
      return step.input != CurveInput::Log10Less;
    default:
      return false;
  }
}

}  // namespace

// Each channel of input_max must differ from input_min, as the range is inverted here; a box from
// 0 to 4 gives an inverse range of 0.25.
InputWarp pq_encode_table(std::uint64_t resolution, const std::array<float, 3>& input_min,
                          const std::array<float, 3>& input_max) {
  InputWarp warp;
  warp.coordinates = gamut::pq_warp(resolution);
  warp.resolution = resolution;
  warp.input_min = input_min;
  for (std::size_t c = 0; c < 3; ++c) warp.inv_range[c] = 1.0f / (input_max[c] - input_min[c]);
  return warp;
}

std::uint64_t step_key(const Step& step) {
  HashStream h;
  // The kind goes in first, so steps of different kinds with equal keys still hash different
  // input; Selective and Colorize, which share a branch below, differ by this byte alone.
  h.u8(static_cast<std::uint8_t>(step.kind));
  switch (step.kind) {
    case StepKind::Table:
      h.u64(step.key).u64(step.tetrahedral ? 1 : 0);  // the interpolation's discriminant
      // What a table adds to its reads changes what it gives: a table with an offset is
      // another step than the same table without one.
      if (step.offset != std::array<float, 3>{}) {
        h.u64(3);
        for (float v : step.offset) h.f32(v);
      }
      break;
    case StepKind::Curves:
      h.u64(step.key).u64(static_cast<std::uint64_t>(step.input));
      break;
    case StepKind::Gain:
      h.u64(3);
      for (std::size_t c = 0; c < 3; ++c) h.f32(step.values[c]);
      break;
    case StepKind::Boost:
      h.u64(4);
      for (float v : step.values) h.f32(v);
      break;
    case StepKind::Selective:
    case StepKind::Colorize:
      h.u64(step.key);
      break;
  }
  return h.finish();
}

// Scans greedily: a run begins at a table and takes in later tables too, so the scan can resume at
// its end without missing a longer one. Table, Gain, Boost, Table, Curves (of the value) holds two
// runs of length 2, and the >= picks the one starting at 3.
std::optional<ComposableRun> compose_lut_grid(const std::vector<Step>& steps) {
  std::size_t best_start = 0, best_length = 0;
  for (std::size_t start = 0; start < steps.size();) {
    if (steps[start].kind != StepKind::Table) {
      ++start;
      continue;
    }
    std::size_t end = start + 1;
    while (end < steps.size() && composable(steps[end])) ++end;
    if (end - start >= 2 && end - start >= best_length) {
      best_start = start;
      best_length = end - start;
    }
    start = end;
  }
  if (best_length == 0) return std::nullopt;
  HashStream h;
  h.u64(kComposedResolution).u64(best_length);
  for (std::size_t k = best_start; k < best_start + best_length; ++k) h.u64(step_key(steps[k]));
  return ComposableRun{best_start, best_length, steps[best_start].table, h.finish()};
}

ComposeGrid compose_grid(const GpuLut& mapping) {
  return {mapping.input_min, mapping.inv_range, 0};
}

ComposeGrid compose_grid(const Step& first) {
  // A table read through a shaper takes its input over the shaper's box.
  if (first.shaper) return {first.shaper->min, first.shaper->inv_range, 0};
  return compose_grid(*first.table);
}

std::optional<float> next_compose_step(ComposeGrid& grid) {
  constexpr std::size_t n = kComposedResolution;
  if (grid.at >= 3 * n) return std::nullopt;
  // The counter runs through one axis after another: 121 is point 0 of green, and 363 ends the
  // walk. With a minimum of 0 and an inverse range of 0.25, point 60 gives 60 x 4 / 120 = 2.
  const std::size_t axis = grid.at / n, i = grid.at % n;
  ++grid.at;
  const float range = 1.0f / grid.inv_range[axis];
  return grid.input_min[axis] + static_cast<float>(i) * range / static_cast<float>(n - 1);
}

Result<std::shared_ptr<const GpuLut>> bake_composed_table(GpuContext& ctx, const std::vector<Step>& steps,
                                                          const ComposableRun& run) {
  constexpr std::uint32_t n = kComposedResolution;
  const ComposeGrid box = compose_grid(steps[run.start]);
  // Stepping advances the grid's counter, so a copy is walked while the box stays as it was for
  // the table's mapping below.
  ComposeGrid grid = box;
  std::vector<float> axes;
  axes.reserve(3 * n);
  while (auto v = next_compose_step(grid)) axes.push_back(*v);
  std::array<float, 3> input_max{};
  for (std::size_t c = 0; c < 3; ++c) input_max[c] = box.input_min[c] + 1.0f / box.inv_range[c];
  const InputWarp warp = pq_encode_table(n, box.input_min, input_max);
  const std::shared_ptr<GpuLut> table =
      adopt_table_image(ctx, create_table_image(ctx, n, true), n, warp.coordinates);
  table->uniform_grid = true;
  table->input_min = box.input_min;
  table->inv_range = box.inv_range;
  const std::vector<Step> baked(steps.begin() + static_cast<std::ptrdiff_t>(run.start),
                                steps.begin() + static_cast<std::ptrdiff_t>(run.start + run.length));
  // The table is passed both as the view to write and as the object to keep, so its image outlives
  // the pass.
  if (Status ok = bake_chain(ctx, upload_floats(ctx, axes), n, table->view, table, baked); !ok)
    return ok.error();
  // The context keeps the table; holding the context back would keep both alive.
  table->kept_by = &ctx;
  table->context.reset();
  return std::shared_ptr<const GpuLut>(table);
}

std::vector<Step> with_composed_run(const std::vector<Step>& steps, const ComposableRun& run,
                                    std::shared_ptr<const GpuLut> table) {
  const Step& first = steps[run.start];
  Step composed;
  composed.kind = StepKind::Table;
  composed.key = run.key;
  composed.table = std::move(table);
  // Only the way of reading is taken from the first step; its shaper and offset are not copied,
  // since the bake was given that step whole.
  composed.read = first.read;
  composed.tetrahedral = first.tetrahedral;
  std::vector<Step> out(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(run.start));
  out.push_back(std::move(composed));
  out.insert(out.end(), steps.begin() + static_cast<std::ptrdiff_t>(run.start + run.length), steps.end());
  return out;
}

}  // namespace tintaver::gpu
