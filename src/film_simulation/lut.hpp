// Baked 3-D colour tables: an n x n x n grid of output triples over an input box,
// spaced by the PQ curve (or evenly), read tetrahedrally or trilinearly; and the bakes
// that run a stage's own CPU conversion over every grid point as one image.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "film_simulation/frame.hpp"
#include "film_simulation/lut_params.hpp"
#include "film_simulation/upsample.hpp"
#include "util/result.hpp"

namespace tintaver::film_simulation {

using Rgb = std::array<float, 3>;

// A per-channel input curve read in place of a table's own input mapping: the grid
// coordinate of a value, `points` nodes evenly spaced over [min, min + 1 / inv_range]
// on each channel and read linearly between them, the end node's beyond the ends and
// `nan_coordinate` for a NaN. It stands for a pointwise step before the table (curves)
// folded into the table's read.
struct InputShaper {
  Rgb min{}, inv_range{};
  std::size_t points = 0;
  std::array<std::vector<float>, 3> coordinates;
  Rgb nan_coordinate{};
};

class Lut3D {
 public:
  // A table of n^3 zero triples over [input_min, input_max], PQ-spaced.
  Lut3D(std::size_t n, const Rgb& input_min, const Rgb& input_max);

  std::size_t resolution() const { return resolution_; }
  const Rgb& input_min() const { return input_min_; }
  const Rgb& input_max() const { return input_max_; }
  const Rgb& inv_range() const { return inv_range_; }
  const std::vector<float>& pq() const { return pq_; }
  bool uniform_grid() const { return uniform_grid_; }
  void set_uniform_grid(bool uniform) { uniform_grid_ = uniform; }

  // Entry of grid point (i, j, k) at i + n j + n^2 k: the first channel fastest.
  std::vector<Rgb>& table() { return table_; }
  const std::vector<Rgb>& table() const { return table_; }

  // Grid coordinate in [0, n - 1] of a value on channel c.
  float map_input_pq_fast(float value, std::size_t c) const;

  Rgb lookup(const Rgb& rgb, bool tetrahedral) const;

  // Every pixel of an H x W x C image (C >= 3, first three read) through the table.
  static ImageFrame apply_to_image(const ImageFrame& image, const Lut3D& table, bool tetrahedral);

  // Every pixel of an H x W x C image (C >= 3) through `first` when given (read as
  // `first_tetrahedral` says), plus `offset`, then through `second` read through
  // `shaper` instead of its own input mapping, in one pass: three channels out.
  static ImageFrame apply_composed(const ImageFrame& image, const Lut3D* first, bool first_tetrahedral,
                                   const Rgb& offset, const InputShaper& shaper, const Lut3D& second,
                                   bool second_tetrahedral);
  // `apply_to_image` written over a frame of three channels.
  static void apply_in_place(ImageFrame& image, const Lut3D& table, bool tetrahedral);
  // `apply_to_image` into `out` (three channels, the image's size; it may be the image
  // itself when that has three channels) with `added` added to every value after its
  // read, in the one pass over the frame.
  static void apply_into(const ImageFrame& image, const Lut3D& table, bool tetrahedral, float added,
                         ImageFrame& out);

 private:
  float grid_coordinate(float value, std::size_t c) const;
  void sample(const float* rgb, bool tetrahedral, float* out) const;
  // The blend of the cell at the grid coordinates `coord`.
  void sample_at(const float* coord, bool tetrahedral, float* out) const;
  // `width` pixels `channels` floats apart through the table into three floats each;
  // `wide` where the processor has 256-bit lanes.
  void apply_row(const float* in, std::size_t channels, std::size_t width, bool tetrahedral, bool wide,
                 float* dst) const;
  static void compose_into(const ImageFrame& image, const Lut3D* first, bool first_tetrahedral,
                           const Rgb& offset, const InputShaper& shaper, const Lut3D& second,
                           bool second_tetrahedral, ImageFrame& out);
  // Four pixels `channels` floats apart read tetrahedrally into four triples; false, with
  // nothing written, when one of their values is NaN (the single lookup reads those).
  bool sample_tetrahedral4(const float* rgb, std::size_t channels, float* out) const;
  // The same for eight pixels, on a processor with 256-bit lanes.
  bool sample_tetrahedral8(const float* rgb, std::size_t channels, float* out) const;

  std::size_t resolution_;
  std::vector<Rgb> table_;
  Rgb input_min_, input_max_, inv_range_;
  std::vector<float> pq_;
  bool uniform_grid_ = false;
};

// The shaper that folds per-channel curves before `table` into its read: at each of
// `points` nodes over [first, last] of a channel, the table's grid coordinate of the
// curve's value there (curve(c, x), constant beyond the ends; a NaN is asked too).
InputShaper shaper_through_curves(const Lut3D& table, const Rgb& first, const Rgb& last, std::size_t points,
                                  const std::function<float(std::size_t, float)>& curve);

// The axis values of a bake: PQ-spaced, or evenly spaced when `linear`.
std::vector<float> bake_axis(std::size_t n, float max, bool linear);

// The square reference image of a bake: grid point (i, j, k) at pixel i n^2 + j n + k.
ImageFrame bake_reference_image(const std::vector<float>& axis);

// Spectral upsampling over every grid point of [0, max_value]^3.
Result<Lut3D> bake_stage2_lut(std::size_t n, const spectral::UpsampleInputs& inputs, float max_value);

// A stage's conversion of a whole density image (the enlarger's projection, the
// scanner's conversion with its later per-pixel steps).
using DensityConversion = std::function<Result<ImageFrame>(const ImageFrame& densities)>;

// The enlarger projection over every grid point of [0, max_density]^3.
Result<Lut3D> bake_stage5_lut(std::size_t n, float max_density, const DensityConversion& project);

// The scanner conversion over every grid point; a linear table is evenly spaced.
Result<Lut3D> bake_stage7_lut(std::size_t n, float max_density, bool linear, const DensityConversion& scan);

}  // namespace tintaver::film_simulation
