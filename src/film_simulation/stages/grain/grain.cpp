/*
 * Turns clean dye densities into grained ones on the CPU and packs the same curve and particle
 * data for the GPU. apply_grain checks the frame against the buffer pool, builds the particle
 * model and the curve tables, then draws either one normal value per channel or particle counts
 * per sub-layer. Beside the grained frame it may build a base, the same densities softened alike
 * but without noise, so that grained minus base is the grain alone. blend_shared_grain_field uses
 * that difference to correlate the channels, and extract_grain blurs and sharpens last and takes
 * density_min off again.
 */
#include "film_simulation/stages/grain/grain.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "film_simulation/blur_engine.hpp"
#include "film_simulation/optical_blur.hpp"
#include "film_simulation/stages/grain/grain_counts.hpp"
#include "util/log.hpp"
#include "util/parallel.hpp"

namespace tintaver::film_simulation {
namespace {

constexpr float kTruncate = 4.0f;     // every grain blur reaches 4 sigma
// The comparisons against this are strict, so a sigma of exactly 0.1 pixel is left unblurred too.
constexpr float kMinDyeSigma = 0.1f;  // narrower dye clouds are not blurred
constexpr float kPi = 3.1415927f;
constexpr float kSqrt3 = 1.7320508f;
// Keeps the divisors above zero, both the noise sigma in the shared blend and the local mean in
// the sharpening.
constexpr float kMinSigma = 1e-6f;
constexpr std::size_t kSumRows = 16;  // rows per piece of the deterministic sums

// A clean density as the synthesis reads it: a value that is not finite counts as 0,
// the film's base, so one bad pixel neither stalls the draw nor spreads through the blurs.
float readable(float v) {
  return std::isfinite(v) ? v : 0.0f;
}

// One channel's curve tables: the total curve (times the curve sign) and each
// sub-layer's curve at the same samples, with the sub-layers' particle model.
struct ChannelTables {
  // Has to ascend, because bracket() searches it by halving; hence the curve sign.
  std::vector<float> xs;
  std::vector<std::vector<float>> ys;
  std::vector<float> floor, ceiling, particles;
  float uniformity = 0.0f;
};

struct GrainTables {
  float sign = 1.0f;  // -1 for a positive film, whose curves descend
  std::array<ChannelTables, 3> channels;
  // Channel 0 speaks for all three, as grain_tables gives each channel the same number of
  // sub-layers.
  std::size_t sublayers() const { return channels[0].ys.size(); }
};

Result<GrainTables> grain_tables(const film_data::Profile& film, const ParticleModel& model,
                                 const GrainParams& p) {
  const film_data::Array2& curves = film.data.density_curves;
  const film_data::Array3& layers = film.data.density_curves_layers;
  // The loops below index both arrays by the same sample number and fill three-entry model rows,
  // so any other shape is refused before the first read.
  if (curves.cols != 3 || curves.rows != layers.entries || layers.cols != 3 || layers.rows != 3 ||
      curves.rows == 0)
    return error(
        "'{}' has {}x{} density curves and {}x{}x{} sub-layer curves; grain needs one sample axis of "
        "3 channels and 3 sub-layers",
        film.info.stock, curves.rows, curves.cols, layers.entries, layers.rows, layers.cols);
  GrainTables t;
  t.sign = film.info.type == film_data::ProfileType::Positive ? -1.0f : 1.0f;
  for (std::size_t c = 0; c < 3; ++c) {
    ChannelTables& ct = t.channels[c];
    // A positive film's samples 2.0, 1.0, 0.1 become -2.0, -1.0, -0.1, which ascend; a lookup must
    // multiply its density by the same sign.
    for (std::size_t i = 0; i < curves.rows; ++i) ct.xs.push_back(t.sign * curves(i, c));
    ct.ys.resize(layers.rows);
    for (std::size_t s = 0; s < layers.rows; ++s) {
      for (std::size_t i = 0; i < layers.entries; ++i) ct.ys[s].push_back(layers(i, s, c));
      ct.floor.push_back(model.floor[s][c]);
      ct.ceiling.push_back(model.ceiling[s][c]);
      ct.particles.push_back(model.particles[s][c]);
    }
    ct.uniformity = p.uniformity[c];
  }
  return t;
}

struct Moments {
  float mean = 0.0f;
  float variance = 0.0f;
};

// Mean and variance of a channel's developed density at one clean density: the sum
// over its sub-layers of d and d (ceiling - u d) / particles. A sub-layer without
// particles has no spread.
Moments moments(const ChannelTables& t, float sign, float v) {
  const Bracket b = bracket(t.xs, sign * v);
  Moments m;
  for (std::size_t s = 0; s < t.ys.size(); ++s) {
    const float d = b.read(t.ys[s].data()) + t.floor[s];
    m.mean += d;
    // The variance is that of a count of developed particles: with d = 0.5, a ceiling of 1,
    // uniformity 1 and 100 particles it is 0.5 * 0.5 / 100 = 0.0025, a spread of 0.05. It falls to
    // zero at d = 0 and where u d reaches the ceiling.
    if (t.particles[s] > 0.0f) m.variance += d * (t.ceiling[s] - t.uniformity * d) / t.particles[s];
  }
  return m;
}

// Temporary planes of the pool's size, given back when dropped.
class WorkPlanes {
 public:
  WorkPlanes(BufferPool& pool, std::mutex& lock, std::size_t count)
      : pool_(pool), lock_(lock), rows_(pool.height()), cols_(pool.width()) {
    // The lock covers just the taking and giving back, not the work on the planes. The mutex is
    // not recursive, so a caller must not already hold it.
    std::lock_guard guard(lock_);
    for (std::size_t i = 0; i < count; ++i) planes_.push_back(pool_.take_temp());
  }
  WorkPlanes(const WorkPlanes&) = delete;
  WorkPlanes& operator=(const WorkPlanes&) = delete;
  ~WorkPlanes() {
    std::lock_guard guard(lock_);
    for (PooledArray& p : planes_) pool_.give_back_temp(std::move(p));
  }
  PlaneView operator[](std::size_t i) { return {planes_[i].data.data(), rows_, cols_, cols_, 1}; }

