#include "film_simulation/host_step.hpp"

#include <algorithm>

#include "util/stop.hpp"

namespace tintaver::film_simulation {
namespace {

// Nodes a shaper has at least on each channel; evenly sampled curves get a multiple of
// their intervals, so that every knot of the curve is a node and the shaper is exact
// at each.
constexpr std::size_t kShaperNodes = 4096;

}  // namespace

std::size_t composed_run_length(const std::vector<HostStep>& steps) {
  const auto is = [&](std::size_t k, HostStep::Kind kind) { return k < steps.size() && steps[k].kind == kind; };
  if (is(0, HostStep::Kind::Table) && is(1, HostStep::Kind::Curves) && is(2, HostStep::Kind::Table)) return 3;
  if (is(0, HostStep::Kind::Curves) && is(1, HostStep::Kind::Table)) return 2;
  if (is(0, HostStep::Kind::Pixels) && is(1, HostStep::Kind::Table)) return 2;
  return 0;
}

InputShaper shaper_of(const HostStep& curves, const Lut3D& table) {
  std::size_t points = kShaperNodes + 1;
  if (curves.knots >= 2) {
    const std::size_t intervals = curves.knots - 1;
    points = intervals * ((kShaperNodes + intervals - 1) / intervals) + 1;
  }
  return shaper_through_curves(table, curves.first, curves.last, points, curves.curve);
}

namespace {

// What a table step adds to its output, added to every pixel of the frame.
void add_offset(ImageFrame& frame, const Rgb& offset) {
  if (offset != Rgb{0.0f, 0.0f, 0.0f})
    for (std::size_t i = 0; i < frame.size(); ++i) frame.data()[i] += offset[i % 3];
}

// The pass over `input`, into a new frame or, given `in_place`, over `input` itself.
void compose(const ImageFrame& input, const std::vector<HostStep>& steps, ImageFrame* fresh, ImageFrame* in_place) {
  const std::size_t length = composed_run_length(steps);
  if (length == 0) stop("a composed pass starts at curves before a table, or at a table before them");
  ImageFrame* out = in_place;
  if (steps[0].kind == HostStep::Kind::Pixels) {
    const HostStep& table = steps[1];
    if (in_place) {
      Lut3D::apply_mapped_in_place(*in_place, steps[0].pixels, *table.table, table.tetrahedral);
    } else {
      *fresh = Lut3D::apply_mapped(input, steps[0].pixels, *table.table, table.tetrahedral);
      out = fresh;
    }
    add_offset(*out, table.offset);
    return;
  }
  const HostStep* first = length == 3 ? &steps[0] : nullptr;
  const HostStep& curves = steps[length - 2];
  const HostStep& second = steps[length - 1];
  const InputShaper shaper = shaper_of(curves, *second.table);
  const Rgb offset = first ? first->offset : Rgb{0.0f, 0.0f, 0.0f};
  const Lut3D* table = first ? first->table.get() : nullptr;
  const bool tetrahedral = first && first->tetrahedral;
  if (in_place) {
    Lut3D::apply_composed_in_place(*in_place, table, tetrahedral, offset, shaper, *second.table, second.tetrahedral);
  } else {
    *fresh = Lut3D::apply_composed(input, table, tetrahedral, offset, shaper, *second.table, second.tetrahedral);
    out = fresh;
  }
  add_offset(*out, second.offset);
}

}  // namespace

ImageFrame run_composed(const ImageFrame& input, const std::vector<HostStep>& steps) {
  ImageFrame out;
  compose(input, steps, &out, nullptr);
  return out;
}

void run_composed_in_place(ImageFrame& frame, const std::vector<HostStep>& steps) {
  compose(frame, steps, nullptr, &frame);
}

}  // namespace tintaver::film_simulation
