/*
 * Draws a random count of developed particles for each pixel of a sub-layer and turns it into a
 * grained density. sample_grain_counts derives the mean count from the clean density, seeds a
 * 32-bit state from the stream and the picture position, and passes both to draw_count, which
 * picks a sampler by the size of the mean. Samplers advance the state by reference, so the order
 * of draws fixes a pixel's result, while no state passes between pixels.
 */
#include "film_simulation/stages/grain/grain_counts.hpp"

#include <array>
#include <bit>
#include <cmath>
#include <limits>

#include "util/parallel.hpp"

namespace tintaver::film_simulation {
namespace {

constexpr std::uint32_t kGolden = 0x9e3779b9u;
constexpr float kHighFraction = 0.99999899f;  // the f32 nearest 0.999999
constexpr float kLowFraction = 1e-6f;
constexpr double kMultiplicationLimit = 10.0;

// Means above this value are drawn as a rounded normal. No finite mean exceeds infinity, so that
// setting stays with the two other samplers.
double count_threshold(GrainStatistics s) {
  switch (s) {
    case GrainStatistics::Exact:
      return 500.0;
    case GrainStatistics::Fast:
      return 30.0;
    case GrainStatistics::Gaussian:
      return std::numeric_limits<double>::infinity();
  }
  return 500.0;
}

// Marsaglia and Tsang's 256-layer ziggurat for the standard normal.
constexpr double kZigR = 3.6541528853610088;
constexpr double kZigV = 0.00492867323399;

struct Ziggurat {
  std::array<double, 257> X, F;
};

const Ziggurat& ziggurat() {
  static const Ziggurat z = [] {
    auto f = [](double x) { return std::exp(-x * x / 2.0); };
    auto finv = [](double y) { return std::sqrt(-2.0 * std::log(y)); };
    Ziggurat t;
    // Not a point on the curve but the width of a rectangle of height f(kZigR) and area kZigV,
    // about 3.91 against 3.65; the surplus stands for the tail.
    t.X[0] = kZigV / f(kZigR);
    t.X[1] = kZigR;
    for (std::size_t i = 2; i < 256; ++i) t.X[i] = finv(kZigV / t.X[i - 1] + f(t.X[i - 1]));
    t.X[256] = 0.0;
    for (std::size_t i = 0; i < 257; ++i) t.F[i] = f(t.X[i]);
    return t;
  }();
  return z;
}

double open01(std::uint64_t w) {
  return std::bit_cast<double>((w >> 12) | 0x3ff0000000000000ull) - (1.0 - 0x1.0p-53);
}

// lgamma_r returns the sign through its argument, where plain lgamma may write a global that
// parallel rows would share.
double ln_gamma(double x) {
  int sign = 0;
  return lgamma_r(x, &sign);
}

// Hörmann's transformed rejection with squeeze, for means of 10 and more.
double ptrs(double m, std::uint32_t& state) {
  const double loglam = std::log(m);
  const double b = std::sqrt(m) * 2.53 + 0.931;
  const double a = b * 0.02483 - 0.059;
  const double invalpha = 1.1328 / (b - 3.4) + 1.1239;
  const double vr = -3.6224 / (b - 2.0) + 0.9277;
  for (;;) {
    const double U = uniform53(state) - 0.5;
    const double V = uniform53(state);
    const double us = 0.5 - std::fabs(U);
    const double k = std::floor(U * (2.0 * a / us + b) + m + 0.43);
    if (us >= 0.07 && V <= vr) return k;
    // A U of -0.5 makes us 0 and k minus infinity; the test for k below 0 drops it before ln_gamma
    // is reached.
    if (k < 0.0 || (us < 0.013 && V > us)) continue;
    if (std::log(invalpha * V / (a / (us * us) + b)) <= loglam * k - m - ln_gamma(k + 1.0)) return k;
  }
}

}  // namespace

std::uint32_t mix32(std::uint32_t v) {
  v ^= v >> 16;
  v *= 0x7feb352du;
  v ^= v >> 15;
  v *= 0x846ca68bu;
  v ^= v >> 16;
  return v;
}

std::uint32_t seed_at(std::uint32_t stream, std::uint32_t x, std::uint32_t y) {
  // mix32 maps 0 to 0, so the constant keeps stream 0 from starting at a zero state.
  std::uint32_t s = mix32(stream ^ kGolden);
  s = mix32(s ^ (x * 0x85ebca6bu));
  return mix32(s ^ (y * 0xc2b2ae35u));
}

std::uint32_t next_u32(std::uint32_t& state) {
  state += kGolden;
  return mix32(state);
}

std::uint64_t next_u64(std::uint32_t& state) {
  const std::uint64_t hi = next_u32(state);
  const std::uint64_t lo = next_u32(state);
  return (hi << 32) | lo;
}

double uniform53(std::uint32_t& state) {
  return static_cast<double>(next_u64(state) >> 11) * 0x1.0p-53;
}

float next_uniform(std::uint32_t& state) {
  const std::uint32_t j = next_u32(state) >> 8;
  // The half-step offset makes 2^-25 the smallest value, so the logarithm in normal_at stays
  // finite.
  return static_cast<float>(j) * 0x1.0p-24f + 0x1.0p-25f;
}

float normal_at(std::uint32_t stream, std::uint32_t x, std::uint32_t y) {
  std::uint32_t state = seed_at(stream, x, y);
  const float u1 = next_uniform(state);
  const float u2 = next_uniform(state);
  return std::sqrt(-2.0f * std::log(u1)) * std::cos(6.2831855f * u2);
}

double ziggurat_normal(std::uint32_t& state) {
  const Ziggurat& z = ziggurat();
  for (;;) {
    const std::uint64_t w = next_u64(state);
    const std::size_t i = w & 0xff;
    const double u = std::bit_cast<double>((w >> 12) | 0x4000000000000000ull) - 3.0;
    const double x = u * z.X[i];
    if (std::fabs(x) < z.X[i + 1]) return x;
    // Past kZigR layer 0 is the tail, drawn by rejection; t is negative, so both signs land beyond
    // kZigR.
    if (i == 0) {
      double t, q;
      do {
        t = std::log(open01(next_u64(state))) / kZigR;
        q = std::log(open01(next_u64(state)));
      } while (-2.0 * q < t * t);
      return u < 0.0 ? t - kZigR : kZigR - t;
    }
    const double v = uniform53(state);
    if (z.F[i + 1] + v * (z.F[i] - z.F[i + 1]) < std::exp(-x * x / 2.0)) return x;
  }
}

CountMethod count_method(double mean, GrainStatistics statistics) {
  if (mean > count_threshold(statistics)) return CountMethod::NormalApproximation;
  if (mean < kMultiplicationLimit) return CountMethod::Multiplication;
  return CountMethod::TransformedRejection;
}

double draw_count(double m, GrainStatistics statistics, std::uint32_t& state) {
  switch (count_method(m, statistics)) {
    case CountMethod::NormalApproximation: {
      const double x = std::round(m + std::sqrt(m) * ziggurat_normal(state));
      return std::isnan(x) ? 0.0 : std::fmax(x, 0.0);
    }
    case CountMethod::Multiplication: {
      // Uniforms are multiplied until the product falls to e^-m. For m = 1 the limit is 0.368:
      // draws of 0.8, 0.6 and 0.5 give 0.8, 0.48 and 0.24, so the count is 2.
      const double e = std::exp(-m);
      double p = uniform53(state);
      double k = 0.0;
      while (p > e) {
        p = p * uniform53(state);
        k = k + 1.0;
      }
      return k;
    }
    case CountMethod::TransformedRejection:
      return ptrs(m, state);
  }
  return 0.0;
}

void sample_grain_counts(const SubLayerDraw& r, const PlaneView& density, const PlaneView& out,
                         std::uint32_t x0, std::uint32_t y0) {
  const float per_particle = r.ceiling / r.particles;
  parallel_rows(density.rows, [&](std::size_t y) {
    for (std::size_t x = 0; x < density.cols; ++x) {
      const float d = density.at(y, x);
      float h = (d + r.floor) / r.ceiling;
      if (h < kLowFraction) h = kLowFraction;
      if (h > kHighFraction) h = kHighFraction;
      const float l = 1.0f - (r.uniformity * h) * kHighFraction;
      // Dividing by l offsets the factor l in the output, so the mean density stays h * ceiling.
      // With ceiling 2, 100 particles, uniformity 0.5 and h 0.5, l is about 0.75 and m about 66.7;
      // 0.75 * 0.02 * 66.7 gives back 1.
      const double m = static_cast<double>(h) * static_cast<double>(r.particles / l);
      // A mean that is not a number (a NaN density) or infinite (a degenerate record)
      // would never leave the rejection loop: such a pixel keeps its clean density.
      if (!std::isfinite(m)) {
        out.at(y, x) = d + r.floor;
        continue;
      }
      double count = 0.0;
      if (m > 0.0) {
        std::uint32_t state =
            seed_at(r.stream, x0 + static_cast<std::uint32_t>(x), y0 + static_cast<std::uint32_t>(y));
        count = draw_count(m, r.statistics, state);
      }
      out.at(y, x) = count == 0.0 ? 0.0f : l * (per_particle * static_cast<float>(count));
    }
  });
}

}  // namespace tintaver::film_simulation
