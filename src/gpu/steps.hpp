// The per-pixel steps a fused GPU chain is made of, and the table-composable form
// of a stage. Stages describe themselves with these; the GPU module runs them.
#pragma once

#include <cstdint>

namespace tintaver::gpu {

// One per-pixel step of a fused chain; `tag` names its kind (0 curves, 3 table,
// 5 channel scale, 6 highlight boost, 7 selective field, 8 colorize field).
struct Step {
  std::uint32_t tag = 0;
  std::uint64_t key = 0;
};

// A description by which a fused chain may absorb a stage into a baked table.
struct LutForm {
  std::uint64_t key = 0;
};

}  // namespace tintaver::gpu
