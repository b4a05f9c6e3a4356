#include "film_simulation/blur_passes.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "film_simulation/lanes.hpp"
#include "util/float_cast.hpp"
#include "util/parallel.hpp"
#include "util/stop.hpp"

namespace tintaver::film_simulation {
namespace {

constexpr std::size_t kColumnChunk = 16;
constexpr std::size_t kRowGroup = 8;

void require_contiguous_rows(const PlaneView& p) {
  if (!p.rows_contiguous()) stop("a pooled buffer's rows are contiguous");
}

void require_chunkable(const PlaneView& p) {
  if (!p.rows_contiguous()) stop("column chunks keep rows contiguous");
}

void require_same_shape(const PlaneView& a, const PlaneView& b) {
  if (!a.same_shape(b))
    stop("planes combined sample by sample have one shape: {}x{} and {}x{}", a.rows, a.cols, b.rows, b.cols);
}

std::int32_t line_length(std::size_t n) {
  if (n >= (std::size_t{1} << 30)) stop("a blurred line holds fewer than 2^30 samples, not {}", n);
  return static_cast<std::int32_t>(n);
}

double recursion(const IirCoefficients& k, double x, double w1, double w2, double w3) {
  return ((k[0] * x + k[1] * w1) + k[2] * w2) + k[3] * w3;
}

// Runs body(dst_row_pointer, src_row_pointer, dst_stride, src_stride, cols) over the
// rows of two planes of one shape, rows in parallel.
template <typename Body>
void for_each_sample(const PlaneView& dst, const PlaneView& src, Body&& body) {
  require_same_shape(dst, src);
  parallel_rows(dst.rows, [&](std::size_t r) {
    float* d = dst.row(r);
    const float* s = src.row(r);
    if (dst.col_stride == 1 && src.col_stride == 1) {
      for (std::size_t c = 0; c < dst.cols; ++c) d[c] = body(d[c], s[c]);
    } else {
      for (std::size_t c = 0; c < dst.cols; ++c)
        d[c * dst.col_stride] = body(d[c * dst.col_stride], s[c * src.col_stride]);
    }
  });
}

// Where the backward recursion starts so that the line behaves as if its last sample
// went on for ever (Triggs and Sdika, "Boundary conditions for Young-van Vliet
// recursive filtering", 2006): the forward pass's three last states, less the steady
// value of the repeated sample, map through a 3 x 3 matrix onto the backward outputs at
// the last sample and the two beyond it. Starting the backward pass from the forward
// value at the end instead treats the far end unlike the near one: a slope there is cut
// off at its lagging forward value, and a picture blurred upside down differs from the
// picture blurred and turned.
class IirTail {
 public:
  explicit IirTail(const IirCoefficients& k) : b_(k[0]) {
    const double a1 = k[1], a2 = k[2], a3 = k[3];
    const double s = 1.0 / ((1.0 + a1 - a2 + a3) * (1.0 - a1 - a2 - a3) * (1.0 + a2 + (a1 - a3) * a3));
    m_ = {s * (-a3 * a1 + 1.0 - a3 * a3 - a2),
          s * (a3 + a1) * (a2 + a3 * a1),
          s * a3 * (a1 + a3 * a2),
          s * (a1 + a3 * a2),
          -s * (a2 - 1.0) * (a2 + a3 * a1),
          -s * a3 * (a3 * a1 + a3 * a3 + a2 - 1.0),
          s * (a3 * a1 + a2 + a1 * a1 - a2 * a2),
          s * (a1 * a2 + a3 * a2 * a2 - a1 * a3 * a3 - a3 * a3 * a3 - a3 * a2 + a3),
          s * a3 * (a1 + a3 * a2)};
  }

  // From the last input sample and the forward states w1, w2, w3 after the line's end:
  // the backward output at the last sample (w1) and the two states beyond it.
  void start(double last, double& w1, double& w2, double& w3) const {
    const double e0 = w1 - last, e1 = w2 - last, e2 = w3 - last;
    const double v0 = (m_[0] * e0 + m_[1] * e1) + m_[2] * e2;
    const double v1 = (m_[3] * e0 + m_[4] * e1) + m_[5] * e2;
    const double v2 = (m_[6] * e0 + m_[7] * e1) + m_[8] * e2;
    w1 = b_ * v0 + last;
    w2 = b_ * v1 + last;
    w3 = b_ * v2 + last;
  }

