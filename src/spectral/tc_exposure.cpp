/*
 * Builds the table that gives three layer exposures for each cell of a chromaticity grid, and
 * shares finished tables through a small cache. windowed_sensitivity turns log sensitivities into
 * the linear curves that tc_exposure_table takes. On a cache miss those curves are integrated
 * against the spectral table, then the gain surface is multiplied in, then the grid is resampled
 * at compressed coordinates. The resampling comes last because it must read cells that already
 * carry the gain. Two function-local statics, each behind its own mutex, keep the compressed
 * coordinates and the finished tables.
 */
#include "spectral/tc_exposure.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

#include "spectral/locus.hpp"
#include "util/lru.hpp"
#include "util/parallel.hpp"
#include "util/siphash.hpp"

namespace tintaver::spectral {
namespace {

// Abramowitz and Stegun 7.1.26, odd in a.
float erf_approx(float a) {
  // The fit holds for arguments from zero up, so it runs on the magnitude and the sign is put back
  // at the end.
  const float x = std::fabs(a);
  const float t = 1.0f / (1.0f + 0.3275911f * x);
  const float poly =
      t * (0.2548296f + t * (-0.28449672f + t * (1.4214138f + t * (-1.4531521f + t * 1.0614054f))));
  const float e = 1.0f - poly * std::exp(-x * x);
  return a < 0.0f ? -e : e;
}

float normal_cdf(float z) {
  return (1.0f + erf_approx(z / std::sqrt(2.0f))) / 2.0f;
}

std::uint64_t table_key(const Sensitivity& sensitivity, std::string_view colour_space,
                        std::string_view illuminant, const std::optional<AdaptationSurface>& surface,
                        bool input_compression) {
  HashStream h;
  for (const auto& row : sensitivity) {
    for (float v : row) h.f32_bits(v);
  }
  h.text(colour_space).text(illuminant);
  if (surface) {
    for (const auto& row : *surface) {
      for (float v : row) h.f32_bits(v);
    }
  }
  h.boolean(surface.has_value()).u64(input_compression ? 1 : 0);
  return h.finish();
}

// The surface polynomial of one layer at offsets (k, m) from the white, without its
// constant term.
float surface_polynomial(const std::array<float, 15>& c, float k, float m) {
  // The order of the terms must match the order of the stored coefficients. Slot 0 is zero and the
  // loop starts at 1, so c[0] has no effect: at the white, k and m are 0, p is 0 and the gain is
  // exactly 1.
  const float terms[15] = {
      0.0f,         k,         m,         k * k,         m * m,         k * m,         k * k * k,
      m * m * m,    k * k * m, k * m * m, k * k * k * k, m * m * m * m, k * k * k * m, k * k * m * m,
      k * m * m * m};
  float p = 0.0f;
  for (int i = 1; i < 15; ++i) p += c[i] * terms[i];
  return p;
}

GridTable integrate_lut(const Sensitivity& s) {
  const GridTable& lut = spectral_lut();
  const std::size_t n = lut.n;
  GridTable out{n, 3, FrameSamples(n * n * 3)};  // every cell written below
  parallel_rows(n, [&](std::size_t i) {
    for (std::size_t j = 0; j < n; ++j) {
      const float* spectrum = lut.cell(i, j);
      // A plain sum over the samples, without a wavelength step. The grey exposure g in
      // tc_exposure_table is summed the same way, so both stay on one scale; a factor added to one
      // must be added to the other.
      float e[3] = {0.0f, 0.0f, 0.0f};
      for (std::size_t k = 0; k < SPECTRAL_SAMPLES; ++k) {
        for (int c = 0; c < 3; ++c) e[c] += spectrum[k] * s[k][c];
      }
      std::copy(e, e + 3, out.values.begin() + static_cast<std::ptrdiff_t>((i * n + j) * 3));
    }
  });
  return out;
}

void apply_surface(GridTable& table, const AdaptationSurface& surface, std::pair<float, float> white) {
  const auto [uw, vw] = triangular_from_xy(white.first, white.second);
  const std::size_t n = table.n;
  const float top = static_cast<float>(n - 1);
  parallel_rows(n, [&](std::size_t i) {
    for (std::size_t j = 0; j < n; ++j) {
      // The grid position as a fraction from 0 to 1, less the white's triangular coordinates, so n
      // must be at least 2.
      const float k = static_cast<float>(i) / top - uw;
      const float m = static_cast<float>(j) / top - vw;
      float* cell = &table.values[(i * n + j) * 3];
      for (int c = 0; c < 3; ++c) {
        const float p = surface_polynomial(surface[c], k, m);
        // The division bends p smoothly into the range -2 to 2, which keeps the gain between 1/4
        // and 4 however steep the polynomial is. For p = 2 the exponent is 2 / sqrt(2) = 1.414 and
        // the gain about 2.67.
        cell[c] *= std::exp2(p / std::sqrt(1.0f + (p / 2.0f) * (p / 2.0f)));
      }
    }
  });
}

const std::vector<std::array<float, 2>>& cached_compressed_coordinates(std::size_t n) {
  static std::mutex mutex;
  static std::map<std::pair<std::size_t, gamut::LocusChoice>, std::vector<std::array<float, 2>>> map;
  // The lock is held while the coordinates are computed, so a second caller waits instead of
  // repeating the work. Entries are not erased, and std::map keeps its elements in place on
  // insertion, so the returned reference stays valid after the lock is released.
  std::lock_guard lock(mutex);
  auto key = std::pair{n, gamut::LocusChoice::Smoothed};
  auto it = map.find(key);
  if (it == map.end()) it = map.emplace(key, compressed_tc_coordinates(n)).first;
  return it->second;
}

GridTable regrid(const GridTable& table, const std::vector<std::array<float, 2>>& coords) {
  GridTable out{table.n, table.channels, FrameSamples(table.values.size(), 0.0f)};
  parallel_chunks(coords.size(), 1024, [&](std::size_t begin, std::size_t end) {
    for (std::size_t k = begin; k < end; ++k) {
      // coords runs in the same flat order as the cells, axis 0 first, so output cell k takes the
      // value found at coords[k].
      lut_read_bilinear(table, std::span<float>(&out.values[k * table.channels], table.channels),
                        coords[k][0], coords[k][1]);
    }
  });
  return out;
}

struct TableCache {
  std::mutex mutex;
  LruMap<std::uint64_t, SharedTcExposureTable> entries{kTcCacheEntries};
};

TableCache& table_cache() {
  static TableCache cache;
  return cache;
}

}  // namespace

// A rising normal edge centred on w[0] times a falling one centred on w[2]. Where the other edge
// is far away, the weight at a centre is one half. The widths w[1] and w[3] are divisors and must
// not be zero.
float adaptation_window_weight(float wavelength, const AdaptationWindow& w) {
  return normal_cdf((wavelength - w[0]) / w[1]) * (1.0f - normal_cdf((wavelength - w[2]) / w[3]));
}

Sensitivity windowed_sensitivity(std::span<const float> log_sensitivity, std::span<const float> wavelengths,
                                 const std::optional<AdaptationWindow>& window, const Spd& reference_grey) {
  Sensitivity s{};
  for (std::size_t k = 0; k < SPECTRAL_SAMPLES; ++k) {
    for (int c = 0; c < 3; ++c) {
      const float v = log_sensitivity[k * 3 + static_cast<std::size_t>(c)];
      // NaN becomes no response at all, while a log value of 0 becomes 1 and -1 becomes 0.1.
      s[k][c] = std::isnan(v) ? 0.0f : std::pow(10.0f, v);
    }
  }
  if (!window) return s;
  Spd w{};
  for (std::size_t k = 0; k < SPECTRAL_SAMPLES; ++k) w[k] = adaptation_window_weight(wavelengths[k], *window);
  for (int c = 0; c < 3; ++c) {
    // a is the layer's response to the grey before the window and b the response after it. With a
    // = 10 and b = 8 the windowed curve is scaled by 1.25, which brings the grey response back to
    // 10.
    float a = 0.0f, b = 0.0f;
    for (std::size_t k = 0; k < SPECTRAL_SAMPLES; ++k) {
      a += s[k][c] * reference_grey[k];
      b += s[k][c] * reference_grey[k] * w[k];
    }
    // A window that removes the whole grey response cannot be renormalised: the layer
    // is kept as it is rather than turned into NaN.
    if (a == 0.0f || !(b > 0.0f)) continue;
    // The renormalisation is one factor, so a window that passes the whole grid
    // (weight 1 everywhere, a equal to b) leaves the sensitivity exactly as it is.
    const float renormalise = a / b;
    for (std::size_t k = 0; k < SPECTRAL_SAMPLES; ++k) s[k][c] = s[k][c] * w[k] * renormalise;
  }
  return s;
}

std::vector<std::array<float, 2>> compressed_tc_coordinates(std::size_t n) {
  std::vector<std::array<float, 2>> out(n * n);
  const float top = static_cast<float>(n - 1);
  const gamut::Xy centre = {0.31271f, 0.32902f};
  const gamut::RayCompression params{0.815f, 1.0f, 1.2f};
  parallel_chunks(n * n, 256, [&](std::size_t begin, std::size_t end) {
    for (std::size_t k = begin; k < end; ++k) {
      const float s = static_cast<float>(k / n), t = static_cast<float>(k % n);
      const float e = std::sqrt(std::max(s / top, 0.0f));
      // Inverts the triangular mapping: e is 1 - x. The whole row s = 0 has e = 0 and so collapses
      // to the single point (1, 0); in the last row e is 1, which gives x = 0 and y = t / top.
      const gamut::Xy p = {1.0f - e, (t / top) * e};
      const gamut::Xy q = gamut::compress_along_locus_ray(p, centre, params, gamut::LocusChoice::Smoothed);
      const auto [u, v] = triangular_from_xy(q.x, q.y);
      out[k] = {u * top, v * top};
    }
  });
  return out;
}

SharedTcExposureTable tc_exposure_table(const Sensitivity& sensitivity, std::string_view colour_space,
                                        std::string_view illuminant, const Spd& reference_grey,
                                        const std::optional<AdaptationSurface>& surface,
                                        bool input_compression, std::pair<float, float> white) {
  const std::uint64_t key = table_key(sensitivity, colour_space, illuminant, surface, input_compression);
  TableCache& cache = table_cache();
  {
    // The lock covers the lookup and later the insertion, but not the build between them, so a
    // slow build does not hold up hits on other tables. Two threads that miss on the same key each
    // build the table.
    std::lock_guard lock(cache.mutex);
    if (auto* hit = cache.entries.get(key)) return *hit;
  }
  GridTable exposures = integrate_lut(sensitivity);
  if (surface) apply_surface(exposures, *surface, white);
  if (input_compression) exposures = regrid(exposures, cached_compressed_coordinates(exposures.n));
  // Column 1 is the green layer. The sum uses the sensitivity alone, so neither the surface nor
  // the compression changes g.
  float g = 0.0f;
  for (std::size_t k = 0; k < SPECTRAL_SAMPLES; ++k) g += reference_grey[k] * sensitivity[k][1];
  const std::size_t n = exposures.n;
  // Callers share ownership of a const table, so one that leaves the cache lives on while somebody
  // still holds it.
  auto table = std::make_shared<const TcExposureTable>(TcExposureTable{n, std::move(exposures), g});
  std::lock_guard lock(cache.mutex);
  cache.entries.put(key, table);
  return table;
}

}  // namespace tintaver::spectral
