// Per-pixel steps of the stages' CPU paths as the device's fused chains read them: a
// baked table with an offset added after it, or per-channel curves, which fold into
// the read of the table after them.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "film_simulation/frame.hpp"
#include "film_simulation/lut.hpp"

namespace tintaver::film_simulation {

struct HostStep {
  enum class Kind { Table, Curves };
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

  // A table step, with nothing added to its output.
  static HostStep table_read(std::shared_ptr<const Lut3D> table, bool tetrahedral) {
    HostStep step;
    step.table = std::move(table);
    step.tetrahedral = tetrahedral;
    return step;
  }
};

// The input shaper that folds a curves step into the read of `table`.
InputShaper shaper_of(const HostStep& curves, const Lut3D& table);

}  // namespace tintaver::film_simulation