 private:
  double b_;
  std::array<double, 9> m_;
};

// How many rows ahead a pass down a chunk of columns asks for the rows it reads.
constexpr std::size_t kRowsAhead = 12;

// Asks for the cache lines of a chunk of kColumnChunk samples from p: a chunk's rows
// lie a whole row apart, too far for the processor to fetch them ahead by itself.
inline void prefetch_chunk(const float* p) {
  __builtin_prefetch(p);
  __builtin_prefetch(p + kColumnChunk - 1);
}

// Forward then backward recursion down the columns [c0, c1) of a plane; `emit` takes
// (row, column, backward value) and decides where it goes.
template <typename Emit>
void iir_column_chunk(const PlaneView& p, const IirCoefficients& k, const IirTail& tail, std::size_t c0,
                      std::size_t c1, Emit&& emit) {
  const std::size_t H = p.rows, n = c1 - c0;
  double w1[kColumnChunk], w2[kColumnChunk], w3[kColumnChunk];
  double last[kColumnChunk];
  const float* first = p.row(0) + c0;
  const float* final_row = p.row(H - 1) + c0;
  for (std::size_t j = 0; j < n; ++j) {
    w1[j] = w2[j] = w3[j] = first[j];
    last[j] = final_row[j];
  }
  for (std::size_t r = 0; r < H; ++r) {
    float* row = p.row(r) + c0;
    for (std::size_t j = 0; j < n; ++j) {
      const double y = recursion(k, row[j], w1[j], w2[j], w3[j]);
      row[j] = static_cast<float>(y);
      w3[j] = w2[j];
      w2[j] = w1[j];
      w1[j] = y;
    }
  }
  for (std::size_t j = 0; j < n; ++j) {
    tail.start(last[j], w1[j], w2[j], w3[j]);
    emit(H - 1, c0 + j, w1[j]);
  }
  for (std::size_t r = H - 1; r-- > 0;) {
    const float* row = p.row(r) + c0;
    for (std::size_t j = 0; j < n; ++j) {
      const double y = recursion(k, row[j], w1[j], w2[j], w3[j]);
      emit(r, c0 + j, y);
      w3[j] = w2[j];
      w2[j] = w1[j];
      w1[j] = y;
    }
  }
}

#if defined(__x86_64__)
// Whether the processor has 256-bit lanes of doubles.
bool wide_doubles() {
  static const bool wide = __builtin_cpu_supports("avx");
  return wide;
}

[[gnu::target("avx")]] inline __m256d recursion4(const __m256d (&k)[4], __m256d x, __m256d w1, __m256d w2,
                                                 __m256d w3) {
  return _mm256_add_pd(
      _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(k[0], x), _mm256_mul_pd(k[1], w1)), _mm256_mul_pd(k[2], w2)),
      _mm256_mul_pd(k[3], w3));
}

// iir_column_chunk over a whole chunk of kColumnChunk columns, four columns to a vector
// of doubles, each column's arithmetic the single column's; `emit_row` takes (row,
// first column, the chunk's backward values as floats).
template <typename EmitRow>
[[gnu::target("avx")]] void iir_column_chunk_wide(const PlaneView& p, const IirCoefficients& k,
                                                  const IirTail& tail, std::size_t c0, EmitRow&& emit_row) {
  constexpr std::size_t V = kColumnChunk / 4;
  const std::size_t H = p.rows;
  const __m256d kv[4] = {_mm256_set1_pd(k[0]), _mm256_set1_pd(k[1]), _mm256_set1_pd(k[2]),
                         _mm256_set1_pd(k[3])};
  __m256d w1[V], w2[V], w3[V];
  alignas(32) double last[kColumnChunk], s1[kColumnChunk], s2[kColumnChunk], s3[kColumnChunk];
  alignas(16) float ys[kColumnChunk];
  const float* first = p.row(0) + c0;
  const float* final_row = p.row(H - 1) + c0;
  for (std::size_t v = 0; v < V; ++v) {
    w1[v] = w2[v] = w3[v] = _mm256_cvtps_pd(_mm_loadu_ps(first + 4 * v));
    _mm256_store_pd(last + 4 * v, _mm256_cvtps_pd(_mm_loadu_ps(final_row + 4 * v)));
  }
  for (std::size_t r = 0; r < H; ++r) {
    float* row = p.row(r) + c0;
    if (r + kRowsAhead < H) prefetch_chunk(p.row(r + kRowsAhead) + c0);
    for (std::size_t v = 0; v < V; ++v) {
      const __m256d y = recursion4(kv, _mm256_cvtps_pd(_mm_loadu_ps(row + 4 * v)), w1[v], w2[v], w3[v]);
      _mm_storeu_ps(row + 4 * v, _mm256_cvtpd_ps(y));
      w3[v] = w2[v];
      w2[v] = w1[v];
      w1[v] = y;
    }
  }
  for (std::size_t v = 0; v < V; ++v) {
    _mm256_store_pd(s1 + 4 * v, w1[v]);
    _mm256_store_pd(s2 + 4 * v, w2[v]);
    _mm256_store_pd(s3 + 4 * v, w3[v]);
  }
  for (std::size_t j = 0; j < kColumnChunk; ++j) {
    tail.start(last[j], s1[j], s2[j], s3[j]);
    ys[j] = static_cast<float>(s1[j]);
  }
  emit_row(H - 1, c0, ys);
  for (std::size_t v = 0; v < V; ++v) {
    w1[v] = _mm256_load_pd(s1 + 4 * v);
    w2[v] = _mm256_load_pd(s2 + 4 * v);
    w3[v] = _mm256_load_pd(s3 + 4 * v);
  }
  for (std::size_t r = H - 1; r-- > 0;) {
    const float* row = p.row(r) + c0;
    for (std::size_t v = 0; v < V; ++v) {
      const __m256d y = recursion4(kv, _mm256_cvtps_pd(_mm_loadu_ps(row + 4 * v)), w1[v], w2[v], w3[v]);
      _mm_store_ps(ys + 4 * v, _mm256_cvtpd_ps(y));
      w3[v] = w2[v];
      w2[v] = w1[v];
      w1[v] = y;
    }
    emit_row(r, c0, ys);
  }
}

// Sample `at` of rows 4v ... 4v + 3 as doubles, and back as floats.
[[gnu::target("avx")]] inline __m256d read_rows4(const float* const* rows, std::size_t at, std::size_t v) {
  return _mm256_cvtps_pd(
      _mm_setr_ps(rows[4 * v][at], rows[4 * v + 1][at], rows[4 * v + 2][at], rows[4 * v + 3][at]));
}

