/*
 * Computes how light passes through dye layers and what three responses collect from it.
 * cmy_to_spectral_density, density_to_light and integrate_spectrum do this in stages through whole
 * spectral buffers, while transmitted_response runs the same arithmetic pixel by pixel, eight at a
 * time where the processor allows. All paths share one transmittance table and one order of float
 * operations, so a change to a formula in one place must be made in the others.
 * compute_midgray_factor sends a single grey pixel through the first two stages and sums the
 * result against the paper itself.
 */
#include "film_simulation/spectral_kernels.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "film_simulation/density.hpp"
#include "film_simulation/lanes.hpp"
#include "film_simulation/upsample.hpp"
#include "util/float_cast.hpp"
#include "util/log.hpp"
#include "util/parallel.hpp"
#include "util/stopwatch.hpp"

namespace tintaver::film_simulation {
namespace {

constexpr std::size_t kSamples = spectral::SPECTRAL_SAMPLES;

std::string shape_triple(const std::vector<std::size_t>& shape) {
  std::string out = "(";
  for (std::size_t i = 0; i < shape.size(); ++i) out += (i ? ", " : "") + std::to_string(shape[i]);
  return out + ")";
}

// Checks the shape as well as the element count, since the writers index `out` by height, width
// and 81 with no further test.
void check_spectral_output(std::size_t height, std::size_t width, const PooledArray& out) {
  const std::vector<std::size_t> expected = {height, width, kSamples};
  if (out.shape != expected || out.data.size() != height * width * kSamples) {
    stop("Output buffer size mismatch: expected {}×{}×81, got {}", height, width, shape_triple(out.shape));
  }
}

// Gives 0 for an array that isn't three-dimensional, so that density_to_light's comparison with 81
// fails before it reads the height and width.
std::size_t spectral_channels(const PooledArray& a) {
  return a.shape.size() == 3 ? a.shape[2] : 0;
}

}  // namespace

const std::vector<float>& transmittance_table() {
  // A function-local static is initialised once even when several threads arrive together, so
  // parallel rows can share the table without a lock.
  static const std::vector<float> table = [] {
    std::vector<float> t(kTransmittanceEntries);
    for (std::size_t k = 0; k < kTransmittanceEntries; ++k) {
      // Entry 1024 is density 1 and holds 0.1. The last entry, 4096, is density 4 and serves as
      // the upper neighbour of the final interval.
      t[k] = std::pow(10.0f, static_cast<float>(k) * (-1.0f / LUT_SCALE));
    }
    return t;
  }();
  return table;
}

float transmittance_from_density(float d) {
  // Zero or negative density passes all the light, so the result never exceeds 1. NaN fails this
  // test and the next, and comes out of the blend as NaN for the callers to turn to 0.
  if (d <= 0.0f) return 1.0f;
  // Past the end of the table the power is computed directly, so very dense areas keep falling
  // instead of stopping at 10^-4.
  if (d >= LUT_MAX) return std::pow(10.0f, -d);
  const std::vector<float>& table = transmittance_table();
  const float x = d * LUT_SCALE;
  // The cap at the last but one entry keeps i + 1 inside the table. For d = 0.3, x is 307.2, so i
  // is 307 and the result lies a fifth of the way from entry 307 to entry 308.
  const std::size_t i = std::min<std::size_t>(saturating_cast<std::size_t>(x), kTransmittanceEntries - 2);
  const float frac = x - static_cast<float>(i);
  return table[i] + (table[i + 1] - table[i]) * frac;
}

void cmy_to_spectral_density(const ImageFrame& cmy, const DyeDensities& dyes, PooledArray& out) {
  // The shapes are checked once here because the pixel loop indexes both arrays without bounds
  // tests.
  if (dyes.channel_density.rows != kSamples || dyes.channel_density.cols != 3) {
    stop("Channel density must be 81 wavelengths by CMY: {}x{} vs 81x3", dyes.channel_density.rows,
         dyes.channel_density.cols);
  }
  if (dyes.base_density.size() != kSamples) {
    stop("Base density must have 81 wavelengths: {} vs 81", dyes.base_density.size());
  }
  check_spectral_output(cmy.height(), cmy.width(), out);
  if (cmy.channels() < 3) stop("dye densities have three channels (got {})", cmy.channels());
  const std::size_t width = cmy.width(), channels = cmy.channels();
  const film_data::Array2& cd = dyes.channel_density;
  parallel_rows(cmy.height(), [&](std::size_t h) {
    for (std::size_t w = 0; w < width; ++w) {
      const float* px = cmy.data() + (h * width + w) * channels;
      const float c = px[0], m = px[1], y = px[2];
      float* d = out.data.data() + (h * width + w) * kSamples;
      for (std::size_t k = 0; k < kSamples; ++k) {
        // Densities add, so each wavelength is the dye amounts times their spectra plus the scaled
        // base. Adding 0.0f turns a negative zero into a positive one. The grouping is repeated in
        // transmitted_response and transmitted_eight, and must stay the same there for equal
        // floats.
        d[k] =
            (((c * cd(k, 0) + 0.0f) + m * cd(k, 1)) + y * cd(k, 2)) + dyes.base_density[k] * dyes.base_factor;
      }
    }
  });
}

void density_to_light(const PooledArray& density, std::span<const float> light, PooledArray& out) {
  if (spectral_channels(density) != kSamples) stop("{} vs {}", spectral_channels(density), kSamples);
  if (light.size() != kSamples) stop("{} vs {}", light.size(), kSamples);
  const std::size_t height = density.shape[0], width = density.shape[1];
  check_spectral_output(height, width, out);
  parallel_rows(height, [&](std::size_t h) {
    const float* d = density.data.data() + h * width * kSamples;
    float* o = out.data.data() + h * width * kSamples;
    for (std::size_t i = 0; i < width * kSamples; ++i) {
      // The row is walked as one run of floats. It starts at a whole pixel, so i modulo 81 is the
      // wavelength.
      const float v = transmittance_from_density(d[i]) * light[i % kSamples];
      // One NaN would spoil the pixel's whole sum when the spectrum is integrated, so it counts as
      // no light.
      o[i] = std::isnan(v) ? 0.0f : v;
    }
  });
}

ImageFrame integrate_spectrum(const PooledArray& light, const film_data::Array2& responses, float scale) {
  const std::size_t samples = spectral_channels(light);
  if (responses.rows != samples) {
    stop("CMFs must have same number of wavelengths as light: {} vs {}", responses.rows, samples);
  }
  if (responses.cols != 3) stop("CMFs must have 3 columns (X/Y/Z or R/G/B): {} vs 3", responses.cols);
  const std::size_t height = light.shape[0], width = light.shape[1];
  ImageFrame out(height, width, 3, ImageFrame::Unfilled{});
  parallel_rows(height, [&](std::size_t h) {
    for (std::size_t w = 0; w < width; ++w) {
      const float* s = light.data.data() + (h * width + w) * samples;
      for (std::size_t c = 0; c < 3; ++c) {
        float sum = 0.0f;
        for (std::size_t k = 0; k < samples; ++k) sum += s[k] * responses(k, c);
        // The scale multiplies the finished sum rather than each term, as in transmitted_response,
        // because rounding would differ otherwise.
        out.at(h, w, c) = sum * scale;
      }
    }
  });
  return out;
}

Result<float> compute_midgray_factor(const MidgrayParams& params, float ev) {
  if (!params.film) stop("the mid-grey factor is computed for a film profile");
  const film_data::Profile& film = *params.film;
  // Each unit of ev doubles the grey: 0.184 at 0, 0.368 at 1 and 0.092 at -1.
  const float g = 0.184f * std::exp2(ev);
  ImageFrame patch(1, 1, 3, {g, g, g});

  spectral::UpsampleInputs inputs = spectral::upsample_inputs_for(film, "ITU-R BT.2020", false, false);
  if (params.upsampling_illuminant) inputs.reference_illuminant = *params.upsampling_illuminant;
  auto exposure = spectral::spectral_upsample(patch, inputs);
  if (!exposure) return exposure.error();
  // The density curves are read against log exposure. Zero, negative and NaN exposures have no
  // usable logarithm and become -10.
  for (float& v : exposure->samples()) v = v > 0.0f ? std::log10(v) : -10.0f;
  const ImageFrame cmy = apply_density_curves(*exposure, film.data.density_curves, film.data.log_exposure);

  auto lamp = spectral::parse_illuminant(params.enlarger_illuminant);
  if (!lamp) return lamp.error();
  spectral::Spd light = spectral::illuminant_spd(*lamp);
  // An empty filter function leaves the lamp's light as it is.
  if (params.filter_light) light = params.filter_light(light);

  // The same rule as scan_dyes in the scanner; the two must agree for a stock's base to weigh the
  // same in printing and scanning.
  const float base_factor = film.info.stage == film_data::ProfileStage::Printing ? 0.4f : 1.0f;
  // A one-pixel buffer in the shape check_spectral_output expects.
  PooledArray density{{1, 1, kSamples}, FrameSamples(kSamples, 0.0f)};
  cmy_to_spectral_density(cmy, {film.data.channel_density, film.data.base_density, base_factor}, density);
  PooledArray transmitted{{1, 1, kSamples}, FrameSamples(kSamples, 0.0f)};
  density_to_light(density, light, transmitted);

  float e[3];
  for (int c = 0; c < 3; ++c) {
    float sum = 0.0f;
    for (std::size_t w = 0; w < kSamples; ++w) sum += transmitted.data[w] * params.paper_sensitivity[w][c];
    e[c] = sum;
  }
  // The geometric mean is taken through logarithms. The floor of 1e-10 keeps a zero exposure from
  // giving minus infinity, and fmax also replaces NaN by it. Exposures of 0.1, 0.2 and 0.4 have
  // the mean 0.2, so the factor is 5.
  const float mean = std::exp(((std::log(std::fmax(e[0], 1e-10f)) + std::log(std::fmax(e[1], 1e-10f))) +
                               std::log(std::fmax(e[2], 1e-10f))) /
                              3.0f);
  // Zero and NaN exposures were floored above, so an infinite exposure is what leads to the error
  // below.
  if (std::isfinite(mean)) return 1.0f / mean;
  return error("the midgray patch reaches the paper at [{}, {}, {}], which has no usable {}", e[0], e[1],
               e[2], "GeometricMean");
}

namespace {

#if defined(__x86_64__)
// Eight pixels from px (`channels` floats apart) through the dyes and onto the
// responses into out (three floats a pixel), each lane as one pixel's arithmetic in
// transmitted_response: a wavelength where a lane's density falls outside the
// transmittance table's range is read one lane at a time.
[[gnu::target("avx2")]] void transmitted_eight(const float* px, std::size_t channels,
                                               const DyeDensities& dyes, std::span<const float> source,
                                               const film_data::Array2& responses, float scale, float* out) {
  const film_data::Array2& cd = dyes.channel_density;
  // Turns eight interleaved pixels into one row each of C, M and Y, skipping channels past the
  // third. The aligned loads and stores need the 32-byte alignment.
  alignas(32) float lanes[3][8];
  for (std::size_t p = 0; p < 8; ++p)
    for (std::size_t c = 0; c < 3; ++c) lanes[c][p] = px[p * channels + c];
  const __m256 c = _mm256_load_ps(lanes[0]), m = _mm256_load_ps(lanes[1]), y = _mm256_load_ps(lanes[2]);
  const __m256 zero = _mm256_setzero_ps(), top = _mm256_set1_ps(LUT_MAX),
               lut_scale = _mm256_set1_ps(LUT_SCALE);
  const __m256i last = _mm256_set1_epi32(static_cast<int>(kTransmittanceEntries - 2));
  const float* table = transmittance_table().data();
  __m256 sum[3] = {zero, zero, zero};
  for (std::size_t k = 0; k < kSamples; ++k) {
    // Multiplications and additions stay separate and in the scalar loop's order. A fused
    // multiply-add rounds once instead of twice and could give other floats than the pixels at the
    // end of a row get.
    const __m256 d = _mm256_add_ps(
        _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(c, _mm256_set1_ps(cd(k, 0))), zero),
                                    _mm256_mul_ps(m, _mm256_set1_ps(cd(k, 1)))),
                      _mm256_mul_ps(y, _mm256_set1_ps(cd(k, 2)))),
        _mm256_set1_ps(dyes.base_density[k] * dyes.base_factor));
    // Both comparisons are ordered, so a NaN lane counts as outside and takes the scalar route.
    const __m256 inside =
        _mm256_and_ps(_mm256_cmp_ps(d, zero, _CMP_GT_OQ), _mm256_cmp_ps(d, top, _CMP_LT_OQ));
    __m256 t;
    // The table is read in one go only if all eight lanes are inside. A single lane outside sends
    // the whole group through transmittance_from_density, which gives the inside lanes the same
    // values by the same blend.
    if (_mm256_movemask_ps(inside) == 0xff) {
      const __m256 x = _mm256_mul_ps(d, lut_scale);
      // x is positive here, so truncation rounds down. The cap matches the scalar function's and
      // keeps the second entry of each pair in the table.
      const __m256i i = _mm256_min_epi32(_mm256_cvttps_epi32(x), last);
      const __m256 frac = _mm256_sub_ps(x, _mm256_cvtepi32_ps(i));
      // Each lane's two neighbouring entries in one read of eight bytes (i is below the
      // last entry), where two gathers of eight waited several times as long.
      __m256 t0, t1;
      eight_pairs(table, i, t0, t1);
      t = _mm256_add_ps(t0, _mm256_mul_ps(_mm256_sub_ps(t1, t0), frac));
    } else {
      alignas(32) float ds[8], ts[8];
      _mm256_store_ps(ds, d);
      for (std::size_t p = 0; p < 8; ++p) ts[p] = transmittance_from_density(ds[p]);
      t = _mm256_load_ps(ts);
    }
    __m256 v = _mm256_mul_ps(t, _mm256_set1_ps(source[k]));
    // A value is unordered with itself only when it is NaN, so this puts 0 in just those lanes.
    v = _mm256_blendv_ps(v, zero, _mm256_cmp_ps(v, v, _CMP_UNORD_Q));
    for (std::size_t ch = 0; ch < 3; ++ch)
      sum[ch] = _mm256_add_ps(sum[ch], _mm256_mul_ps(v, _mm256_set1_ps(responses(k, ch))));
  }
  // `lanes` is free again after the loads and now holds the three results, which the last loop
  // interleaves pixel by pixel.
  for (std::size_t ch = 0; ch < 3; ++ch)
    _mm256_store_ps(lanes[ch], _mm256_mul_ps(sum[ch], _mm256_set1_ps(scale)));
  for (std::size_t p = 0; p < 8; ++p)
    for (std::size_t ch = 0; ch < 3; ++ch) out[3 * p + ch] = lanes[ch][p];
}
#endif

}  // namespace

