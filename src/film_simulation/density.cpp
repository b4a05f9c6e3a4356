#include "film_simulation/density.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "film_simulation/lanes.hpp"
#include "util/float_cast.hpp"
#include "util/parallel.hpp"
#include "util/stop.hpp"

namespace tintaver::film_simulation {
namespace {

// The largest index whose abscissa is at or below q, by halving; `base` moves to the
// middle while not xs[mid] > q.
std::size_t search_base(const std::vector<float>& xs, float q) {
  std::size_t base = 0, size = xs.size();
  while (size > 1) {
    const std::size_t half = size / 2, mid = base + half;
    if (!(xs[mid] > q)) base = mid;
    size -= half;
  }
  return base;
}

#if defined(__x86_64__)
// The table and constants of the C library's log10f, which log10_lanes below follows.
struct LogTableEntry {
  double invc, logc;
};
constexpr LogTableEntry kLogTable[16] = {
    {0x1.661ec79f8f3bep+0, -0x1.57bf7808caadep-2}, {0x1.571ed4aaf883dp+0, -0x1.2bef0a7c06ddbp-2},
    {0x1.49539f0f010b0p+0, -0x1.01eae7f513a67p-2}, {0x1.3c995b0b80385p+0, -0x1.b31d8a68224e9p-3},
    {0x1.30d190c8864a5p+0, -0x1.6574f0ac07758p-3}, {0x1.25e227b0b8ea0p+0, -0x1.1aa2bc79c8100p-3},
    {0x1.1bb4a4a1a343fp+0, -0x1.a4e76ce8c0e5ep-4}, {0x1.12358f08ae5bap+0, -0x1.1973c5a611cccp-4},
    {0x1.0953f419900a7p+0, -0x1.252f438e10c1ep-5}, {0x1.0000000000000p+0, 0x0.0p+0},
    {0x1.e608cfd9a47acp-1, 0x1.aa5aa5df25984p-5},  {0x1.ca4b31f026aa0p-1, 0x1.c5e53aa362eb4p-4},
    {0x1.b2036576afce6p-1, 0x1.526e57720db08p-3},  {0x1.9c2d163a1aa2dp-1, 0x1.bc2860d224770p-3},
    {0x1.886e6037841edp-1, 0x1.1058bc8a07ee1p-2},  {0x1.767dcf5534862p-1, 0x1.4043057b6ee09p-2}};
constexpr double kLn2 = 0x1.62e42fefa39efp-1;
constexpr double kPoly[3] = {-0x1.00ea348b88334p-2, 0x1.5575b0be00b6ap-2, -0x1.ffffef20a4123p-2};
constexpr float kInvLn10 = 0x1.bcb7b2p-2f, kLog10TwoHi = 0x1.344100p-2f, kLog10TwoLo = 0x1.a84fb6p-21f;

// The table's two columns apart, for a lookup of sixteen entries in two registers.
struct LogColumns {
  alignas(64) double invc[16];
  alignas(64) double logc[16];
};
constexpr LogColumns kLogColumns = [] {
  LogColumns c{};
  for (std::size_t i = 0; i < 16; ++i) {
    c.invc[i] = kLogTable[i].invc;
    c.logc[i] = kLogTable[i].logc;
  }
  return c;
}();

// The lane types pass only between functions that the callers below inline into one
// another with the instruction set they need, never through a call.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

// The lanes log10 of floats is taken on, for log10_lanes: floats `F` with their bits as
// integers `I`, and the doubles `D` the natural log of their mantissas is made in, one
// for each float. Four floats with each lane's entry read whole, its two columns in one
// load of sixteen bytes, and the four entries sorted into the columns by shuffles (two
// gathers of four doubles take several times as long):
struct FourLogLanes {
  using F = __m128;
  using I = __m128i;
  using D = __m256d;
  static constexpr std::size_t kWidth = 4;