[[gnu::target("avx")]] inline void write_rows4(float* const* rows, float* lanes, std::size_t at,
                                               std::size_t v, __m256d y) {
  _mm_store_ps(lanes + 4 * v, _mm256_cvtpd_ps(y));
  for (std::size_t j = 4 * v; j < 4 * v + 4; ++j) rows[j][at] = lanes[j];
}

// The recursions of kRowGroup rows side by side, four rows to a vector of doubles, each
// row's arithmetic that of iir_rows.
[[gnu::target("avx")]] void iir_row_group_wide(const float* const* in, float* const* out, std::size_t ss,
                                               std::size_t ds, std::size_t W, const IirCoefficients& k,
                                               const IirTail& tail) {
  constexpr std::size_t V = kRowGroup / 4;
  const __m256d kv[4] = {_mm256_set1_pd(k[0]), _mm256_set1_pd(k[1]), _mm256_set1_pd(k[2]),
                         _mm256_set1_pd(k[3])};
  alignas(32) double s1[kRowGroup], s2[kRowGroup], s3[kRowGroup], last[kRowGroup];
  alignas(16) float lanes[kRowGroup];
  __m256d w1[V], w2[V], w3[V];
  for (std::size_t v = 0; v < V; ++v) {
    w1[v] = w2[v] = w3[v] = read_rows4(in, 0, v);
    _mm256_store_pd(last + 4 * v, read_rows4(in, (W - 1) * ss, v));
  }
  for (std::size_t x = 0; x < W; ++x)
    for (std::size_t v = 0; v < V; ++v) {
      const __m256d y = recursion4(kv, read_rows4(in, x * ss, v), w1[v], w2[v], w3[v]);
      write_rows4(out, lanes, x * ds, v, y);
      w3[v] = w2[v];
      w2[v] = w1[v];
      w1[v] = y;
    }
  for (std::size_t v = 0; v < V; ++v) {
    _mm256_store_pd(s1 + 4 * v, w1[v]);
    _mm256_store_pd(s2 + 4 * v, w2[v]);
    _mm256_store_pd(s3 + 4 * v, w3[v]);
  }
  for (std::size_t j = 0; j < kRowGroup; ++j) {
    tail.start(last[j], s1[j], s2[j], s3[j]);
    out[j][(W - 1) * ds] = static_cast<float>(s1[j]);
  }
  for (std::size_t v = 0; v < V; ++v) {
    w1[v] = _mm256_load_pd(s1 + 4 * v);
    w2[v] = _mm256_load_pd(s2 + 4 * v);
    w3[v] = _mm256_load_pd(s3 + 4 * v);
  }
  for (std::size_t x = W - 1; x-- > 0;)
    for (std::size_t v = 0; v < V; ++v) {
      const __m256d y = recursion4(kv, read_rows4(out, x * ds, v), w1[v], w2[v], w3[v]);
      write_rows4(out, lanes, x * ds, v, y);
      w3[v] = w2[v];
      w2[v] = w1[v];
      w1[v] = y;
    }
}
#endif

// The recursive Gaussian down every column of p, chunk by chunk: `emit` takes (row,
// column, backward value), `emit_row` (row, first column, a whole chunk's values as
// floats) where a chunk runs on wide lanes.
template <typename Emit, typename EmitRow>
void iir_columns_with(const PlaneView& p, const IirCoefficients& k, Emit&& emit, EmitRow&& emit_row) {
  require_chunkable(p);
  if (p.rows == 0 || p.cols == 0) return;
  const std::size_t chunks = (p.cols + kColumnChunk - 1) / kColumnChunk;
  const IirTail tail(k);
  parallel_rows(chunks, [&](std::size_t chunk) {
    const std::size_t c0 = chunk * kColumnChunk, c1 = std::min(c0 + kColumnChunk, p.cols);
#if defined(__x86_64__)
    if (c1 - c0 == kColumnChunk && wide_doubles()) return iir_column_chunk_wide(p, k, tail, c0, emit_row);
#endif
    iir_column_chunk(p, k, tail, c0, c1, emit);
  });
}

// The lane type passes only between functions that sum_taps8 inlines into itself with
// the instruction set it needs, never through a call.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
#if defined(__x86_64__)
struct EightFloats {
  using V = __m256;
  static constexpr std::size_t kWidth = 8;
  [[gnu::target("avx")]] static V zero() { return _mm256_setzero_ps(); }
  [[gnu::target("avx")]] static V load(const float* p) { return _mm256_loadu_ps(p); }
  [[gnu::target("avx")]] static void store(float* p, V v) { _mm256_storeu_ps(p, v); }
  [[gnu::target("avx")]] static V set(float v) { return _mm256_set1_ps(v); }
  [[gnu::target("avx")]] static V add(V a, V b) { return _mm256_add_ps(a, b); }
  [[gnu::target("avx")]] static V mul(V a, V b) { return _mm256_mul_ps(a, b); }
};

struct SixteenFloats {
  using V = __m512;
  static constexpr std::size_t kWidth = 16;
  [[gnu::target("avx512f")]] static V zero() { return _mm512_setzero_ps(); }
  [[gnu::target("avx512f")]] static V load(const float* p) { return _mm512_loadu_ps(p); }
  [[gnu::target("avx512f")]] static void store(float* p, V v) { _mm512_storeu_ps(p, v); }
  [[gnu::target("avx512f")]] static V set(float v) { return _mm512_set1_ps(v); }
  [[gnu::target("avx512f")]] static V add(V a, V b) { return _mm512_add_ps(a, b); }
  [[gnu::target("avx512f")]] static V mul(V a, V b) { return _mm512_mul_ps(a, b); }
};
#endif

