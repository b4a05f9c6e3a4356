#include "film_simulation/host_step.hpp"

namespace tintaver::film_simulation {
namespace {

// Nodes a shaper has at least on each channel; evenly sampled curves get a multiple of
// their intervals, so that every knot of the curve is a node and the shaper is exact
// at each.
constexpr std::size_t kShaperNodes = 4096;

}  // namespace

InputShaper shaper_of(const HostStep& curves, const Lut3D& table) {
  std::size_t points = kShaperNodes + 1;
  if (curves.knots >= 2) {
    const std::size_t intervals = curves.knots - 1;
    points = intervals * ((kShaperNodes + intervals - 1) / intervals) + 1;
  }
  return shaper_through_curves(table, curves.first, curves.last, points, curves.curve);
}

}  // namespace tintaver::film_simulation
