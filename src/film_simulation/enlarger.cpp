/*
 * Projects film densities onto the paper on the CPU, logging the time of each step. The lamp's
 * spectrum is filtered first; compute_print_exposure then sends it through the densities, adds the
 * preflash, scales by the print exposure and takes the logarithm last, because light adds only
 * while it is linear. enlarger_bake_inputs gathers the same light, sensitivity, preflash and
 * mid-grey factor without an image. Both paths share the process-wide default filter curves and
 * the paper cache, and hand lamp, probe and preflash errors back through Result.
 */
#include "film_simulation/enlarger.hpp"

#include <cmath>
#include <map>
#include <mutex>
#include <vector>

#include "film_simulation/spectral_kernels.hpp"
#include "util/log.hpp"
#include "util/parallel.hpp"
#include "util/stopwatch.hpp"

namespace tintaver::film_simulation {
namespace {

constexpr std::string_view kTarget = "tintaver::film_simulation::enlarger";
constexpr std::size_t kSamples = spectral::SPECTRAL_SAMPLES;
// Samples per piece of the paper exposures' log conversion.
constexpr std::size_t kLogPiece = std::size_t{1} << 16;

// Curves in the setup win; otherwise the measured set serves, or the analytic one if the measured
// set could not be read. Both defaults are built once, on first use, so a failed read stays failed
// for the process. The reference may point into the setup, which must then outlive its use.
const DichroicFilterSet& filters_of(const EnlargerSetup& setup) {
  if (setup.filter_curves) return *setup.filter_curves;
  static const DichroicFilterSet analytic = analytic_dichroic_filters();
  static const Result<DichroicFilterSet> measured = dichroic_filters(false);
  return measured ? *measured : analytic;
}

Result<spectral::Spd> lamp_spectrum(const std::string& name) {
  auto spec = spectral::parse_illuminant(name);
  if (!spec) return spec.error();
  return spectral::illuminant_spd(*spec);
}

film_data::Array2 as_array(const spectral::Sensitivity& s) {
  film_data::Array2 a{kSamples, 3, std::vector<float>(kSamples * 3)};
  for (std::size_t k = 0; k < kSamples; ++k)
    for (std::size_t c = 0; c < 3; ++c) a(k, c) = s[k][c];
  return a;
}

// F(e): 1 / the geometric mean of the paper exposures of a mid-grey patch at e EV.
Result<float> midgray_probe(const EnlargerSetup& setup, float ev) {
  MidgrayParams p;
  p.film = setup.film.get();
  p.upsampling_illuminant = setup.upsampling_illuminant;
  p.enlarger_illuminant = setup.enlarger_illuminant;
  const DichroicFilterSet& curves = filters_of(setup);
  // The lambda holds references to setup and curves, so p must not outlive this call.
  p.filter_light = [&](const spectral::Spd& light) {
    return apply_dichroic_filters(light, setup.filtration, curves);
  };
  p.paper_sensitivity = cached_enlarger_spectra(*setup.paper);
  return compute_midgray_factor(p, ev);
}

// Paper exposures to log10: zero gives -10 silently, a negative or NaN value gives -10
// with one warning per projection, not one per sample.
ImageFrame log_exposure(const ImageFrame& raw) {
  // The buffer can start unfilled because both branches below write their sample; a new branch
  // must do so too.
  ImageFrame out(raw.height(), raw.width(), raw.channels(), ImageFrame::Unfilled{});
  const auto in = raw.samples();
  const auto dst = out.samples();
  // Each piece counts its own bad values and keeps its first; the pieces are read in
  // order so the warning names the first bad value of the frame.
  struct Bad {
    std::size_t count = 0;
    float first = 0.0f;
  };
  // Rounded up so that a short last piece gets its own slot: 65536 samples make one piece, 65537
  // make two.
  std::vector<Bad> pieces((in.size() + kLogPiece - 1) / kLogPiece);
  parallel_chunks(in.size(), kLogPiece, [&](std::size_t b, std::size_t e) {
    // Relies on each chunk starting at a multiple of kLogPiece, which gives it a slot of its own,
    // so the workers count without a lock.
    Bad& piece = pieces[b / kLogPiece];
    for (std::size_t i = b; i < e; ++i) {
      const float v = in[i];
      if (v > 0.0f) {
        dst[i] = std::log10(v);
        continue;
      }
      dst[i] = -10.0f;
      // Negative zero also passes this test and stays silent; NaN fails both comparisons and is
      // counted with the negatives.
      if (v == 0.0f) continue;
      if (piece.count++ == 0) piece.first = v;
    }
  });
  std::size_t bad = 0;
  float first_bad = 0.0f;
  for (const Bad& piece : pieces) {
    // Tested before the count is added, so only the first piece that holds a bad value supplies
    // the one to be named.
    if (bad == 0 && piece.count > 0) first_bad = piece.first;
    bad += piece.count;
  }
  if (bad > 0) {
    log::debug(kTarget, "WARNING: Negative raw value x={}, setting to -10", first_bad);
    if (bad > 1) log::debug(kTarget, "WARNING: {} more negative raw values set to -10", bad - 1);
  }
  return out;
}

}  // namespace

spectral::Spd apply_dichroic_filters(const spectral::Spd& light, const std::array<float, 3>& filtration,
                                     const DichroicFilterSet& curves) {
  std::array<float, 3> a{};
  // CC are hundredths of a density: 0 gives 1 and leaves the light unchanged, 30 gives 10^-0.3,
  // about 0.5.
  for (std::size_t k = 0; k < 3; ++k) a[k] = std::pow(10.0f, -filtration[k] / 100.0f);
  spectral::Spd out{};
  for (std::size_t l = 0; l < kSamples; ++l) {
    // Each filter removes its blocked share times 1 - a. With a = 0.5, a wavelength the curve
    // passes at 0.2 keeps 1 - 0.8 x 0.5 = 0.6, and one it passes fully keeps 1.
    out[l] = light[l] * (1.0f - (1.0f - curves[l][0]) * (1.0f - a[0])) *
             (1.0f - (1.0f - curves[l][1]) * (1.0f - a[1])) * (1.0f - (1.0f - curves[l][2]) * (1.0f - a[2]));
  }
  return out;
}

// Scales the base density for both the preflash and the image, so the two see the same film base.
float base_density_factor(const film_data::Profile& film) {
  return film.info.stage == film_data::ProfileStage::Printing ? 0.4f : 1.0f;
}

// The name alone is the key, so profiles with different sensitivities need different names. The
// lock is released during the conversion: two threads may convert the same paper, and the later
// one stores its result over the earlier. Callers get a copy, so none holds a reference into the
// map.
spectral::Sensitivity cached_enlarger_spectra(const film_data::Profile& paper) {
  static std::mutex lock;
  static std::map<std::string, spectral::Sensitivity, std::less<>> cache;
  {
    std::lock_guard guard(lock);
    if (auto it = cache.find(paper.info.name); it != cache.end()) return it->second;
  }
  const film_data::Array2& log_s = paper.data.log_sensitivity;
  if (log_s.rows != kSamples || log_s.cols != 3)
    stop("the paper's sensitivity is 81 wavelengths by 3 layers, not {}x{}", log_s.rows, log_s.cols);
  spectral::Sensitivity s{};
  for (std::size_t k = 0; k < kSamples; ++k)
    for (std::size_t c = 0; c < 3; ++c) {
      // A NaN in the log data survives pow and becomes zero here, so the layer does not respond at
      // that wavelength and the NaN does not spread into sums over the spectrum.
      const float v = std::pow(10.0f, log_s(k, c));
      s[k][c] = std::isnan(v) ? 0.0f : v;
    }
  std::lock_guard guard(lock);
  cache.insert_or_assign(paper.info.name, s);
  return s;
}

// With both switches on the factor is F(offset), with normalize alone F(0). With compensate alone
// it is F(offset) / F(0), which keeps the shift but not the normalisation: probes of 3 and 2 give
// 1.5. The result may be non-finite, which the callers here replace by 1.
Result<float> midgray_factor(const EnlargerSetup& setup) {
  if (!setup.normalize && !setup.compensate) return 1.0f;
  if (setup.normalize) return midgray_probe(setup, setup.compensate ? setup.film_offset_ev : 0.0f);
  auto shifted = midgray_probe(setup, setup.film_offset_ev);
  if (!shifted) return shifted.error();
  auto nominal = midgray_probe(setup, 0.0f);
  if (!nominal) return nominal.error();
  return *shifted / *nominal;
}

Result<std::array<float, 3>> preflash_response(const EnlargerSetup& setup, const Preflash& preflash) {
  auto lamp = lamp_spectrum(setup.enlarger_illuminant);
  if (!lamp) return lamp.error();
  // The flash has its own filtration, separate from the one that prints the image.
  const spectral::Spd light = apply_dichroic_filters(*lamp, preflash.filtration, filters_of(setup));
  const spectral::Sensitivity s = cached_enlarger_spectra(*setup.paper);
  const float k = base_density_factor(*setup.film);
  const auto& base = setup.film->data.base_density;
  std::array<float, 3> p{};
  for (std::size_t l = 0; l < kSamples; ++l) {
    float t = transmittance_from_density(base[l] * k) * light[l];
    // Without this, a single NaN in the base density or the light would turn all three sums into
    // NaN.
    if (std::isnan(t)) t = 0.0f;
    for (std::size_t c = 0; c < 3; ++c) p[c] += t * s[l][c];
  }
  for (float& v : p) v *= preflash.exposure;
  return p;
}

Result<EnlargerBakeInputs> enlarger_bake_inputs(const EnlargerSetup& setup, float print_exposure) {
  auto lamp = lamp_spectrum(setup.enlarger_illuminant);
  if (!lamp) return lamp.error();
  auto g = midgray_factor(setup);
  if (!g) return g.error();
  EnlargerBakeInputs in;
  // Same fallback as in compute_print_exposure, so both paths use the same factor; here it is not
  // logged.
  in.midgray_factor = std::isfinite(*g) ? *g : 1.0f;
  in.light = apply_dichroic_filters(*lamp, setup.filtration, filters_of(setup));
  in.paper = cached_enlarger_spectra(*setup.paper);
  if (setup.preflash) {
    auto flash = preflash_response(setup, *setup.preflash);
    if (!flash) return flash.error();
    in.preflash = *flash;
  }
  in.print_exposure = print_exposure;
  return in;
}

Result<ImageFrame> compute_print_exposure(const ImageFrame& densities, const EnlargerSetup& setup,
                                          float print_exposure) {
  Stopwatch t;
  auto lamp = lamp_spectrum(setup.enlarger_illuminant);
  if (!lamp) return lamp.error();
  log::debug(kTarget, "  [Enlarger] Get illuminant: {}ms", t.whole_ms());

  t.restart();
  const spectral::Spd light = apply_dichroic_filters(*lamp, setup.filtration, filters_of(setup));
  log::debug(kTarget, "  [Enlarger] Apply filters: {}ms", t.whole_ms());

  const film_data::Profile& film = *setup.film;
  t.restart();
  const film_data::Array2 sensitivity = as_array(cached_enlarger_spectra(*setup.paper));
  log::debug(kTarget, "  [Enlarger] Get paper sensitivity: {}ms", t.whole_ms());

  t.restart();
  auto g = midgray_factor(setup);
  if (!g) return g.error();
  log::debug(kTarget, "  [Enlarger] Midgray normalization compute: {}ms", t.whole_ms());
  float factor = *g;
  if (!std::isfinite(factor)) {
    log::debug(kTarget, "WARNING: Invalid midgray_factor={}, using 1.0", factor);
    factor = 1.0f;
  }

  t.restart();
  // The mid-grey factor goes in here and not into the preflash, which is added afterwards at its
  // own exposure.
  ImageFrame raw = transmitted_response(
      densities, {film.data.channel_density, film.data.base_density, base_density_factor(film)}, light,
      sensitivity, factor);
  log::debug(kTarget, "  [Enlarger] Light through the dyes to the paper (CPU): {}ms", t.whole_ms());

  t.restart();
  std::array<float, 3> p{};
  if (setup.preflash) {
    auto flash = preflash_response(setup, *setup.preflash);
    if (!flash) return flash.error();
    p = *flash;
  }
  parallel_rows(raw.height(), [&](std::size_t r) {
    auto row = raw.row(r);
    // Samples are interleaved by threes, so i % 3 picks the paper layer. The flash is added before
    // the scaling, so the print exposure acts on both: (0.5 + 0.1) x 2 = 1.2, which log_exposure
    // turns into about 0.079.
    for (std::size_t i = 0; i < row.size(); ++i) row[i] = (row[i] + p[i % 3]) * print_exposure;
  });
  log::debug(kTarget, "  [Enlarger] Apply normalization: {}ms", t.whole_ms());

  t.restart();
  ImageFrame out = log_exposure(raw);
  log::debug(kTarget, "  [Enlarger] Log conversion: {}ms", t.whole_ms());

  return out;
}

}  // namespace tintaver::film_simulation