// sum_taps on `Groups` groups of L::kWidth samples side by side from x while that many
// are left; where it stopped. One group's sum is a chain of dependent adds, so a lone
// group waits on the adder's latency at every tap; several chains keep the adders busy,
// and each tap's weight is loaded once for all of them. Every sample's sum keeps its
// order.
template <typename L, std::size_t Groups>
std::size_t sum_taps_groups(float* d, const float* const* rows, const float* v, std::size_t taps,
                            std::size_t x, std::size_t cols, bool from_zero) {
  constexpr std::size_t N = L::kWidth;
  for (; x + Groups * N <= cols; x += Groups * N) {
    typename L::V a[Groups];
    for (std::size_t g = 0; g < Groups; ++g) a[g] = from_zero ? L::zero() : L::load(d + x + g * N);
    for (std::size_t i = 0; i < taps; ++i) {
      const typename L::V t = L::set(v[i]);
      const float* row = rows[i] + x;
      for (std::size_t g = 0; g < Groups; ++g) a[g] = L::add(a[g], L::mul(t, L::load(row + g * N)));
    }
    for (std::size_t g = 0; g < Groups; ++g) L::store(d + x + g * N, a[g]);
  }
  return x;
}

// sum_taps on L::kWidth samples side by side from x while a whole group is left; where
// it stopped: eight groups at a time, enough chains for two adders of a few cycles'
// latency, then four, then one.
template <typename L>
std::size_t sum_taps_lanes(float* d, const float* const* rows, const float* v, std::size_t taps,
                           std::size_t x, std::size_t cols, bool from_zero) {
  x = sum_taps_groups<L, 8>(d, rows, v, taps, x, cols, from_zero);
  x = sum_taps_groups<L, 4>(d, rows, v, taps, x, cols, from_zero);
  return sum_taps_groups<L, 1>(d, rows, v, taps, x, cols, from_zero);
}
#pragma GCC diagnostic pop

// d[x] = d[x] + v[i] * rows[i][x] for every tap i in order, x in [0, cols): each
// sample's sum is made in the one order whatever the width of the pass, sixteen, eight
// or four samples side by side where the processor has the lanes; with `from_zero` d
// starts at 0.
#if defined(__x86_64__)
[[gnu::target("avx512f"), gnu::flatten]] std::size_t sum_taps16(float* d, const float* const* rows,
                                                                const float* v, std::size_t taps,
                                                                std::size_t cols, bool from_zero) {
  return sum_taps_lanes<SixteenFloats>(d, rows, v, taps, 0, cols, from_zero);
}

[[gnu::target("avx"), gnu::flatten]] std::size_t sum_taps8(float* d, const float* const* rows, const float* v,
                                                           std::size_t taps, std::size_t x, std::size_t cols,
                                                           bool from_zero) {
  return sum_taps_lanes<EightFloats>(d, rows, v, taps, x, cols, from_zero);
}

bool wide_floats() {
  static const bool wide = kWideLanesInlined && __builtin_cpu_supports("avx");
  return wide;
}

bool sixteen_floats() {
  static const bool wide = kWideLanesInlined && __builtin_cpu_supports("avx512f");
  return wide;
}
#endif

void sum_taps(float* d, const float* const* rows, const float* v, std::size_t taps, std::size_t cols,
              bool from_zero) {
  std::size_t x = 0;
#if defined(__x86_64__)
  if (sixteen_floats()) x = sum_taps16(d, rows, v, taps, cols, from_zero);
  if (wide_floats()) x = sum_taps8(d, rows, v, taps, x, cols, from_zero);
#endif
#if defined(__SSE2__)
  x = sum_taps_lanes<FourFloats>(d, rows, v, taps, x, cols, from_zero);
#endif
  for (; x < cols; ++x) {
    float a = from_zero ? 0.0f : d[x];
    for (std::size_t i = 0; i < taps; ++i) a = a + v[i] * rows[i][x];
    d[x] = a;
  }
}

}  // namespace

std::int32_t reflect(std::int32_t i, std::int32_t n) {
  if (i >= 0 && i < n) return i;  // most reads, without the division
  const std::int32_t p = 2 * n;
  std::int32_t j = i % p;
  if (j < 0) j += p;
  if (j >= n) j = p - 1 - j;
  return j;
}

// Young and van Vliet's recursive Gaussian.
IirCoefficients iir_coefficients(float sigma) {
  const double q = 0.98711 * static_cast<double>(sigma) + (-0.9633);
  const double q2 = q * q, q3 = q2 * q;
  const double b0 = ((2.44413 * q + 1.57825) + 1.4281 * q2) + 0.422205 * q3;
  const double b1 = (2.44413 * q + 2.85619 * q2) + 1.26661 * q3;
  const double L = 1.4281 * q2 + 1.26661 * q3;
  const double b3 = 0.422205 * q3;
  return {1.0 - (b3 + (b1 - L)) / b0, b1 / b0, -L / b0, b3 / b0};
}

std::vector<float> gaussian_taps(float sigma, float truncate) {
  const std::size_t r = saturating_cast<std::uint32_t>(std::ceil(sigma * truncate));
  std::vector<float> taps(2 * r + 1);
  const float rf = static_cast<float>(r);
  float sum = 0.0f;
  for (std::size_t i = 0; i < taps.size(); ++i) {
    const float d = (static_cast<float>(i) - rf) / sigma;
    taps[i] = std::exp(d * d * -0.5f);
    sum += taps[i];
  }
  for (float& t : taps) t /= sum;
  return taps;
}

