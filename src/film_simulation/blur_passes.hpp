// The row and column arithmetic behind every CPU blur: FIR passes with whole-sample
// symmetric borders, the recursive Gaussian (edge sample repeated), box-mean
// decimation, bilinear upsampling and the element-wise combinations of planes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "util/frame_memory.hpp"

namespace tintaver::film_simulation {

// A rows x columns view of f32 samples with a row and a column stride (one channel of
// an interleaved frame has column stride 3).
struct PlaneView {
  float* data = nullptr;
  std::size_t rows = 0, cols = 0;
  std::size_t row_stride = 0, col_stride = 1;

  float& at(std::size_t r, std::size_t c) const { return data[r * row_stride + c * col_stride]; }
  float* row(std::size_t r) const { return data + r * row_stride; }
  bool rows_contiguous() const { return cols <= 1 || col_stride == 1; }
  bool same_shape(const PlaneView& o) const { return rows == o.rows && cols == o.cols; }
};

// A plane that owns its samples, rows contiguous.
struct Plane {
  std::size_t rows = 0, cols = 0;
  FrameSamples data;

  // The tag of a plane made without values, for one that its filler writes whole.
  struct Unfilled {};

  Plane() = default;
  // A plane of zeros, cleared by the threads of the row pool.
  Plane(std::size_t r, std::size_t c);
  // A plane of unwritten samples: no pass over it before its filler's.
  Plane(std::size_t r, std::size_t c, Unfilled) : rows(r), cols(c), data(r * c) {}
  PlaneView view() { return {data.data(), rows, cols, cols, 1}; }
};

// Whole-sample symmetric index of i on a line of n samples: -1 maps to 0, n to n - 1,
// period 2n.
std::int32_t reflect(std::int32_t i, std::int32_t n);

// The recursive Gaussian's coefficients B, b1/b0, b2/b0, b3/b0.
using IirCoefficients = std::array<double, 4>;
IirCoefficients iir_coefficients(float sigma);

// The most taps a pass reads through a table of row pointers: those of every FIR
// Gaussian narrower than the recursive filter's 8 px (a radius of at most 32); wider
// ones take the rows one tap at a time.
inline constexpr std::size_t kTableTaps = 65;

// 2r + 1 normalised taps of sigma with r = ceil(sigma x truncate).
std::vector<float> gaussian_taps(float sigma, float truncate);
inline std::size_t taps_radius(const std::vector<float>& taps) {
  return taps.size() / 2;
}

// Bilinear upsampling by `step` of a coarse plane to fine rows x cols: every coarse
// row is upsampled along its length once (`along`), and a fine row y blends two of
// them, top x a + bottom x b, the same sums a sample makes from its four coarse
// neighbours, across first.
struct UpsampledRows {
  struct Tap {
    std::size_t i0, i1;
    float t;
  };
  std::vector<Tap> ys;
  std::size_t cols;
  FrameSamples along;

  UpsampledRows(const PlaneView& coarse, std::size_t rows, std::size_t fine_cols, std::uint64_t step);
  // Fine row y's two coarse rows and their weights.
  const float* top(std::size_t y) const { return along.data() + ys[y].i0 * cols; }
  const float* bottom(std::size_t y) const { return along.data() + ys[y].i1 * cols; }
  float a(std::size_t y) const { return 1.0f - ys[y].t; }
  float b(std::size_t y) const { return ys[y].t; }
  // dst <- fine + fine row y of the upsampling, as upsample_add_into adds it (dst may be fine).
  void add_row(std::size_t y, const float* fine, float* dst) const;
};

// The fine rows of UpsampledRows made one at a time from the coarse plane it keeps,
// sample for sample the same, without holding every coarse row upsampled along its
// length: for a caller that adds the rows a band at a time. A thread keeps the last
// coarse rows it upsampled along their length, which the next `step` fine rows blend
// again.
class UpsamplingRows {
 public:
  UpsamplingRows(Plane coarse, std::size_t rows, std::size_t fine_cols, std::uint64_t step);
  // dst <- fine + fine row y of the upsampling (dst may be fine).
  void add_row(std::size_t y, const float* fine, float* dst) const;

 private:
  // Coarse row i upsampled along its length, from the thread's kept rows or made into
  // them; the kept row `keep` is not replaced by it.
  const float* along(std::size_t i, const float* keep) const;

  Plane coarse_;
  std::vector<UpsampledRows::Tap> xs_, ys_;
  std::uint64_t id_;  // names this plane's rows among a thread's kept ones
};

void fir_rows(const PlaneView& src, const PlaneView& dst, const std::vector<float>& taps);
void fir_columns(const PlaneView& src, const PlaneView& dst, const std::vector<float>& taps);
// acc += weight x the column FIR of src; with `fresh`, acc is written as if it held
// zeros (what it held is not read).
void fir_columns_accumulate(const PlaneView& src, const PlaneView& acc, const std::vector<float>& taps,
                            float weight, bool fresh = false);
// plane <- weight x the FIR of the plane along its rows and then its columns, sample
// for sample what fir_rows into a plane apart and fir_columns_accumulate (fresh) from it
// give, holding aside only a band of rows; false, the plane untouched, where
// fir_fits_in_place says no.
bool fir_in_place(const PlaneView& plane, const std::vector<float>& taps, float weight);
// Whether fir_in_place runs on the plane with these taps.
bool fir_fits_in_place(const PlaneView& plane, const std::vector<float>& taps);
// The row FIR of one contiguous line of n samples into out, as fir_rows makes a row.
void fir_line(const float* line, float* out, std::size_t n, const std::vector<float>& taps);
// out <- weight x the column FIR's sum of one output row over rows[i], the row each tap
// reads, as fir_columns_accumulate makes a row: fresh, or (`fresh` false) added to what
// out holds (at most as many taps as fir_fits_in_place allows).
void fir_column_sum(float* out, const float* const* rows, const std::vector<float>& taps, float weight,
                    std::size_t cols, bool fresh = true);
void iir_rows(const PlaneView& plane, const IirCoefficients& k);
// dst <- the row recursion of src; the forward pass reads src, the backward pass runs
// in place on dst (the same result as copying src into dst and running in place).
void iir_rows(const PlaneView& src, const PlaneView& dst, const IirCoefficients& k);
void iir_columns(const PlaneView& plane, const IirCoefficients& k);
void iir_columns_accumulate(const PlaneView& temp, const PlaneView& acc, const IirCoefficients& k,
                            float weight);
// dst (ceil(H / f) x ceil(W / f)) receives box means of src.
void decimate_rows(const PlaneView& src, const PlaneView& dst, std::uint64_t factor);
// Adds the bilinear upsampling of `coarse` by `step` into every sample of `fine`.
void upsample_accumulate(const PlaneView& coarse, const PlaneView& fine, std::uint64_t step);
// dst <- fine + the bilinear upsampling of coarse, sample by sample as
// upsample_accumulate adds it (dst of fine's shape, e.g. one channel of a frame).
void upsample_add_into(const PlaneView& coarse, const PlaneView& fine, const PlaneView& dst,
                       std::uint64_t step);
// dst <- a x src + (1 - a) x dst
void mix_rows(const PlaneView& dst, const PlaneView& src, float a);
// dst <- a x src + dst
void accumulate_rows(const PlaneView& dst, const PlaneView& src, float a);
// dst <- b x (a x src + dst)
void add_then_scale_rows(const PlaneView& dst, const PlaneView& src, float a, float b);
// dst <- src
void copy_rows(const PlaneView& dst, const PlaneView& src);
// dst <- v
void fill_rows(const PlaneView& dst, float v);

}  // namespace tintaver::film_simulation