  struct Table {
    [[gnu::target("avx2,fma")]] void read(I index, D& invc, D& logc) const {
      alignas(16) std::int32_t at[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(at), index);
      const auto entry = [](std::int32_t i) { return _mm_loadu_pd(&kLogTable[i].invc); };
      const D even = _mm256_insertf128_pd(_mm256_castpd128_pd256(entry(at[0])), entry(at[2]), 1);
      const D odd = _mm256_insertf128_pd(_mm256_castpd128_pd256(entry(at[1])), entry(at[3]), 1);
      invc = _mm256_unpacklo_pd(even, odd);
      logc = _mm256_unpackhi_pd(even, odd);
    }
  };

  [[gnu::target("avx2,fma")]] static F load(const float* p) { return _mm_loadu_ps(p); }
  [[gnu::target("avx2,fma")]] static void store(float* p, F v) { _mm_storeu_ps(p, v); }
  [[gnu::target("avx2,fma")]] static F set(float v) { return _mm_set1_ps(v); }
  [[gnu::target("avx2,fma")]] static I set_int(std::int32_t v) { return _mm_set1_epi32(v); }
  [[gnu::target("avx2,fma")]] static F greater(F a, F b) { return _mm_cmp_ps(a, b, _CMP_GT_OQ); }
  [[gnu::target("avx2,fma")]] static F equal(F a, F b) { return _mm_cmp_ps(a, b, _CMP_EQ_OQ); }
  [[gnu::target("avx2,fma")]] static I less_int(I a, I b) { return _mm_cmplt_epi32(a, b); }
  [[gnu::target("avx2,fma")]] static I equal_int(I a, I b) { return _mm_cmpeq_epi32(a, b); }
  [[gnu::target("avx2,fma")]] static F blend(F a, F b, F mask) { return _mm_blendv_ps(a, b, mask); }
  [[gnu::target("avx2,fma")]] static F add(F a, F b) { return _mm_add_ps(a, b); }
  [[gnu::target("avx2,fma")]] static F mul(F a, F b) { return _mm_mul_ps(a, b); }
  [[gnu::target("avx2,fma")]] static F and_not(F a, F b) { return _mm_andnot_ps(a, b); }
  [[gnu::target("avx2,fma")]] static I add_int(I a, I b) { return _mm_add_epi32(a, b); }
  [[gnu::target("avx2,fma")]] static I sub_int(I a, I b) { return _mm_sub_epi32(a, b); }
  [[gnu::target("avx2,fma")]] static I and_int(I a, I b) { return _mm_and_si128(a, b); }
  [[gnu::target("avx2,fma")]] static I or_int(I a, I b) { return _mm_or_si128(a, b); }
  [[gnu::target("avx2,fma")]] static I shift_left(I a, int n) { return _mm_slli_epi32(a, n); }
  [[gnu::target("avx2,fma")]] static I shift_right(I a, int n) { return _mm_srli_epi32(a, n); }
  [[gnu::target("avx2,fma")]] static I shift_right_signed(I a, int n) { return _mm_srai_epi32(a, n); }
  [[gnu::target("avx2,fma")]] static F bits_as_floats(I a) { return _mm_castsi128_ps(a); }
  [[gnu::target("avx2,fma")]] static I floats_as_bits(F a) { return _mm_castps_si128(a); }
  [[gnu::target("avx2,fma")]] static F to_floats(I a) { return _mm_cvtepi32_ps(a); }
  [[gnu::target("avx2,fma")]] static D widen(F a) { return _mm256_cvtps_pd(a); }
  [[gnu::target("avx2,fma")]] static D widen_int(I a) { return _mm256_cvtepi32_pd(a); }
  [[gnu::target("avx2,fma")]] static F narrow(D a) { return _mm256_cvtpd_ps(a); }
  [[gnu::target("avx2,fma")]] static D set_double(double v) { return _mm256_set1_pd(v); }
  [[gnu::target("avx2,fma")]] static D fmadd(D a, D b, D c) { return _mm256_fmadd_pd(a, b, c); }
  [[gnu::target("avx2,fma")]] static D add_double(D a, D b) { return _mm256_add_pd(a, b); }
  [[gnu::target("avx2,fma")]] static D mul_double(D a, D b) { return _mm256_mul_pd(a, b); }
};

// Eight floats on 512-bit lanes of doubles, the table read by a permutation across two
// registers instead of a gather.
struct EightLogLanes {
  using F = __m256;
  using I = __m256i;
  using D = __m512d;
  static constexpr std::size_t kWidth = 8;

