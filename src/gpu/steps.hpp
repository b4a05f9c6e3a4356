// The per-pixel steps a fused GPU chain is made of, as the stages describe them:
// a baked table, three curves, channel gains, the highlight boost, and the
// selective and colorize colour fields.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "gpu/image_kernels.hpp"

namespace tintaver::gpu {

// The kinds of step; the numbers are the kinds' hash codes.
enum class StepKind : std::uint8_t {
  Table = 1,
  Curves = 2,
  Gain = 3,
  Boost = 4,
  Selective = 5,
  Colorize = 6
};

// A per-channel input mapping a table is read through instead of its own: the grid
// coordinate of a value from `points` nodes a channel (red, green, then blue in
// `coordinates`) evenly spaced over [min, min + 1 / inv_range], read linearly between
// them and their end nodes' beyond the ends, and `nan_coordinate` for a NaN. It is
// how curves before a table fold into the table's read, as the host's pass folds them.
struct TableShaper {
  std::shared_ptr<GpuBuffer> coordinates;
  std::uint32_t points = 0;
  std::array<float, 3> min{}, inv_range{}, nan_coordinate{};
};

// One per-pixel step and what it applies. Curves read their input as the value
// unless a chain begins with a pending step that reads its log10 (minus `less`).
struct Step {
  StepKind kind = StepKind::Gain;
  std::uint64_t key = 0;  // of the table, the curves or the field
  std::shared_ptr<const GpuLut> table{};
  TableRead read = TableRead::Sampled;
  bool tetrahedral = false;                     // the table's interpolation as its stage names it
  std::shared_ptr<const TableShaper> shaper{};  // of a table: read through it, not its own mapping
  std::array<float, 3> offset{};                // of a table: added to what it gives
  std::shared_ptr<const CurveTables> curves{};
  CurveInput input = CurveInput::Value;
  std::shared_ptr<DeviceFrame> less{};
  std::array<float, 4> values{};                      // the gains (three) or the boost's four numbers
  std::optional<std::array<float, 3>> clip_white{};   // of a gain: its pixels near it end neutral
  std::shared_ptr<const std::vector<float>> field{};  // 3 (selective) or 2 (colorize) floats a cell
};

}  // namespace tintaver::gpu