namespace {

// Row y of the FIR of src along its rows into dst.
void fir_row(const PlaneView& src, const PlaneView& dst, const std::vector<float>& taps, std::size_t y) {
  const std::int32_t W = line_length(src.cols);
  const std::int32_t r = static_cast<std::int32_t>(taps_radius(taps));
  const std::int32_t n = static_cast<std::int32_t>(taps.size());
  const float* s = src.row(y);
  float* d = dst.row(y);
  const std::size_t cs = src.col_stride;
  // The row is read from a line that holds it with its reflections r samples past
  // either end, so that every output sample, the border's as well, is the sum of n line
  // samples in a row: tap i of sample x is line sample x + i (the reflected index of a
  // border sample found once for the line, not once a tap), and each sum runs from tap
  // 0 to tap n - 1 as at the border before.
  thread_local std::vector<float> padded;
  padded.resize(static_cast<std::size_t>(W) + 2 * static_cast<std::size_t>(r));
  float* line = padded.data();
  for (std::int32_t j = 0; j < r; ++j) line[j] = s[reflect(j - r, W) * cs];
  if (cs == 1) {
    std::copy(s, s + W, line + r);
  } else {
    for (std::int32_t x = 0; x < W; ++x) line[r + x] = s[x * cs];
  }
  for (std::int32_t j = W + r; j < W + 2 * r; ++j) line[j] = s[reflect(j - r, W) * cs];
  if (taps.size() <= kTableTaps) {
    const float* rows[kTableTaps];
    for (std::int32_t i = 0; i < n; ++i) rows[i] = line + i;
    sum_taps(d, rows, taps.data(), taps.size(), static_cast<std::size_t>(W), true);
    return;
  }
  for (std::int32_t x = 0; x < W; ++x) {
    float sum = 0.0f;
    for (std::int32_t i = 0; i < n; ++i) sum = sum + taps[i] * line[x + i];
    d[x] = sum;
  }
}

}  // namespace

void fir_rows(const PlaneView& src, const PlaneView& dst, const std::vector<float>& taps) {
  require_contiguous_rows(dst);
  line_length(src.cols);
  parallel_rows(src.rows, [&](std::size_t y) { fir_row(src, dst, taps, y); });
}

void fir_columns(const PlaneView& src, const PlaneView& dst, const std::vector<float>& taps) {
  require_contiguous_rows(src);
  const std::int32_t H = line_length(src.rows);
  const std::int32_t r = static_cast<std::int32_t>(taps_radius(taps));
  const std::size_t cols = std::min(src.cols, dst.cols);
  parallel_rows(dst.rows, [&](std::size_t y) {
    float* d = dst.row(y);
    const std::size_t ds = dst.col_stride;
    auto row_of = [&](std::size_t i) {
      return src.row(reflect(static_cast<std::int32_t>(y) - r + static_cast<std::int32_t>(i), H));
    };
    if (ds == 1 && taps.size() <= kTableTaps) {
      const float* rows[kTableTaps];
      for (std::size_t i = 0; i < taps.size(); ++i) rows[i] = row_of(i);
      sum_taps(d, rows, taps.data(), taps.size(), cols, true);
      return;
    }
    for (std::size_t x = 0; x < cols; ++x) d[x * ds] = 0.0f;
    for (std::size_t i = 0; i < taps.size(); ++i) {
      const float t = taps[i];
      const float* s = row_of(i);
      for (std::size_t x = 0; x < cols; ++x) d[x * ds] += t * s[x];
    }
  });
}

void fir_columns_accumulate(const PlaneView& src, const PlaneView& acc, const std::vector<float>& taps,
                            float weight, bool fresh) {
  require_contiguous_rows(src);
  const std::int32_t H = line_length(src.rows);
  const std::int32_t r = static_cast<std::int32_t>(taps_radius(taps));
  const std::size_t cols = std::min(src.cols, acc.cols);
  parallel_rows(acc.rows, [&](std::size_t y) {
    float* d = acc.row(y);
    const std::size_t ds = acc.col_stride;
    auto row_of = [&](std::size_t i) {
      return src.row(reflect(static_cast<std::int32_t>(y) - r + static_cast<std::int32_t>(i), H));
    };
    if (ds == 1 && taps.size() <= kTableTaps) {
      const float* rows[kTableTaps];
      float v[kTableTaps];
      for (std::size_t i = 0; i < taps.size(); ++i) {
        rows[i] = row_of(i);
        v[i] = weight * taps[i];
      }
      sum_taps(d, rows, v, taps.size(), cols, fresh);
      return;
    }
    if (fresh)
      for (std::size_t x = 0; x < cols; ++x) d[x * ds] = 0.0f;
    for (std::size_t i = 0; i < taps.size(); ++i) {
      const float v = weight * taps[i];
      const float* s = row_of(i);
      for (std::size_t x = 0; x < cols; ++x) d[x * ds] = d[x * ds] + v * s[x];
    }
  });
}

bool fir_fits_in_place(const PlaneView& plane, const std::vector<float>& taps) {
  // A plane of more rows than the taps reflects its border rows once, inside the band.
  return taps.size() <= kTableTaps && plane.col_stride == 1 && plane.cols > 0 &&
         plane.rows > 2 * taps_radius(taps);
}