  struct Table {
    __m512d invc_lo, invc_hi, logc_lo, logc_hi;

    [[gnu::target("avx512f,avx2,fma")]] Table()
        : invc_lo(_mm512_load_pd(kLogColumns.invc)),
          invc_hi(_mm512_load_pd(kLogColumns.invc + 8)),
          logc_lo(_mm512_load_pd(kLogColumns.logc)),
          logc_hi(_mm512_load_pd(kLogColumns.logc + 8)) {}
    [[gnu::target("avx512f,avx2,fma")]] void read(I index, D& invc, D& logc) const {
      const __m512i wide = _mm512_maskz_cvtepu32_epi64(0xff, index);
      invc = _mm512_permutex2var_pd(invc_lo, wide, invc_hi);
      logc = _mm512_permutex2var_pd(logc_lo, wide, logc_hi);
    }
  };

  [[gnu::target("avx512f,avx2,fma")]] static F load(const float* p) { return _mm256_loadu_ps(p); }
  [[gnu::target("avx512f,avx2,fma")]] static void store(float* p, F v) { _mm256_storeu_ps(p, v); }
  [[gnu::target("avx512f,avx2,fma")]] static F set(float v) { return _mm256_set1_ps(v); }
  [[gnu::target("avx512f,avx2,fma")]] static I set_int(std::int32_t v) { return _mm256_set1_epi32(v); }
  [[gnu::target("avx512f,avx2,fma")]] static F greater(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_GT_OQ); }
  [[gnu::target("avx512f,avx2,fma")]] static F equal(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_EQ_OQ); }
  [[gnu::target("avx512f,avx2,fma")]] static I less_int(I a, I b) { return _mm256_cmpgt_epi32(b, a); }
  [[gnu::target("avx512f,avx2,fma")]] static I equal_int(I a, I b) { return _mm256_cmpeq_epi32(a, b); }
  [[gnu::target("avx512f,avx2,fma")]] static F blend(F a, F b, F mask) {
    return _mm256_blendv_ps(a, b, mask);
  }
  [[gnu::target("avx512f,avx2,fma")]] static F add(F a, F b) { return _mm256_add_ps(a, b); }
  [[gnu::target("avx512f,avx2,fma")]] static F mul(F a, F b) { return _mm256_mul_ps(a, b); }
  [[gnu::target("avx512f,avx2,fma")]] static F and_not(F a, F b) { return _mm256_andnot_ps(a, b); }
  [[gnu::target("avx512f,avx2,fma")]] static I add_int(I a, I b) { return _mm256_add_epi32(a, b); }
  [[gnu::target("avx512f,avx2,fma")]] static I sub_int(I a, I b) { return _mm256_sub_epi32(a, b); }
  [[gnu::target("avx512f,avx2,fma")]] static I and_int(I a, I b) { return _mm256_and_si256(a, b); }
  [[gnu::target("avx512f,avx2,fma")]] static I or_int(I a, I b) { return _mm256_or_si256(a, b); }
  [[gnu::target("avx512f,avx2,fma")]] static I shift_left(I a, int n) { return _mm256_slli_epi32(a, n); }
  [[gnu::target("avx512f,avx2,fma")]] static I shift_right(I a, int n) { return _mm256_srli_epi32(a, n); }
  [[gnu::target("avx512f,avx2,fma")]] static I shift_right_signed(I a, int n) {
    return _mm256_srai_epi32(a, n);
  }
  [[gnu::target("avx512f,avx2,fma")]] static F bits_as_floats(I a) { return _mm256_castsi256_ps(a); }
  [[gnu::target("avx512f,avx2,fma")]] static I floats_as_bits(F a) { return _mm256_castps_si256(a); }
  [[gnu::target("avx512f,avx2,fma")]] static F to_floats(I a) { return _mm256_cvtepi32_ps(a); }
  [[gnu::target("avx512f,avx2,fma")]] static D widen(F a) { return _mm512_maskz_cvtps_pd(0xff, a); }
  [[gnu::target("avx512f,avx2,fma")]] static D widen_int(I a) { return _mm512_maskz_cvtepi32_pd(0xff, a); }
  [[gnu::target("avx512f,avx2,fma")]] static F narrow(D a) { return _mm512_maskz_cvtpd_ps(0xff, a); }
  [[gnu::target("avx512f,avx2,fma")]] static D set_double(double v) { return _mm512_set1_pd(v); }
  [[gnu::target("avx512f,avx2,fma")]] static D fmadd(D a, D b, D c) { return _mm512_fmadd_pd(a, b, c); }
  [[gnu::target("avx512f,avx2,fma")]] static D add_double(D a, D b) { return _mm512_add_pd(a, b); }
  [[gnu::target("avx512f,avx2,fma")]] static D mul_double(D a, D b) { return _mm512_mul_pd(a, b); }
};

