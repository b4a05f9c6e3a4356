#include "film_simulation/lut.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "util/stopwatch.hpp"
#include "util/log.hpp"
#include "util/float_cast.hpp"
#include "util/parallel.hpp"

namespace tintaver::film_simulation {
namespace {

constexpr std::string_view kTarget = "tintaver::film_simulation::lut";

// SMPTE ST 2084 constants.
constexpr float kM1 = 2610.0f / 16384.0f;
constexpr float kM2 = 2523.0f / 32.0f;
constexpr float kC1 = 3424.0f / 4096.0f;
constexpr float kC2 = 2413.0f / 128.0f;
constexpr float kC3 = 2392.0f / 128.0f;
constexpr float kInvM1 = 6.277395f;
constexpr float kInvM2 = 0.012683313f;



Rgb scale(const Rgb& c, float w) { return {c[0] * w, c[1] * w, c[2] * w}; }
Rgb add(const Rgb& a, const Rgb& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }

void log_samples(std::string_view prefix, const Lut3D& lut) {
  const std::size_t n = lut.resolution();
  const std::size_t m = n / 2;
  const std::size_t diagonal = n * n + n + 1;
  const Rgb& black = lut.table()[0];
  const Rgb& mid = lut.table()[m * diagonal];
  const Rgb& white = lut.table()[(n - 1) * diagonal];
  log::debug(kTarget,
             "{} Sample values: black=[{:.4}, {:.4}, {:.4}], mid=[{:.4}, {:.4}, {:.4}], white=[{:.4}, {:.4}, {:.4}]",
             prefix, black[0], black[1], black[2], mid[0], mid[1], mid[2], white[0], white[1], white[2]);
}

// The output triple of grid point (i, j, k), pixel i n^2 + j n + k of the converted image.
void extract_table(const ImageFrame& converted, Lut3D& lut) {
  const std::size_t n = lut.resolution();
  auto& table = lut.table();
  const std::size_t channels = converted.channels();
  parallel_chunks(n * n * n, 4096, [&](std::size_t begin, std::size_t end) {
    for (std::size_t e = begin; e < end; ++e) {
      const std::size_t i = e % n, j = (e / n) % n, k = e / (n * n);
      const float* px = converted.data() + (i * n * n + j * n + k) * channels;
      table[e] = {px[0], px[1], px[2]};
    }
  });
}

// The steps all bakes share: grid, one batch through the conversion, extraction.
Result<Lut3D> bake(std::string_view prefix, std::size_t n, float max, bool linear,
                   const std::function<Result<ImageFrame>(const ImageFrame&)>& convert, bool detailed_timing) {
  const Stopwatch start;
  if (n < 2) return error("a table needs at least 2 grid points per axis, not {}", n);
  const std::vector<float> axis = bake_axis(n, max, linear);
  Lut3D lut(n, {0.0f, 0.0f, 0.0f}, {max, max, max});
  if (linear) lut.set_uniform_grid(true);
  const auto side = saturating_cast<std::size_t>(std::ceil(std::sqrt(static_cast<float>(n * n * n))));
  log::debug(kTarget, "{} Creating reference{} image: {}×{} ({} pixels)...", prefix,
             detailed_timing ? "" : " density", side, side, side * side);
  const ImageFrame reference = bake_reference_image(axis);
  const double grid_ms = start.ms();
  log::debug(kTarget, "{} Processing all grid points in one batch ({})...", prefix,
             prefix == "[Stage2 LUT]" ? "spectral upsampling"
                                       : (prefix == "[Stage5 LUT]" ? "enlarger projection" : "scanner conversion"));
  const Stopwatch batch_start;
  auto converted = convert(reference);
  if (!converted) return converted.error();
  const double batch_ms = batch_start.ms();
  log::debug(kTarget, "{} Extracting LUT values from batch result...", prefix);
  const Stopwatch extract_start;
  extract_table(*converted, lut);
  const double extract_ms = extract_start.ms();
  if (detailed_timing) {
    log::debug(kTarget, "{} Generated in {:.1} ms ({} points): grid {:.1}, batch {:.1}, extract {:.1}", prefix,
               start.ms(), n * n * n, grid_ms, batch_ms, extract_ms);
  } else {
    log::debug(kTarget, "{} Generated in {:.1} ms ({} points)", prefix, start.ms(), n * n * n);
  }
  log_samples(prefix, lut);
  return lut;
}

}  // namespace

// The outer power of 78.8 magnifies every rounding of its base, so both curves are
// evaluated in double precision (with the same single-precision constants) and
// rounded once; the grid then lands on its own indices to within 1e-4.
float pq_encode(float y) {
  const double p = std::pow(static_cast<double>(y), static_cast<double>(kM1));
  return static_cast<float>(std::pow((kC1 + kC2 * p) / (1.0 + kC3 * p), static_cast<double>(kM2)));
}

float pq_decode(float t) {
  const double p = std::pow(static_cast<double>(t), static_cast<double>(kInvM2));
  return static_cast<float>(std::pow(std::max(p - kC1, 0.0) / (kC2 - kC3 * p), static_cast<double>(kInvM1)));
}

Lut3D::Lut3D(std::size_t n, const Rgb& input_min, const Rgb& input_max)
    : resolution_(std::max<std::size_t>(n, 2)),
      table_(resolution_ * resolution_ * resolution_, Rgb{0.0f, 0.0f, 0.0f}),
      input_min_(input_min),
      input_max_(input_max),
      pq_(PQ_TABLE_SIZE) {
  for (int c = 0; c < 3; ++c) inv_range_[c] = 1.0f / (input_max[c] - input_min[c]);
  const float top = static_cast<float>(resolution_ - 1);
  for (std::size_t j = 0; j < PQ_TABLE_SIZE; ++j) {
    const float t = static_cast<float>(j) / PQ_MAX_IDX;
    const float y = (t * t * 100.0f) / 100.0f;
    pq_[j] = top * pq_encode(y);
  }
}

float Lut3D::map_input_pq_fast(float value, std::size_t c) const {
  float normalised = (value - input_min_[c]) * inv_range_[c];
  if (normalised < 0.0f) normalised = 0.0f;
  if (normalised > 1.0f) normalised = 1.0f;
  if (uniform_grid_) return normalised * static_cast<float>(resolution_ - 1);
  const float idx = std::sqrt(normalised) * PQ_MAX_IDX;
  const std::size_t i0 = std::min(saturating_cast<std::size_t>(idx), PQ_TABLE_SIZE - 1);
  const std::size_t i1 = std::min(i0 + 1, PQ_TABLE_SIZE - 1);
  const float frac = idx - static_cast<float>(i0);
  return pq_[i0] + (pq_[i1] - pq_[i0]) * frac;
}

Lut3D::Corners Lut3D::corners(const Rgb& coord, Rgb& fraction) const {
  const std::size_t n = resolution_;
  std::size_t lo[3], hi[3];
  for (int a = 0; a < 3; ++a) {
    lo[a] = std::min(saturating_cast<std::size_t>(coord[a]), n - 1);
    hi[a] = std::min(lo[a] + 1, n - 1);
    fraction[a] = coord[a] - static_cast<float>(lo[a]);
  }
  auto at = [&](std::size_t x, std::size_t y, std::size_t z) { return table_[x + n * y + n * n * z]; };
  return {at(lo[0], lo[1], lo[2]), at(hi[0], lo[1], lo[2]), at(lo[0], hi[1], lo[2]), at(hi[0], hi[1], lo[2]),
          at(lo[0], lo[1], hi[2]), at(hi[0], lo[1], hi[2]), at(lo[0], hi[1], hi[2]), at(hi[0], hi[1], hi[2])};
}

Rgb Lut3D::interpolate_tetrahedral(const Corners& c, const Rgb& f) {
  const float fx = f[0], fy = f[1], fz = f[2];
  auto blend = [](const Rgb& a, float wa, const Rgb& b, float wb, const Rgb& d, float wd, const Rgb& e, float we) {
    return add(add(add(scale(a, wa), scale(b, wb)), scale(d, wd)), scale(e, we));
  };
  if (fx >= fy && fy >= fz) return blend(c.c000, 1 - fx, c.c100, fx - fy, c.c110, fy - fz, c.c111, fz);
  if (fx >= fz && fz >= fy) return blend(c.c000, 1 - fx, c.c100, fx - fz, c.c101, fz - fy, c.c111, fy);
  if (fz >= fx && fx >= fy) return blend(c.c000, 1 - fz, c.c001, fz - fx, c.c101, fx - fy, c.c111, fy);
  if (fy >= fx && fx >= fz) return blend(c.c000, 1 - fy, c.c010, fy - fx, c.c110, fx - fz, c.c111, fz);
  if (fy >= fz && fz >= fx) return blend(c.c000, 1 - fy, c.c010, fy - fz, c.c011, fz - fx, c.c111, fx);
  return blend(c.c000, 1 - fz, c.c001, fz - fy, c.c011, fy - fx, c.c111, fx);
}

Rgb Lut3D::interpolate_trilinear(const Corners& c, const Rgb& f) {
  const float fx = f[0], fy = f[1], fz = f[2];
  const Rgb c00 = add(scale(c.c000, 1 - fx), scale(c.c100, fx));
  const Rgb c10 = add(scale(c.c010, 1 - fx), scale(c.c110, fx));
  const Rgb c01 = add(scale(c.c001, 1 - fx), scale(c.c101, fx));
  const Rgb c11 = add(scale(c.c011, 1 - fx), scale(c.c111, fx));
  return add(add(add(scale(c00, (1 - fy) * (1 - fz)), scale(c10, fy * (1 - fz))), scale(c01, (1 - fy) * fz)),
             scale(c11, fy * fz));
}

Rgb Lut3D::lookup(const Rgb& rgb, bool tetrahedral) const {
  const Rgb coord = {map_input_pq_fast(rgb[0], 0), map_input_pq_fast(rgb[1], 1), map_input_pq_fast(rgb[2], 2)};
  Rgb f{};
  const Corners c = corners(coord, f);
  return tetrahedral ? interpolate_tetrahedral(c, f) : interpolate_trilinear(c, f);
}

ImageFrame Lut3D::apply_to_image(const ImageFrame& image, const Lut3D& table, bool tetrahedral) {
  if (image.channels() < 3) stop("a table is applied to three channels or more (got {})", image.channels());
  ImageFrame out(image.height(), image.width(), 3, ImageFrame::Unfilled{});
  const std::size_t channels = image.channels(), width = image.width();
  parallel_rows(image.height(), [&](std::size_t r) {
    const float* in = image.row(r).data();
    float* dst = out.row(r).data();
    for (std::size_t w = 0; w < width; ++w) {
      const Rgb v = table.lookup({in[w * channels], in[w * channels + 1], in[w * channels + 2]}, tetrahedral);
      std::copy(v.begin(), v.end(), dst + w * 3);
    }
  });
  return out;
}

std::vector<float> bake_axis(std::size_t n, float max, bool linear) {
  std::vector<float> axis(n);
  const float top = static_cast<float>(n - 1);
  for (std::size_t i = 0; i < n; ++i) {
    const float t = static_cast<float>(i) / top;
    axis[i] = linear ? max * t : (pq_decode(t) * 100.0f * max) / 100.0f;
  }
  return axis;
}

ImageFrame bake_reference_image(const std::vector<float>& axis) {
  const std::size_t n = axis.size();
  const std::size_t points = n * n * n;
  const auto side = saturating_cast<std::size_t>(std::ceil(std::sqrt(static_cast<float>(points))));
  ImageFrame image(side, side, 3);
  if (image.channels() != 3) stop("three channels per pixel");
  parallel_chunks(points, 4096, [&](std::size_t begin, std::size_t end) {
    for (std::size_t p = begin; p < end; ++p) {
      float* px = image.data() + p * 3;
      px[0] = axis[p / (n * n)];
      px[1] = axis[(p / n) % n];
      px[2] = axis[p % n];
    }
  });
  return image;
}

Result<Lut3D> bake_stage2_lut(std::size_t n, const spectral::UpsampleInputs& inputs, float max_value) {
  log::debug(kTarget, "[Stage2 LUT] Generating {}³ LUT (max_value={:.1})...", n, max_value);
  return bake("[Stage2 LUT]", n, max_value, false,
              [&](const ImageFrame& reference) { return spectral::spectral_upsample(reference, inputs); }, true);
}

Result<Lut3D> bake_stage5_lut(std::size_t n, float max_density, const DensityConversion& project) {
  log::debug(kTarget, "[Stage5 LUT] Generating {}³ LUT (max_density={:.1})...", n, max_density);
  return bake("[Stage5 LUT]", n, max_density, false, project, false);
}

Result<Lut3D> bake_stage7_lut(std::size_t n, float max_density, bool linear, const DensityConversion& scan) {
  log::debug(kTarget, "[Stage7 LUT] Generating {}³ LUT (max_density={:.1})...", n, max_density);
  return bake("[Stage7 LUT]", n, max_density, linear, scan, false);
}

}  // namespace tintaver::film_simulation