 private:
  BufferPool& pool_;
  std::mutex& lock_;
  std::size_t rows_, cols_;
  std::vector<PooledArray> planes_;
};

// plane <- Gaussian(sigma) of plane, through tmp and dst.
void blur_through(const PlaneView& plane, const PlaneView& tmp, const PlaneView& dst, float sigma) {
  // The blur leaves its result in dst, so it is copied back; whatever tmp and dst held before is
  // lost.
  parallel_gaussian_blur(plane, tmp, dst, sigma, kTruncate);
  copy_rows(plane, dst);
}

// Applies f(sample) -> sample to every sample of a frame, rows in parallel; f also
// receives the sample's channel.
template <typename F>
void for_each_value(ImageFrame& frame, F&& f) {
  const std::size_t ch = frame.channels();
  parallel_rows(frame.height(), [&](std::size_t y) {
    const std::span<float> row = frame.row(y);
    // The third argument is the sample's flat index, which lets f read the same sample of another
    // frame of equal shape through its data().
    for (std::size_t i = 0; i < row.size(); ++i) row[i] = f(row[i], i % ch, y * row.size() + i);
  });
}

void write_tap_line(const SubLayerDraw& r) {
  if (!std::getenv("TINTAVER_TAP")) return;
  const std::string sigma = r.dye_sigma_px > kMinDyeSigma ? fmt::format("Some({})", r.dye_sigma_px) : "None";
  log::plain(fmt::format("GRAIN layer: particles/px {:8.1f}  od/particle {:.5f}  dye sigma {} px\n",
                         r.particles, r.ceiling / r.particles, sigma));
}

std::uint32_t stream_of(const GrainParams& p, std::size_t channel) {
  // Unsigned addition wraps, so any seed is usable. The layered draw adds 10 per sub-layer: seed
  // 5, channel 2, sub-layer 1 gives 5 + 2 + 10 = 17, and no two of the nine channel and sub-layer
  // pairs share a stream.
  return static_cast<std::uint32_t>(p.seed) + static_cast<std::uint32_t>(channel);
}

// One normal draw per pixel and channel from the summed sub-layer moments, each
// channel then blurred by its weighted dye-cloud radius.
void moment_draw(const ImageFrame& clean, const GrainTables& t, const ParticleModel& model,
                 const GrainParams& p, ImageFrame& out, ImageFrame* base, BufferPool& pool,
                 std::mutex& lock) {
  std::array<std::optional<float>, 3> sigma;
  for (std::size_t c = 0; c < 3; ++c)
    sigma[c] = dye_cloud_sigma(model, c, t.sublayers(), p.pixel_pitch, p.particle_size);
  // The base gets the same blur as the noisy frame below. Without it, out minus base would hold
  // picture edges as well as grain.
  if (base) {
    const ImageFrame& src = clean;
    for_each_value(*base, [&](float, std::size_t c, std::size_t i) {
      return readable(src.data()[i]) + p.density_min[c];
    });
    for (std::size_t c = 0; c < 3; ++c)
      if (sigma[c]) blur_plane_in_place(channel_view(*base, c), pool, lock, *sigma[c]);
  }
  const std::size_t w = clean.width();
  parallel_rows(clean.height(), [&](std::size_t y) {
    // Adding the origin ties the noise to the position in the whole picture and not in this frame:
    // with origin_x 100, column 5 draws for pixel 105, whichever frame holds it.
    const std::uint32_t py = p.origin_y + static_cast<std::uint32_t>(y);
    for (std::size_t x = 0; x < w; ++x) {
      const std::uint32_t px = p.origin_x + static_cast<std::uint32_t>(x);
      for (std::size_t c = 0; c < 3; ++c) {
        const Moments m = moments(t.channels[c], t.sign, readable(clean.at(y, x, c)));
        const float z = normal_at(stream_of(p, c), px, py);
        // The inner fmax keeps the root real when u d exceeds a ceiling and the variance turns
        // negative; the outer one stops a strong negative draw from giving a density below zero.
        out.at(y, x, c) = std::fmax(m.mean + std::sqrt(std::fmax(m.variance, 0.0f)) * z, 0.0f);
      }
    }
  });
  for (std::size_t c = 0; c < 3; ++c)
    if (sigma[c]) blur_plane_in_place(channel_view(out, c), pool, lock, *sigma[c]);
}

// Developed-particle counts per sub-layer, each sub-layer blurred by its own dye
// cloud and summed into its channel.
void layered_draw(const ImageFrame& clean, const GrainTables& t, const ParticleModel& model,
                  const GrainParams& p, ImageFrame& out, ImageFrame* base, BufferPool& pool,
                  std::mutex& lock) {
  // These two planes stay taken for the whole draw while blur_plane_in_place takes two more, so up
  // to four are out of the pool at once.
  WorkPlanes planes(pool, lock, 2);
  const PlaneView drawn = planes[0], layer = planes[1];
  const std::size_t w = clean.width();
  for (std::size_t c = 0; c < 3; ++c) {
    const ChannelTables& ct = t.channels[c];
    for (std::size_t s = 0; s < t.sublayers(); ++s) {
      // The layer plane holds the curve value without the floor. The sampler gets the floor
      // through r, and the base adds it further down.
      parallel_rows(clean.height(), [&](std::size_t y) {
        for (std::size_t x = 0; x < w; ++x)
          layer.at(y, x) = bracket(ct.xs, t.sign * readable(clean.at(y, x, c))).read(ct.ys[s].data());
      });
      const SubLayerDraw r{ct.floor[s],
                           ct.ceiling[s],
                           ct.particles[s],
                           ct.uniformity,
                           stream_of(p, c) + 10u * static_cast<std::uint32_t>(s),
                           sublayer_dye_sigma(model, s, c, p.pixel_pitch, p.particle_size),
                           p.statistics};
      write_tap_line(r);
      sample_grain_counts(r, layer, drawn, p.origin_x, p.origin_y);
      if (r.dye_sigma_px > kMinDyeSigma) blur_plane_in_place(drawn, pool, lock, r.dye_sigma_px);
      // Sub-layers add onto what the channel already holds, so out and base have to arrive zeroed.
      accumulate_rows(channel_view(out, c), drawn, 1.0f);
      if (!base) continue;
      // The drawn plane is free again once its counts are in out, so it is reused for the
      // noiseless sub-layer, which then gets the same blur.
      parallel_rows(clean.height(), [&](std::size_t y) {
        for (std::size_t x = 0; x < w; ++x) drawn.at(y, x) = layer.at(y, x) + r.floor;
      });
      if (r.dye_sigma_px > kMinDyeSigma) blur_plane_in_place(drawn, pool, lock, r.dye_sigma_px);
      accumulate_rows(channel_view(*base, c), drawn, 1.0f);
    }
  }
}

// Sum of f(sample) over a plane in a fixed order of row pieces, in f64.
template <typename F>
double plane_sum(const PlaneView& plane, F&& f) {
  // Pieces of a fixed number of rows make the rounding of the sum independent of how many threads
  // share the work.
  return parallel_sum<double>(plane.rows, kSumRows, [&](std::size_t y) {
    double s = 0.0;
    for (std::size_t x = 0; x < plane.cols; ++x) s += f(plane.at(y, x));
    return s;
  });
}

float clipped(float v) {
  // NaN and negative densities become 0, so the sum before sharpening stays usable and std::pow
  // gets no negative base.
  return std::isnan(v) || v <= 0.0f ? 0.0f : v;
}

// The adjacency effect on one channel: d^(1 + a) / local^a against the local mean,
// then rescaled so the channel keeps the sum of its clipped densities.
void sharpen_whole_field(const PlaneView& plane, const PlaneView& local, float a) {
  // Has to be summed before the loop below overwrites the plane, and over clipped values, since
  // those are what the loop sharpens.
  const double before = plane_sum(plane, [](float v) { return static_cast<double>(clipped(v)); });
  parallel_rows(plane.rows, [&](std::size_t y) {
    for (std::size_t x = 0; x < plane.cols; ++x) {
      const float d = clipped(plane.at(y, x));
      const float l = local.at(y, x);
      const float m = std::isnan(l) ? kMinSigma : std::fmax(l, kMinSigma);
      // A density equal to its local mean is unchanged, one above it grows and one below it
      // shrinks: with a = 1, d = 0.4 over a mean of 0.2 gives 0.16 / 0.2 = 0.8, and d = 0.1 gives
      // 0.05.
      plane.at(y, x) = d <= 0.0f ? 0.0f : std::pow(std::fmax(d, kMinSigma), 1.0f + a) / std::pow(m, a);
    }
  });
  const double after = plane_sum(plane, [](float v) { return static_cast<double>(v); });
  // An all-zero plane would make the scale 0 / 0; the negated test also leaves the plane unscaled
  // when the sum is NaN.
  if (!(after > 0.0)) return;
  const float scale = static_cast<float>(before / after);
  parallel_rows(plane.rows, [&](std::size_t y) {
    for (std::size_t x = 0; x < plane.cols; ++x) plane.at(y, x) *= scale;
  });
}

void require_shape(const ImageFrame& a, const ImageFrame& b, std::string_view what) {
  // A mismatch stops the program instead of returning an error, because the callers pair these
  // frames sample by sample and treat equal shapes as a precondition.
  if (a.height() != b.height() || a.width() != b.width() || a.channels() != b.channels())
    stop("{} has the grained frame's shape: {}x{}x{} for {}x{}x{}", what, b.height(), b.width(), b.channels(),
         a.height(), a.width(), a.channels());
}

// Works on the difference between out and base, so sharpening acts on the grain and leaves picture
// edges alone. The base is changed too and goes back under the grain at the end.
Result<ImageFrame> grain_only_texture(ImageFrame out, ImageFrame& base, const GrainParams& p,
                                      BufferPool& pool, std::mutex& lock) {
  const float* b = base.data();
  for_each_value(out, [&](float v, std::size_t, std::size_t i) { return v - b[i]; });
  if (p.blur_px > 0.0f || p.acutance_on) {
    WorkPlanes planes(pool, lock, 2);
    const PlaneView tmp = planes[0], dst = planes[1];
    for (std::size_t c = 0; c < 3; ++c) {
      const PlaneView grain = channel_view(out, c);
      if (p.blur_px > 0.0f) {
        blur_through(grain, tmp, dst, p.blur_px);
        // The base takes the same blur as the grain, so the picture ends up as soft as the grain
        // on it.
        blur_through(channel_view(base, c), tmp, dst, p.blur_px);
      }
      if (p.acutance_on) {
        parallel_gaussian_blur(grain, tmp, dst, p.acutance_px, kTruncate);
        parallel_rows(grain.rows, [&](std::size_t y) {
          for (std::size_t x = 0; x < grain.cols; ++x) {
            const float g = grain.at(y, x);
            // An unsharp mask: a grain value of 0.04 over a blurred 0.01 with acutance 0.5 becomes
            // 0.04 + 0.5 * 0.03 = 0.055. The blurred copy stays in dst, so changing the plane in
            // place does not disturb neighbouring pixels.
            grain.at(y, x) = g + p.acutance * (g - dst.at(y, x));
          }
        });
      }
    }
  }
  for_each_value(out, [&](float v, std::size_t c, std::size_t i) { return v + b[i] - p.density_min[c]; });
  return out;
}

// Treats picture and grain as one field and so needs no base; here sharpening lifts picture edges
// as well.
Result<ImageFrame> whole_field_texture(ImageFrame out, const GrainParams& p, BufferPool& pool,
                                       std::mutex& lock) {
  if (p.blur_px > 0.0f || p.acutance_on) {
    WorkPlanes planes(pool, lock, 2);
    const PlaneView tmp = planes[0], dst = planes[1];
    for (std::size_t c = 0; c < 3; ++c) {
      const PlaneView field = channel_view(out, c);
      if (p.blur_px > 0.0f) blur_through(field, tmp, dst, p.blur_px);
      if (p.acutance_on) {
        parallel_gaussian_blur(field, tmp, dst, p.acutance_px, kTruncate);
        sharpen_whole_field(field, dst, p.acutance);
      }
    }
  }
  // The minimum density comes off last, because the sharpening above works on ratios of full
  // densities and would clip values below zero.
  for_each_value(out, [&](float v, std::size_t c, std::size_t) { return v - p.density_min[c]; });
  return out;
}

Status check_pool(const BufferPool& pool, const ImageFrame& frame) {
  // WorkPlanes takes its rows and columns from the pool, so a pool of another size would give
  // planes that do not match the frame's channels.
  if (pool.height() == frame.height() && pool.width() == frame.width()) return success();
  return error("the work-buffer pool holds {}x{} planes, not the frame's {}x{}", pool.height(), pool.width(),
               frame.height(), frame.width());
}

}  // namespace

Bracket bracket(const std::vector<float>& xs, float q) {
  const std::size_t n = xs.size();
  if (n == 0 || q <= xs[0]) return {0, 0.0f};
  if (q >= xs[n - 1]) return {n - 1, 0.0f};
  std::size_t lo = 0, hi = n - 1;
  // Throughout the search xs[lo] <= q < xs[hi] holds, so the division below has a positive divisor
  // even when the table repeats a value.
  while (hi - lo >= 2) {
    const std::size_t mid = (lo + hi) / 2;
    if (q >= xs[mid])
      lo = mid;
    else
      hi = mid;
  }
  return {lo, (q - xs[lo]) / (xs[hi] - xs[lo])};
}

float sublayer_dye_sigma(const ParticleModel& model, std::size_t s, std::size_t c, float pixel_pitch,
                         float particle_size) {
  // The radius of a disc with the particle's area, scaled and turned into pixels: an area of
  // 3.1416, a size of 1 and a pitch of 2 give 1 / 2 = 0.5 pixel.
  return particle_size * std::sqrt(model.particle_area[s][c] / kPi) / pixel_pitch;
}

std::optional<float> dye_cloud_sigma(const ParticleModel& model, std::size_t c, std::size_t sublayers,
                                     float pixel_pitch, float particle_size) {
  // Also catches a NaN size; no value means the channel is not blurred.
  if (!(particle_size > 0.0f)) return std::nullopt;
  float weighted = 0.0f, weights = 0.0f;
  for (std::size_t s = 0; s < sublayers && s < 3; ++s) {
    const float r = sublayer_dye_sigma(model, s, c, pixel_pitch, particle_size);
    // Squared radii are averaged, weighted by each sub-layer's ceiling, so denser layers count for
    // more. Two layers of equal ceiling with radii 0.3 and 0.6 give sqrt((0.09 + 0.36) / 2) =
    // 0.474.
    weighted += model.ceiling[s][c] * (r * r);
    weights += model.ceiling[s][c];
  }
  const float sigma = std::sqrt(weighted / weights);
  // Ceilings that are all zero make sigma NaN, which fails this test and comes out as no blur.
  if (!(sigma > kMinDyeSigma)) return std::nullopt;
  return sigma;
}

// The widest sigma the chosen draw will use, or 0 when nothing is blurred. The two branches must
// keep to the rules of moment_draw and layered_draw, one averaged sigma per channel or one per
// sub-layer.
float widest_dye_blur(const ParticleModel& model, const GrainParams& p) {
  float widest = 0.0f;
  for (std::size_t c = 0; c < 3; ++c) {
    if (p.statistics == GrainStatistics::Gaussian) {
      if (const auto sigma = dye_cloud_sigma(model, c, 3, p.pixel_pitch, p.particle_size))
        widest = std::max(widest, *sigma);
      continue;
    }
    for (std::size_t s = 0; s < 3; ++s) {
      const float r = sublayer_dye_sigma(model, s, c, p.pixel_pitch, p.particle_size);
      if (r > kMinDyeSigma) widest = std::max(widest, r);
    }
  }
  return widest;
}

std::optional<GrainGpuTables> build_grain_gpu_tables(const film_data::Profile& film, const GrainParams& p,
                                                     const ParticleModel& model) {
  const film_data::Array2& curves = film.data.density_curves;
  const film_data::Array3& layers = film.data.density_curves_layers;
  const std::size_t points = layers.entries, sublayers = layers.rows;
  // The uniform block holds four sub-layers a channel; the particle model three.
  if (points == 0 || sublayers > 4 || sublayers > model.floor.size() || layers.cols != 3 ||
      curves.cols != 3 || curves.rows != points)
    return std::nullopt;
  GrainGpuTables t;
  t.points = static_cast<std::uint32_t>(points);
  t.sublayers = static_cast<std::uint32_t>(sublayers);
  t.sign = film.info.type == film_data::ProfileType::Positive ? -1.0f : 1.0f;
  // Flattened by channel, so sample i of channel c lies at c * points + i, with the curve sign
  // already applied.
  for (std::size_t c = 0; c < 3; ++c)
    for (std::size_t i = 0; i < points; ++i) t.xs.push_back(t.sign * curves(i, c));
  // Sample i of sub-layer s in channel c lies at (c * sublayers + s) * points + i: with 256 points
  // and 3 sub-layers, channel 1, sub-layer 2, sample 10 is at 5 * 256 + 10 = 1290.
  for (std::size_t c = 0; c < 3; ++c)
    for (std::size_t s = 0; s < sublayers; ++s)
      for (std::size_t i = 0; i < points; ++i) t.ys.push_back(layers(i, s, c));
  for (std::size_t c = 0; c < 3; ++c) {
    for (std::size_t s = 0; s < sublayers; ++s) {
      // The model is indexed by sub-layer first and these tables by channel first, so the indices
      // swap.
      t.floor[c][s] = model.floor[s][c];
      t.ceiling[c][s] = model.ceiling[s][c];
      // A sub-layer without particles has no spread, as in the CPU's moments.
      const float n = model.particles[s][c];
      t.inv_particles[c][s] = n > 0.0f ? 1.0f / n : 0.0f;
    }
    t.uniformity[c] = p.uniformity[c];
    t.density_min[c] = p.density_min[c];
    t.stream[c] = stream_of(p, c);
    // 0 can stand for no blur because dye_cloud_sigma returns no sigma of 0.1 or less.
    t.radius[c] = dye_cloud_sigma(model, c, sublayers, p.pixel_pitch, p.particle_size).value_or(0.0f);
  }
  return t;
}

Result<ParticleModel> grain_particle_model(const film_data::Profile& film, const GrainParams& p) {
  return build_particle_model(film.data.density_curves_layers, p.record(), p.pixel_pitch, p.amount,
                              p.particle_size);
}

void blur_plane_in_place(const PlaneView& plane, BufferPool& pool, std::mutex& pool_lock, float sigma) {
  // Takes two planes for the length of the call, so the caller must not hold pool_lock.
  WorkPlanes planes(pool, pool_lock, 2);
  blur_through(plane, planes[0], planes[1], sigma);
}

Result<ImageFrame> apply_grain(const ImageFrame& clean, const film_data::Profile& film, const GrainParams& p,
                               BufferPool& pool, std::mutex& pool_lock) {
  if (clean.channels() != 3)
    return error("grain is drawn on three dye densities, not {} channels", clean.channels());
  if (auto pooled = check_pool(pool, clean); !pooled) return pooled.error();
  auto model = grain_particle_model(film, p);
  if (!model) return model.error();
  auto tables = grain_tables(film, *model, p);
  if (!tables) return tables.error();

  ImageFrame out(clean.height(), clean.width(), 3);
  std::optional<ImageFrame> base;
  // The base costs another frame and its blurs, so it is built just for the two steps that read
  // it: the shared blend and the grain-only texture.
  if (p.luma > 0.0f || p.texture == GrainTexture::GrainOnly) base.emplace(clean.height(), clean.width(), 3);
  ImageFrame* b = base ? &*base : nullptr;
  if (p.statistics == GrainStatistics::Gaussian)
    moment_draw(clean, *tables, *model, p, out, b, pool, pool_lock);
  else
    layered_draw(clean, *tables, *model, p, out, b, pool, pool_lock);
  if (p.luma > 0.0f)
    if (auto blended = blend_shared_grain_field(out, clean, b, film, p, *model); !blended)
      return blended.error();
  return extract_grain(std::move(out), std::move(base), p, pool, pool_lock);
}

Status blend_shared_grain_field(ImageFrame& out, const ImageFrame& clean, const ImageFrame* base,
                                const film_data::Profile& film, const GrainParams& p,
                                const ParticleModel& model) {
  // The base comes from the draw step, so luma above zero has to lead to one being built there.
  if (!base) return error("apply_grain builds the base this mix is over");
  if (out.channels() != 3) return error("the shared field is a blend of exactly three");
  require_shape(out, clean, "the clean frame");
  require_shape(out, *base, "the base");
  auto tables = grain_tables(film, model, p);
  if (!tables) return tables.error();
  const float t = std::clamp(p.luma, 0.0f, 1.0f);
  const float k = t / kSqrt3;
  // Undoes the loss of strength from mixing. The shared field and a channel's own noise correlate
  // by 1 / sqrt(3), so with independent unit noises the mix has variance t² + (1 - t)² + 2t(1 - t)
  // / sqrt(3): at t = 0.5 that is 0.789, and inv is 1.126.
  const float inv = 1.0f / std::sqrt((t * t + (1.0f - t) * (1.0f - t)) + (2.0f * t) * (1.0f - t) / kSqrt3);
  const std::size_t w = out.width();
  parallel_rows(out.height(), [&](std::size_t y) {
    for (std::size_t x = 0; x < w; ++x) {
      float sigma[3], n[3];
      for (std::size_t c = 0; c < 3; ++c) {
        const Moments m = moments(tables->channels[c], tables->sign, readable(clean.at(y, x, c)));
        sigma[c] = std::fmax(std::sqrt(std::fmax(m.variance, 0.0f)), kMinSigma);
        // Dividing by the expected spread puts the three channels on one scale before they are
        // summed; the sigma factor below gives each its own strength back.
        n[c] = (out.at(y, x, c) - base->at(y, x, c)) / sigma[c];
      }
      const float shared = (n[0] + n[1] + n[2]) * k;
      // At t = 0 this returns the channel's own grain up to rounding; at t = 1 all three channels
      // carry the same pattern, each at its own strength.
      for (std::size_t c = 0; c < 3; ++c)
        out.at(y, x, c) = base->at(y, x, c) + inv * (sigma[c] * (shared + n[c] * (1.0f - t)));
    }
  });
  return success();
}

Result<ImageFrame> extract_grain(ImageFrame out, std::optional<ImageFrame> base, const GrainParams& p,
                                 BufferPool& pool, std::mutex& pool_lock) {
  if (out.channels() != 3)
    return error("the grain texture is finished on three channels, not {}", out.channels());
  if (auto pooled = check_pool(pool, out); !pooled) return pooled.error();
  if (p.texture == GrainTexture::WholeField) return whole_field_texture(std::move(out), p, pool, pool_lock);
  // Grain-only texture cannot go on without the noiseless frame, while the whole-field branch
  // above ignores it.
  if (!base) return error("apply_grain builds the base this extract is over");
  require_shape(out, *base, "the base");
  return grain_only_texture(std::move(out), *base, p, pool, pool_lock);
}

}  // namespace tintaver::film_simulation