// log10 of L::kWidth floats at a time from `in` into `out` while a whole group is
// left; the samples it has made. Each lane follows the C library's log10f on a
// processor with fused multiply-adds, step for step, so that it is the float
// std::log10 gives: the argument split in float into 2^y x m with m in [0.5, 2), the
// natural log of m from a 16-entry table (1/c, log c) and a cubic in r = m/c - 1 in
// double, and (ln m / ln 10 + y lo) + y hi with log10 2 = hi + lo. A sample not above
// 0 (or NaN) gives -inf, as log10_exposure.
template <typename L>
std::size_t log10_lanes(const float* in, float* out, std::size_t n) {
  using F = typename L::F;
  using I = typename L::I;
  using D = typename L::D;
  const typename L::Table table;
  std::size_t i = 0;
  for (; i + L::kWidth <= n; i += L::kWidth) {
    F x = L::load(in + i);
    const F positive = L::greater(x, L::set(0.0f));
    const F infinite = L::equal(x, L::set(std::numeric_limits<float>::infinity()));
    // A subnormal is scaled by 2^25 first, its exponent counted 25 lower.
    const I subnormal = L::less_int(L::floats_as_bits(x), L::set_int(0x00800000));
    x = L::blend(x, L::mul(x, L::set(0x1p25f)), L::bits_as_floats(subnormal));
    const I hx = L::floats_as_bits(x);
    I k = L::add_int(L::and_int(subnormal, L::set_int(-25)),
                     L::sub_int(L::shift_right_signed(hx, 23), L::set_int(127)));
    const I below_one = L::shift_right(k, 31);
    const I m = L::or_int(L::and_int(hx, L::set_int(0x007fffff)),
                          L::shift_left(L::sub_int(L::set_int(0x7f), below_one), 23));
    k = L::add_int(k, below_one);
    const F y = L::to_floats(k);
    // ln m, rounded to float.
    const I tmp = L::sub_int(m, L::set_int(0x3f330000));
    const I index = L::and_int(L::shift_right(tmp, 19), L::set_int(15));
    const I km = L::shift_right_signed(tmp, 23);
    const I iz = L::sub_int(m, L::and_int(tmp, L::set_int(static_cast<std::int32_t>(0xff800000u))));
    D invc, logc;
    table.read(index, invc, logc);
    const D z = L::widen(L::bits_as_floats(iz));
    const D r = L::fmadd(z, invc, L::set_double(-1.0));
    const D y0 = L::fmadd(L::widen_int(km), L::set_double(kLn2), logc);
    const D r2 = L::mul_double(r, r);
    D poly = L::fmadd(r, L::set_double(kPoly[1]), L::set_double(kPoly[2]));
    poly = L::fmadd(r2, L::set_double(kPoly[0]), poly);
    const F ln_all = L::narrow(L::fmadd(r2, poly, L::add_double(r, y0)));
    // ln 1 is +0 exactly.
    const F ln = L::and_not(L::bits_as_floats(L::equal_int(m, L::set_int(0x3f800000))), ln_all);
    const F zsum = L::add(L::mul(ln, L::set(kInvLn10)), L::mul(y, L::set(kLog10TwoLo)));
    F v = L::add(zsum, L::mul(y, L::set(kLog10TwoHi)));
    v = L::blend(v, x, infinite);
    v = L::blend(L::set(-std::numeric_limits<float>::infinity()), v, positive);
    L::store(out + i, v);
  }
  return i;
}