ImageFrame transmitted_response(const ImageFrame& densities, const DyeDensities& dyes,
                                std::span<const float> source, const film_data::Array2& responses,
                                float scale) {
  if (dyes.channel_density.rows != kSamples || dyes.channel_density.cols != 3) {
    stop("Channel density must be 81 wavelengths by CMY: {}x{} vs 81x3", dyes.channel_density.rows,
         dyes.channel_density.cols);
  }
  if (dyes.base_density.size() != kSamples) {
    stop("Base density must have 81 wavelengths: {} vs 81", dyes.base_density.size());
  }
  if (densities.channels() < 3) stop("dye densities have three channels (got {})", densities.channels());
  if (source.size() != kSamples) stop("{} vs {}", source.size(), kSamples);
  if (responses.rows != kSamples) {
    stop("CMFs must have same number of wavelengths as light: {} vs {}", responses.rows, kSamples);
  }
  if (responses.cols != 3) stop("CMFs must have 3 columns (X/Y/Z or R/G/B): {} vs 3", responses.cols);
  const std::size_t width = densities.width(), channels = densities.channels();
  const film_data::Array2& cd = dyes.channel_density;
  ImageFrame out(densities.height(), width, 3, ImageFrame::Unfilled{});
  // Asked once before the rows start. transmitted_eight is compiled for AVX2 whatever the rest of
  // the build targets, so it may run only where this is true.
  const bool eight = eight_lanes();
  parallel_rows(densities.height(), [&](std::size_t h) {
    // A scratch spectrum for each row, held on the stack and overwritten in full by each scalar
    // pixel, so parallel rows share nothing but their inputs.
    float light[kSamples];
    std::size_t w = 0;
#if defined(__x86_64__)
    if (eight)
      for (; w + 8 <= width; w += 8)
        transmitted_eight(densities.data() + (h * width + w) * channels, channels, dyes, source, responses,
                          scale, out.data() + (h * width + w) * 3);
#else
    (void)eight;
#endif
    // Continues from where the groups of eight stopped, or from 0 if none ran. A width of 21
    // leaves two groups and then pixels 16 to 20 for this loop.
    for (; w < width; ++w) {
      const float* px = densities.data() + (h * width + w) * channels;
      const float c = px[0], m = px[1], y = px[2];
      for (std::size_t k = 0; k < kSamples; ++k) {
        const float d =
            (((c * cd(k, 0) + 0.0f) + m * cd(k, 1)) + y * cd(k, 2)) + dyes.base_density[k] * dyes.base_factor;
        const float v = transmittance_from_density(d) * source[k];
        light[k] = std::isnan(v) ? 0.0f : v;
      }
      // The filtered spectrum is computed once a pixel and reused for all three responses. Summing
      // in rising k matches the vector path and integrate_spectrum.
      for (std::size_t ch = 0; ch < 3; ++ch) {
        float sum = 0.0f;
        for (std::size_t k = 0; k < kSamples; ++k) sum += light[k] * responses(k, ch);
        out.at(h, w, ch) = sum * scale;
      }
    }
  });
  return out;
}

}  // namespace tintaver::film_simulation
