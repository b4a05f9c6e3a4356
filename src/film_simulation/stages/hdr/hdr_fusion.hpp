// Exposure fusion for the HDR compression stage: three virtual exposures of the
// picture's log luminance blended through Laplacian pyramids on a grid of long side
// 2048, the resulting gain fitted by a guided filter as a slope and an offset per
// region, and that model applied to every pixel.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "film_simulation/frame.hpp"

namespace tintaver::film_simulation {

struct FusionField;
struct HdrSettings;

// A rows x cols f32 grid, row-major. Its cells start undefined: every grid of the
// fusion is written whole before it is read.
struct Grid {
  std::size_t rows = 0, cols = 0;
  std::unique_ptr<float[]> v;

  Grid() = default;
  Grid(std::size_t r, std::size_t c) : rows(r), cols(c), v(new float[r * c]) {}
  std::size_t size() const { return rows * cols; }
  float& at(std::size_t r, std::size_t c) { return v[r * cols + c]; }
  float at(std::size_t r, std::size_t c) const { return v[r * cols + c]; }
};

struct FusionParams {
  std::uint64_t levels = 1;         // most pyramid levels, at least 1
  float shadow_lift = 0.0f;         // stops added to the bright exposure, at least 0
  float highlight_recovery = 0.0f;  // stops taken from the dark exposure, at least 0
  float blend_width = 0.001f;       // sigma of the well-exposedness weight, lightness units
  float local_contrast = 0.0f;      // share of local contrast kept, 0 .. 1
};

// The gain in stops at a point is slope x log2(luminance) + offset. A model computed
// on the device stays there: its grids are then empty and `device` holds it.
struct FusionModel {
  Grid slope;
  Grid offset;
  std::shared_ptr<const FusionField> device{};
};

// Where the frame being rendered sits in the picture a model covers.
struct Placement {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t x0 = 0;
  std::uint32_t y0 = 0;
};

// A model made for the whole picture, handed to a render of part of it, with the
// sequence number it was published under (it joins the render's source key).
struct FusionReference {
  std::shared_ptr<const FusionModel> model;
  Placement placement;
  std::uint64_t sequence = 0;
};

// The latest model a fusion published, with its sequence number.
struct FusionSink {
  struct Publication {
    std::shared_ptr<const FusionModel> model;
    std::uint64_t sequence = 0;
  };
  void publish(std::shared_ptr<const FusionModel> model, std::uint64_t sequence);
  std::optional<Publication> latest() const;

 private:
  mutable std::mutex lock_;
  std::optional<Publication> latest_;
};

// The next number of the process-wide fusion counter.
std::uint64_t next_fusion_sequence();

struct GridSize {
  std::uint64_t cols = 0, rows = 0;
};
// The fusion grid of a picture: long side 2048, aspect kept, sides at least 8.
GridSize fusion_grid_size(std::uint64_t cols, std::uint64_t rows);
FusionParams fusion_params(const HdrSettings& s);
// Pyramid levels a grid allows, at most `levels`.
std::size_t fusion_depth(std::size_t rows, std::size_t cols, std::uint64_t levels);
// The shift that makes a uniform mid-grey picture fuse back to lightness 0.5.
float mid_grey_anchor(const FusionParams& p);

Grid resample_to_fusion_grid(const ImageFrame& frame, std::uint64_t grid_cols, std::uint64_t grid_rows);
FusionModel fuse_exposures(const Grid& log_luminance, const FusionParams& p);
ImageFrame par_rows_frame(const ImageFrame& frame, const FusionModel& model, const Placement& placement,
                          float keep, float amount, float saturation);

using GridTriple = std::array<Grid, 3>;
std::vector<GridTriple> build_fusion_pyramid(GridTriple level0, std::size_t levels);
Grid block_mean_grid(const Grid& g);
Grid box_mean_grid(const Grid& g);

}  // namespace tintaver::film_simulation