#pragma GCC diagnostic pop

[[gnu::target("avx2,fma"), gnu::flatten]] void log10_exposures_fused(const float* in, float* out,
                                                                     std::size_t n) {
  const std::size_t i = log10_lanes<FourLogLanes>(in, out, n);
  for (std::size_t j = i; j < n; ++j) out[j] = log10_exposure(in[j]);
}

// log10_exposures_fused eight lanes at a time on 512-bit lanes of doubles.
[[gnu::target("avx512f,avx2,fma"), gnu::flatten]] void log10_exposures_wide(const float* in, float* out,
                                                                            std::size_t n) {
  const std::size_t i = log10_lanes<EightLogLanes>(in, out, n);
  log10_exposures_fused(in + i, out + i, n - i);
}

using LogLanes = void (*)(const float*, float*, std::size_t);

// Whether `lanes` gives the library's floats here: a C library whose log10f agrees on
// samples from every octave and every table interval (another library's log10f is
// rounded its own way, and then std::log10 is used).
bool agrees_with_library(LogLanes lanes) {
  std::vector<float> probe;
  for (std::uint32_t bits = 1; bits < 0x7f800000u; bits += 0x0001fffdu)
    probe.push_back(std::bit_cast<float>(bits));
  for (float v : {0.0f, -0.0f, -1.0f, 1.0f, 10.0f, 0.1f, std::numeric_limits<float>::infinity(),
                  std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::max(),
                  std::numeric_limits<float>::quiet_NaN()})
    probe.push_back(v);
  std::vector<float> got(probe.size());
  lanes(probe.data(), got.data(), probe.size());
  for (std::size_t i = 0; i < probe.size(); ++i)
    if (std::bit_cast<std::uint32_t>(got[i]) != std::bit_cast<std::uint32_t>(log10_exposure(probe[i])))
      return false;
  return true;
}

// The widest lanes the processor has that give the library's floats, or none.
LogLanes best_log_lanes() {
  if (!kWideLanesInlined || !__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma")) return nullptr;
  if (__builtin_cpu_supports("avx512f") && agrees_with_library(log10_exposures_wide))
    return log10_exposures_wide;
  if (agrees_with_library(log10_exposures_fused)) return log10_exposures_fused;
  return nullptr;
}
#endif

// A standard normal CDF in double precision, 0.5 erfc(-z / sqrt 2).
double phi(double z) {
  return 0.5 * std::erfc(-z / std::sqrt(2.0));
}

}  // namespace

void log10_exposures(const float* in, float* out, std::size_t n) {
#if defined(__x86_64__)
  static const LogLanes lanes = best_log_lanes();
  if (lanes) return lanes(in, out, n);
#endif
  for (std::size_t i = 0; i < n; ++i) out[i] = log10_exposure(in[i]);
}