bool fir_in_place(const PlaneView& plane, const std::vector<float>& taps, float weight) {
  if (!fir_fits_in_place(plane, taps)) return false;
  const std::size_t r = taps_radius(taps), rows = plane.rows, cols = plane.cols;
  const std::int32_t H = line_length(rows);
  line_length(cols);
  // A band of output rows is written a step, a quarter of the plane (at least 128 rows)
  // so that the pool's threads meet at few steps; the ring holds the row passes of the
  // band and of the r rows on either side of it.
  const std::size_t band = std::max<std::size_t>(128, (rows + 3) / 4);
  const std::size_t ring = band + 2 * r;
  std::vector<float> passed(ring * cols);
  const auto slot = [&](std::size_t y) { return passed.data() + (y % ring) * cols; };
  float v[kTableTaps];
  for (std::size_t i = 0; i < taps.size(); ++i) v[i] = weight * taps[i];
  std::size_t done = 0;  // rows [0, done) have their row pass in the ring
  for (std::size_t y0 = 0; y0 < rows; y0 += band) {
    const std::size_t y1 = std::min(rows, y0 + band), need = std::min(rows, y1 + r);
    // Rows from `done` on are still the plane's own: no band before wrote past y0.
    parallel_rows(need - done, [&](std::size_t k) {
      const std::size_t y = done + k;
      fir_row(PlaneView{plane.row(y), 1, cols, plane.row_stride, 1}, PlaneView{slot(y), 1, cols, cols, 1},
              taps, 0);
    });
    done = need;
    parallel_rows(y1 - y0, [&](std::size_t k) {
      const std::int32_t y = static_cast<std::int32_t>(y0 + k), rf = static_cast<std::int32_t>(r);
      const float* from[kTableTaps];
      for (std::size_t i = 0; i < taps.size(); ++i)
        from[i] = slot(static_cast<std::size_t>(reflect(y - rf + static_cast<std::int32_t>(i), H)));
      sum_taps(plane.row(static_cast<std::size_t>(y)), from, v, taps.size(), cols, true);
    });
  }
  return true;
}

void fir_line(const float* line, float* out, std::size_t n, const std::vector<float>& taps) {
  fir_row(PlaneView{const_cast<float*>(line), 1, n, n, 1}, PlaneView{out, 1, n, n, 1}, taps, 0);
}

void fir_column_sum(float* out, const float* const* rows, const std::vector<float>& taps, float weight,
                    std::size_t cols, bool fresh) {
  if (taps.size() > kTableTaps) stop("a column sum reads at most {} taps, not {}", kTableTaps, taps.size());
  float v[kTableTaps];
  for (std::size_t i = 0; i < taps.size(); ++i) v[i] = weight * taps[i];
  sum_taps(out, rows, v, taps.size(), cols, fresh);
}

void iir_rows(const PlaneView& p, const IirCoefficients& k) {
  iir_rows(p, p, k);
}

namespace {

// The row recursions of rows [r0, r0 + n) of src into dst, n at most kRowGroup, side by
// side.
void iir_row_group(const PlaneView& src, const PlaneView& dst, const IirCoefficients& k, const IirTail& tail,
                   std::size_t r0, std::size_t n) {
  const std::size_t ss = src.col_stride, ds = dst.col_stride, W = dst.cols;
  const float* in[kRowGroup];
  float* out[kRowGroup];
  double w1[kRowGroup], w2[kRowGroup], w3[kRowGroup], last[kRowGroup];
  for (std::size_t j = 0; j < n; ++j) {
    in[j] = src.row(r0 + j);
    out[j] = dst.row(r0 + j);
    w1[j] = w2[j] = w3[j] = in[j][0];
    last[j] = in[j][(W - 1) * ss];
  }
#if defined(__x86_64__)
  if (n == kRowGroup && wide_doubles()) return iir_row_group_wide(in, out, ss, ds, W, k, tail);
#endif
  for (std::size_t x = 0; x < W; ++x)
    for (std::size_t j = 0; j < n; ++j) {
      const double v = recursion(k, in[j][x * ss], w1[j], w2[j], w3[j]);
      out[j][x * ds] = static_cast<float>(v);
      w3[j] = w2[j];
      w2[j] = w1[j];
      w1[j] = v;
    }
  for (std::size_t j = 0; j < n; ++j) {
    tail.start(last[j], w1[j], w2[j], w3[j]);
    out[j][(W - 1) * ds] = static_cast<float>(w1[j]);
  }
  for (std::size_t x = W - 1; x-- > 0;)
    for (std::size_t j = 0; j < n; ++j) {
      const double v = recursion(k, out[j][x * ds], w1[j], w2[j], w3[j]);
      out[j][x * ds] = static_cast<float>(v);
      w3[j] = w2[j];
      w2[j] = w1[j];
      w1[j] = v;
    }
}

}  // namespace

void iir_rows(const PlaneView& src, const PlaneView& dst, const IirCoefficients& k) {
  require_same_shape(dst, src);
  if (dst.cols == 0 || dst.rows == 0) return;
  // One row's recursion is a chain of dependent multiply-adds; a work item runs the
  // recursions of kRowGroup rows side by side so that they overlap, each row's
  // arithmetic unchanged.
  const std::size_t groups = (dst.rows + kRowGroup - 1) / kRowGroup;
  const IirTail tail(k);
  parallel_rows(groups, [&](std::size_t g) {
    iir_row_group(src, dst, k, tail, g * kRowGroup, std::min(kRowGroup, dst.rows - g * kRowGroup));
  });
}

void iir_columns(const PlaneView& p, const IirCoefficients& k) {
  iir_columns_with(
      p, k, [&](std::size_t r, std::size_t c, double y) { p.row(r)[c] = static_cast<float>(y); },
      [&](std::size_t r, std::size_t c0, const float* ys) { std::copy_n(ys, kColumnChunk, p.row(r) + c0); });
}

