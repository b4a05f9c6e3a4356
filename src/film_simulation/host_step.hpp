// Per-pixel steps that stages offer the run loop for their CPU paths, so that a run of
// them is read in one pass over the frame: a baked table with an offset added after
// it, per-channel curves, which fold into the read of the table after them, or a map
// of each pixel by itself, worked out just before the read of the table after it.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <utility>
#include <optional>
#include <vector>

#include "film_simulation/frame.hpp"
#include "film_simulation/lut.hpp"

namespace tintaver::film_simulation {

struct HostStep {
  enum class Kind { Table, Curves, Pixels };
  Kind kind = Kind::Table;

  // A table, read tetrahedrally or trilinearly, and what is added to its output.
  std::shared_ptr<const Lut3D> table;
  bool tetrahedral = true;
  Rgb offset{0.0f, 0.0f, 0.0f};

  // Curves: channel c's value at x, asked for x over [first[c], last[c]] (constant
  // beyond) and for NaN; `knots`, when the curves are sampled at that many evenly
  // spaced points over that range, else 0. `keep` holds what `curve` reads.
  std::function<float(std::size_t, float)> curve;
  Rgb first{0.0f, 0.0f, 0.0f}, last{0.0f, 0.0f, 0.0f};
  std::size_t knots = 0;
  std::shared_ptr<const void> keep;

  // Pixels: each pixel of three samples mapped by itself, as the stage's own pass maps it.
  Lut3D::PixelMap pixels;

  // A table step, with nothing added to its output.
  static HostStep table_read(std::shared_ptr<const Lut3D> table, bool tetrahedral) {
    HostStep step;
    step.table = std::move(table);
    step.tetrahedral = tetrahedral;
    return step;
  }
};

// How many steps from the first one pass reads: a table, curves and a table (3),
// curves and a table (2), or a pixel map and a table (2); 0 when the steps start no
// such run.
std::size_t composed_run_length(const std::vector<HostStep>& steps);

// The first `composed_run_length(steps)` steps over a frame in one pass: the first
// table and its offset, then the second table read through the curves folded into its
// input mapping; or the pixel map, then the table. A run that starts at a pixel map
// takes frames of three channels.
ImageFrame run_composed(const ImageFrame& input, const std::vector<HostStep>& steps);
// The same pass written over a frame of three channels.
void run_composed_in_place(ImageFrame& frame, const std::vector<HostStep>& steps);

// The input shaper that folds a curves step into the read of `table`.
InputShaper shaper_of(const HostStep& curves, const Lut3D& table);

}  // namespace tintaver::film_simulation