float interp_curve(std::span<const float> xs, std::span<const float> ys, float x) {
  if (xs.size() != ys.size())
    stop("a curve's abscissa and ordinate have one length ({} vs {})", xs.size(), ys.size());
  const std::size_t n = xs.size();
  if (n == 0) return 0.0f;
  if (n == 1) return ys[0];
  if (x <= xs[0]) return ys[0];
  if (x >= xs[n - 1]) return ys[n - 1];
  if (std::isnan(x)) {
    std::fputs("WARNING: NaN value in interpolation query, returning 0.0\n", stderr);
    return 0.0f;
  }
  std::size_t base = 0, size = n;
  while (size > 1) {
    const std::size_t half = size / 2, mid = base + half;
    if (xs[mid] <= x) base = mid;
    size -= half;
  }
  if (!(xs[base] < x) && !(xs[base] > x)) return ys[base];
  const std::size_t i = xs[base] < x ? base + 1 : base;
  if (i == 0) return ys[0];
  if (i >= n) return ys[n - 1];
  const float x0 = xs[i - 1], x1 = xs[i], y0 = ys[i - 1], y1 = ys[i];
  return y0 + ((x - x0) / (x1 - x0)) * (y1 - y0);
}

Sampled Sampled::build(StridedFloats xs, StridedFloats ys) {
  Sampled s;
  const std::size_t count = std::min(xs.size, ys.size);
  for (std::size_t k = 0; k < count; ++k) {
    if (std::isnan(ys[k])) continue;
    s.xs_.push_back(xs[k]);
    s.ys_.push_back(ys[k]);
  }
  const std::size_t n = s.xs_.size();
  for (std::size_t k = 0; k + 1 < n; ++k)
    s.segments_.push_back({s.xs_[k], s.xs_[k + 1], s.ys_[k], s.ys_[k + 1] - s.ys_[k]});
  // A curve too long for its intervals to be counted exactly in a float is searched.
  if (n >= 2 && n <= (std::size_t{1} << 24)) {
    const float step = s.xs_[1] - s.xs_[0];
    if (step > 0.0f) {
      bool even = true;
      for (std::size_t k = 1; k < n && even; ++k) {
        even = std::fabs((s.xs_[k] - s.xs_[k - 1]) - step) <= step * 1e-4f;
      }
      if (even) {
        s.arm_ = Arm::Uniform;
        s.first_ = s.xs_[0];
        s.inv_step_ = 1.0f / step;
        s.last_interval_ = static_cast<float>(n - 2);
      }
    }
  }
  return s;
}

std::size_t Sampled::uneven_interval(float q) const {
  const std::size_t n = xs_.size();
  const std::size_t base = search_base(xs_, q);
  const std::size_t above = xs_[base] <= q ? base + 1 : base;
  return above == 0 ? 0 : std::min(above - 1, n - 2);
}

std::array<Sampled, 3> sampled_curves(const film_data::Array2& density_curves,
                                      std::span<const float> log_exposure) {
  if (density_curves.cols != 3) stop("Density curves must have 3 CMY channels (got {})", density_curves.cols);
  if (log_exposure.size() != density_curves.rows) {
    stop("Log exposure and density curves must have same length ({} vs {})", log_exposure.size(),
         density_curves.rows);
  }
  const StridedFloats xs = StridedFloats::of(log_exposure);
  return {Sampled::build(xs, StridedFloats::column(density_curves, 0)),
          Sampled::build(xs, StridedFloats::column(density_curves, 1)),
          Sampled::build(xs, StridedFloats::column(density_curves, 2))};
}

#if defined(__x86_64__)
bool sixteen_lanes() {
  static const bool wide = kWideLanesInlined && __builtin_cpu_supports("avx512f");
  return wide;
}

namespace {

// develop_lanes on eight pixels, up to the first group the curves do not allow.
[[gnu::target("avx2"), gnu::flatten]] std::size_t develop_eights(const float* e, float* d, std::size_t p,
                                                                 std::size_t n,
                                                                 const std::array<Sampled, 3>& curves) {
  return develop_lanes<EightPixels>(e, d, p, n, curves, true);
}

// develop_lanes on sixteen pixels, up to the first group the curves do not allow.
[[gnu::target("avx512f"), gnu::flatten]] std::size_t develop_sixteens(const float* e, float* d, std::size_t p,
                                                                      std::size_t n,
                                                                      const std::array<Sampled, 3>& curves) {
  return develop_lanes<SixteenPixels>(e, d, p, n, curves, true);
}

}  // namespace
#endif