void iir_columns_accumulate(const PlaneView& temp, const PlaneView& acc, const IirCoefficients& k,
                            float weight) {
  require_same_shape(temp, acc);
  iir_columns_with(
      temp, k,
      [&](std::size_t r, std::size_t c, double y) {
        float& a = acc.at(r, c);
        a = a + weight * static_cast<float>(y);
      },
      [&](std::size_t r, std::size_t c0, const float* ys) {
        if (acc.col_stride == 1) {
          if (r >= kRowsAhead) prefetch_chunk(acc.row(r - kRowsAhead) + c0);
          float* a = acc.row(r) + c0;
#if defined(__SSE2__)
          const __m128 w = _mm_set1_ps(weight);
          for (std::size_t j = 0; j < kColumnChunk; j += 4)
            _mm_storeu_ps(a + j, _mm_add_ps(_mm_loadu_ps(a + j), _mm_mul_ps(w, _mm_loadu_ps(ys + j))));
#else
          for (std::size_t j = 0; j < kColumnChunk; ++j) a[j] = a[j] + weight * ys[j];
#endif
          return;
        }
        for (std::size_t j = 0; j < kColumnChunk; ++j) {
          float& a = acc.at(r, c0 + j);
          a = a + weight * ys[j];
        }
      });
}

namespace {

// The means of the first `whole` blocks of F x F samples of a row of blocks whose rows
// of samples are `rows` (contiguous), eight blocks side by side as decimate_rows sums
// them: each block's sum in its own order, row by row and along each row, from zero.
// With F known the eight sums go on lanes, each lane the single block's chain.
template <std::size_t F>
std::size_t decimate_blocks(const float* const* rows, std::size_t n, float* d, std::size_t whole,
                            float area) {
  constexpr std::size_t kBlocks = 8;
  std::size_t j = 0;
  for (; j + kBlocks <= whole; j += kBlocks) {
    float sums[kBlocks] = {};
    for (std::size_t r = 0; r < n; ++r) {
      const float* s = rows[r] + j * F;
      for (std::size_t c = 0; c < F; ++c)
        for (std::size_t u = 0; u < kBlocks; ++u) sums[u] += s[u * F + c];
    }
    for (std::size_t u = 0; u < kBlocks; ++u) d[j + u] = sums[u] / area;
  }
  return j;
}

}  // namespace

void decimate_rows(const PlaneView& src, const PlaneView& dst, std::uint64_t f) {
  if (f == 0) stop("a decimation factor is at least 1");
  auto ceil_div = [f](std::size_t n) { return n / f + (n % f != 0 ? 1 : 0); };
  if (dst.rows > ceil_div(src.rows) || dst.cols > ceil_div(src.cols))
    stop("a decimated plane fits its source: {}x{} from {}x{} by {}", dst.rows, dst.cols, src.rows, src.cols,
         f);
  // Eight whole blocks of a row are summed side by side, so that their chains of
  // additions overlap, each in the single block's order.
  constexpr std::size_t kBlocks = 8;
  const std::size_t whole = std::min<std::size_t>(dst.cols, src.cols / f);
  parallel_rows(dst.rows, [&](std::size_t i) {
    const std::size_t r0 = i * f, r1 = std::min<std::size_t>(r0 + f, src.rows);
    const float area = static_cast<float>(f * (r1 - r0));
    std::size_t j = 0;
    // The common factors on contiguous rows, their blocks' samples read as they lie.
    if (src.col_stride == 1 && dst.col_stride == 1 && f >= 2 && f <= 4 && r1 - r0 == f) {
      const float* rows[4];
      for (std::size_t r = r0; r < r1; ++r) rows[r - r0] = src.row(r);
      float* d = dst.row(i);
      j = f == 2   ? decimate_blocks<2>(rows, f, d, whole, area)
          : f == 3 ? decimate_blocks<3>(rows, f, d, whole, area)
                   : decimate_blocks<4>(rows, f, d, whole, area);
    }
    for (; j + kBlocks <= whole; j += kBlocks) {
      float sums[kBlocks] = {};
      for (std::size_t r = r0; r < r1; ++r)
        for (std::size_t c = 0; c < f; ++c)
          for (std::size_t u = 0; u < kBlocks; ++u) sums[u] += src.at(r, (j + u) * f + c);
      for (std::size_t u = 0; u < kBlocks; ++u) dst.at(i, j + u) = sums[u] / area;
    }
    for (; j < dst.cols; ++j) {
      const std::size_t c0 = j * f, c1 = std::min<std::size_t>(c0 + f, src.cols);
      float sum = 0.0f;
      for (std::size_t r = r0; r < r1; ++r)
        for (std::size_t c = c0; c < c1; ++c) sum += src.at(r, c);
      dst.at(i, j) = sum / static_cast<float>((c1 - c0) * (r1 - r0));
    }
  });
}

namespace {

// For each of n_fine samples, the two of n_coarse that the upsampling by `step` blends
// and the weight of the second.
std::vector<UpsampledRows::Tap> upsampling_taps(std::size_t n_fine, std::size_t n_coarse,
                                                std::uint64_t step) {
  const float s = static_cast<float>(step);
  const float inv = 1.0f / s;
  const float off = (s + (-1.0f)) * 0.5f;
  std::vector<UpsampledRows::Tap> taps(n_fine);
  const float last = static_cast<float>(n_coarse - 1);
  for (std::size_t i = 0; i < n_fine; ++i) {
    const float f = std::clamp((static_cast<float>(i) - off) * inv, 0.0f, last);
    const float f0 = std::floor(f);
    const std::size_t i0 = static_cast<std::size_t>(f0);
    taps[i] = {i0, std::min(i0 + 1, n_coarse - 1), f - f0};
  }
  return taps;
}

// Coarse row i upsampled along its length into h.
void upsample_along(const PlaneView& coarse, std::size_t i, const std::vector<UpsampledRows::Tap>& xs,
                    float* h) {
  for (std::size_t x = 0; x < xs.size(); ++x) {
    const UpsampledRows::Tap tx = xs[x];
    h[x] = (1.0f - tx.t) * coarse.at(i, tx.i0) + tx.t * coarse.at(i, tx.i1);
  }
}

}  // namespace

