// The per-pixel steps a fused GPU chain is made of, and the table-composable form
// of a stage. Stages describe themselves with these; the GPU module runs them.
#pragma once

#include <cstdint>

namespace tintaver::gpu {

// The kinds of per-pixel step a fused chain runs; the numbers are the kinds' codes.
enum class StepKind : std::uint32_t {
  Curves = 0,
  Table = 3,
  ChannelScale = 5,
  HighlightBoost = 6,
  SelectiveField = 7,
  ColorizeField = 8,
};

// One per-pixel step of a fused chain: its kind, and the key of what it applies.
struct Step {
  StepKind kind = StepKind::Curves;
  std::uint64_t key = 0;
};

// A description by which a fused chain may absorb a stage into a baked table.
struct LutForm {
  std::uint64_t key = 0;
};

}  // namespace tintaver::gpu