namespace {

// The densities of `input` into `out`, which may be `input` itself: every group of
// pixels, and every single sample, is read before its densities are written.
void develop_into(const ImageFrame& input, ImageFrame& out, const std::array<Sampled, 3>& curves,
                  bool linear) {
  parallel_rows(input.height(), [&](std::size_t r) {
    const std::span<const float> in = input.row(r);
    const std::span<float> dst = out.row(r);
    constexpr std::size_t kChunk = 256;
    alignas(16) float logs[3 * kChunk];
    for (std::size_t p0 = 0; p0 < in.size() / 3; p0 += kChunk) {
      const std::size_t n = std::min(kChunk, in.size() / 3 - p0);
      const float* e = in.data() + 3 * p0;
      if (linear) {
        log10_exposures(e, logs, 3 * n);
        e = logs;
      }
      float* d = dst.data() + 3 * p0;
      std::size_t p = 0;
      // Sixteen, eight or four pixels at a time where the curves allow, each lane as the
      // single read; four pixels a lane of which lies off its first guess are read one at
      // a time.
#if defined(__x86_64__)
      if (sixteen_lanes()) {
        while (p + 4 <= n) {
          p = develop_sixteens(e, d, p, n, curves);
          if (p + 4 <= n) p = develop_lanes<FourPixels>(e, d, p, p + 4, curves, false);
        }
      } else if (eight_lanes()) {
        while (p + 4 <= n) {
          p = develop_eights(e, d, p, n, curves);
          if (p + 4 <= n) p = develop_lanes<FourPixels>(e, d, p, p + 4, curves, false);
        }
      }
#endif
#if defined(__SSE2__)
      p = develop_lanes<FourPixels>(e, d, p, n, curves, false);
#endif
      for (std::size_t i = 3 * p; i < 3 * n; ++i) d[i] = floor_density(curves[i % 3].at(e[i]));
    }
  });
}

}  // namespace

ImageFrame apply_density_curves(const ImageFrame& input, const film_data::Array2& density_curves,
                                std::span<const float> log_exposure, ExposureScale scale) {
  if (input.channels() != 3) stop("Input must have 3 RGB channels (got {})", input.channels());
  const std::array<Sampled, 3> curves = sampled_curves(density_curves, log_exposure);
  ImageFrame out(input.height(), input.width(), 3, ImageFrame::Unfilled{});
  develop_into(input, out, curves, scale == ExposureScale::Linear);
  return out;
}

void apply_density_curves_in_place(ImageFrame& frame, const film_data::Array2& density_curves,
                                   std::span<const float> log_exposure, ExposureScale scale) {
  if (frame.channels() != 3) stop("Input must have 3 RGB channels (got {})", frame.channels());
  develop_into(frame, frame, sampled_curves(density_curves, log_exposure), scale == ExposureScale::Linear);
}

float eval_density_model(const film_data::DensityCurvesModel& model, std::size_t c, bool positive, float x) {
  const std::size_t layers = model.centers.cols;
  if (layers == 0) return -0.0f;
  if (c >= model.centers.rows || c >= model.amplitudes.rows || c >= model.sigmas.rows ||
      model.amplitudes.cols < layers || model.sigmas.cols < layers) {
    stop("the density model has channel {} and {} layers in all three matrices", c, layers);
  }
  float sum = -0.0f;
  for (std::size_t k = 0; k < layers; ++k) {
    float z = (x - model.centers(c, k)) / model.sigmas(c, k);
    if (positive) z = -z;
    sum += model.amplitudes(c, k) * static_cast<float>(phi(static_cast<double>(z)));
  }
  return sum;
}

}  // namespace tintaver::film_simulation