UpsampledRows::UpsampledRows(const PlaneView& coarse, std::size_t rows, std::size_t fine_cols,
                             std::uint64_t step)
    : cols(fine_cols), along(coarse.rows * fine_cols) {  // every sample is written below
  ys = upsampling_taps(rows, coarse.rows, step);
  const std::vector<Tap> xs = upsampling_taps(fine_cols, coarse.cols, step);
  parallel_rows(coarse.rows, [&](std::size_t i) { upsample_along(coarse, i, xs, along.data() + i * cols); });
}

UpsamplingRows::UpsamplingRows(Plane coarse, std::size_t rows, std::size_t fine_cols, std::uint64_t step)
    : coarse_(std::move(coarse)),
      xs_(upsampling_taps(fine_cols, coarse_.cols, step)),
      ys_(upsampling_taps(rows, coarse_.rows, step)) {
  static std::atomic<std::uint64_t> planes{0};
  id_ = ++planes;
}

const float* UpsamplingRows::along(std::size_t i, const float* keep) const {
  // Room for the two rows of each of a frame's three channels and two more, so that a
  // thread that goes down the rows channel by channel finds each row it blends again.
  struct Kept {
    std::uint64_t plane = 0;
    std::size_t row = 0;
    std::vector<float> samples;
  };
  thread_local std::array<Kept, 8> kept;
  thread_local std::size_t next = 0;
  for (const Kept& k : kept)
    if (k.plane == id_ && k.row == i) return k.samples.data();
  if (kept[next].samples.data() == keep && keep != nullptr) next = (next + 1) % kept.size();
  Kept& k = kept[next];
  next = (next + 1) % kept.size();
  k.plane = id_;
  k.row = i;
  k.samples.resize(xs_.size());
  const PlaneView coarse{const_cast<float*>(coarse_.data.data()), coarse_.rows, coarse_.cols, coarse_.cols,
                         1};
  upsample_along(coarse, i, xs_, k.samples.data());
  return k.samples.data();
}

void UpsamplingRows::add_row(std::size_t y, const float* fine, float* dst) const {
  const std::size_t cols = xs_.size();
  const float* top = along(ys_[y].i0, nullptr);
  const float* bottom = along(ys_[y].i1, top);
  const float a = 1.0f - ys_[y].t, b = ys_[y].t;
  for (std::size_t x = 0; x < cols; ++x) dst[x] = fine[x] + (a * top[x] + b * bottom[x]);
}

void UpsampledRows::add_row(std::size_t y, const float* fine, float* dst) const {
  const float a_ = a(y), b_ = b(y);
  const float *t = top(y), *u = bottom(y);
  for (std::size_t x = 0; x < cols; ++x) dst[x] = fine[x] + (a_ * t[x] + b_ * u[x]);
}

void upsample_add_into(const PlaneView& coarse, const PlaneView& fine, const PlaneView& dst,
                       std::uint64_t step) {
  require_same_shape(dst, fine);
  if (coarse.rows == 0 || coarse.cols == 0) return;
  const UpsampledRows up(coarse, fine.rows, fine.cols, step);
  const std::size_t cols = fine.cols;
  parallel_rows(fine.rows, [&](std::size_t y) {
    const float a = up.a(y), b = up.b(y);
    const float *top = up.top(y), *bottom = up.bottom(y);
    if (dst.col_stride == 1 && fine.col_stride == 1) return up.add_row(y, fine.row(y), dst.row(y));
    for (std::size_t x = 0; x < cols; ++x) dst.at(y, x) = fine.at(y, x) + (a * top[x] + b * bottom[x]);
  });
}

void upsample_accumulate(const PlaneView& coarse, const PlaneView& fine, std::uint64_t step) {
  upsample_add_into(coarse, fine, fine, step);
}

void mix_rows(const PlaneView& dst, const PlaneView& src, float a) {
  const float keep = 1.0f - a;
  for_each_sample(dst, src, [=](float d, float s) { return a * s + keep * d; });
}

void accumulate_rows(const PlaneView& dst, const PlaneView& src, float a) {
  for_each_sample(dst, src, [=](float d, float s) { return a * s + d; });
}

void add_then_scale_rows(const PlaneView& dst, const PlaneView& src, float a, float b) {
  for_each_sample(dst, src, [=](float d, float s) { return b * (a * s + d); });
}

Plane::Plane(std::size_t r, std::size_t c) : rows(r), cols(c), data(r * c) {
  fill_rows(view(), 0.0f);
}

void fill_rows(const PlaneView& dst, float v) {
  parallel_rows(dst.rows, [&](std::size_t r) {
    float* d = dst.row(r);
    for (std::size_t c = 0; c < dst.cols; ++c) d[c * dst.col_stride] = v;
  });
}

void copy_rows(const PlaneView& dst, const PlaneView& src) {
  for_each_sample(dst, src, [](float, float s) { return s; });
}

}  // namespace tintaver::film_simulation
