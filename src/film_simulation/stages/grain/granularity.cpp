/*
 * Builds the numbers that drive the particle grain from a film's sub-layer curves and its
 * catalogue granularity. The stock's row supplies the targets, with defaults for what it leaves
 * blank. The maxima of the curves give shares, floors and ceilings; each channel is then
 * calibrated on its own at the sample where its variance shape peaks, and one scale for that
 * channel sets the particle areas and counts of its three sub-layers.
 */
#include "film_simulation/stages/grain/granularity.hpp"

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace tintaver::film_simulation {
namespace {

// Uniformity comes before the density minimum here, the reverse of StockGrainRecord, so
// stock_grain_record has to pair the fields by name. An empty optional takes that field's default
// alone.
struct GrainRow {
  std::string_view id;
  Triple rms;
  std::optional<Triple> uniformity;
  std::optional<Triple> density_min;
  std::optional<Triple> sublayer_area;
};

// Catalogue granularities of the camera films.
const GrainRow kGrainTable[] = {
    {"kodak_gold_200", {5, 5, 5}, {}, {}, {}},
    {"kodak_ultramax_400", {6, 6, 6}, {}, {}, {}},
    {"kodak_ektar_100", {4, 4, 4}, {}, {}, {}},
    {"kodak_portra_160", {3.5f, 3.5f, 3.5f}, {}, {}, {}},
    {"kodak_portra_400", {4.5f, 4.5f, 4.5f}, {}, {}, {}},
    {"kodak_portra_800", {6, 6, 6}, {}, {}, {}},
    {"kodak_portra_800_push1", {7, 7, 7}, {}, {}, {}},
    {"kodak_portra_800_push2", {9, 9, 9}, {}, {}, {}},
    {"fujifilm_c200", {4, 4, 4}, {}, {}, {}},
    {"fujifilm_xtra_400", {4, 4, 4}, {}, {}, {}},
    {"fujifilm_pro_400h", {4, 4, 4}, {}, {}, {}},
    {"kodak_ektachrome_100", {8, 8, 8}, {}, {}, {}},
    {"kodak_kodachrome_64", {10, 10, 10}, {}, {}, {}},
    {"fujifilm_velvia_100", {8, 8, 8}, {}, {}, {}},
    {"fujifilm_provia_100f", {8, 8, 8}, {}, {}, {}},
    {"kodak_vision3_50d", {7, 7, 12}, Triple{0.97f, 0.95f, 0.97f}, {}, {}},
    {"kodak_vision3_250d", {10, 11, 18}, Triple{0.97f, 0.94f, 0.97f}, Triple{0.10f, 0.11f, 0.12f}, {}},
    {"kodak_vision3_200t", {7, 8, 17}, {}, Triple{0.03f, 0.03f, 0.12f}, {}},
    {"kodak_vision3_500t",
     {9, 13, 30},
     Triple{0.93f, 0.97f, 0.99f},
     Triple{0.12f, 0.10f, 0.35f},
     Triple{1.0f, 0.3f, 0.25f}},
};

// Area of the 48 um measuring aperture, pi x 24^2 um^2.
constexpr float kApertureArea = 1809.5574f;
constexpr float kPi = 3.1415927f;
constexpr float kTiny = 1e-9f;
constexpr int kCalibrationRounds = 12;

// A NaN density counts as zero, so one gap in a curve does not turn the whole variance sum into
// NaN.
float at_or_zero(const film_data::Array3& a, std::size_t n, std::size_t l, std::size_t c) {
  const float v = a(n, l, c);
  return std::isnan(v) ? 0.0f : v;
}

// The sub-layer terms of the grain variance at sample n for channel c.
Triple variance_terms(const film_data::Array3& layers, std::size_t n, std::size_t c, const LayerMatrix& share,
                      const ParticleModel& m, const StockGrainRecord& r) {
  Triple t{};
  for (std::size_t l = 0; l < 3; ++l) {
    const float x = at_or_zero(layers, n, l, c) + m.floor[l][c];
    // Area over share stands in for one over the particle count, which build_particle_model sets
    // in proportion to share over area. With x = 0.5, area 0.4, share 0.25, ceiling 1.2 and
    // uniformity 1 the term is 0.5 x 1.6 x 0.7 = 0.56.
    t[l] = (x * (r.sublayer_area[l] / share[l][c])) * (m.ceiling[l][c] - x * r.uniformity[c]);
  }
  return t;
}

// The first sample where the variance shape of channel c is greatest.
std::size_t calibration_sample(const film_data::Array3& layers, std::size_t c, const LayerMatrix& share,
                               const ParticleModel& m, const StockGrainRecord& r) {
  std::size_t best_n = 0;
  float best = -std::numeric_limits<float>::infinity();
  for (std::size_t n = 0; n < layers.entries; ++n) {
    const Triple t = variance_terms(layers, n, c, share, m, r);
    const float shape = t[0] + t[1] + t[2];
    // The strict comparison keeps the earlier sample on a tie and passes over a NaN shape.
    if (shape > best) {
      best = shape;
      best_n = n;
    }
  }
  return best_n;
}

// The particle-area scale at which the model's granularity meets the catalogue value
// (or 0.9 of its limit when that is out of reach).
float area_scale(const Triple& t, float target_granularity, float particle_size, const Triple& area) {
  const float k = particle_size * particle_size / kPi;
  const float sum = t[0] + t[1] + t[2];
  float s = target_granularity / std::fmax(sum, kTiny);
  // A particle size of 0 gives k = 0, where nothing is attenuated and s x sum already equals the
  // target.
  if (k <= 0.0f) return s;
  // As s grows, the attenuated granularity levels off at this sum, so no scale can exceed it. If a
  // single term had t = 1 and k x area = 1, the limit would be 144 and a target of 200 would be
  // cut to 129.6.
  float limit = 0.0f;
  for (std::size_t l = 0; l < 3; ++l) limit = limit + (t[l] * 144.0f) / (k * area[l]);
  const float target = std::fmin(target_granularity, 0.9f * limit);
  // The attenuation depends on s itself, so s is refined by substitution for a fixed number of
  // rounds, with no convergence test.
  for (int round = 0; round < kCalibrationRounds; ++round) {
    const float u = k * s;
    float reached = 0.0f;
    for (std::size_t l = 0; l < 3; ++l) reached = reached + (t[l] * 144.0f) / (area[l] * u + 144.0f);
    s = target / std::fmax(reached, kTiny);
  }
  return s;
}

}  // namespace

StockGrainRecord stock_grain_record(std::string_view stock_id) {
  // Ids must match exactly.
  for (const GrainRow& row : kGrainTable)
    if (row.id == stock_id)
      return {row.rms, row.density_min.value_or(kDefaultDensityMin),
              row.uniformity.value_or(kDefaultUniformity), row.sublayer_area.value_or(kDefaultSublayerArea)};
  return {kDefaultRmsGranularity, kDefaultDensityMin, kDefaultUniformity, kDefaultSublayerArea};
}

Result<ParticleModel> build_particle_model(const film_data::Array3& layers, const StockGrainRecord& record,
                                           float pixel_pitch, float grain_amount, float grain_particle_size) {
  if (layers.rows != 3 || layers.cols != 3)
    return error(
        "the particle model is sized per sub-layer and per channel, and this film has {} of one and {} of "
        "the other",
        layers.rows, layers.cols);
  if (layers.entries == 0)
    return error("the particle model needs at least one exposure sample of the sub-layer curves");

  LayerMatrix dmax;
  // fmax ignores a NaN operand, so gaps in a curve leave its maximum alone.
  for (auto& row : dmax) row.fill(-std::numeric_limits<float>::infinity());
  for (std::size_t n = 0; n < layers.entries; ++n)
    for (std::size_t l = 0; l < 3; ++l)
      for (std::size_t c = 0; c < 3; ++c) dmax[l][c] = std::fmax(dmax[l][c], layers(n, l, c));

  ParticleModel m{};
  LayerMatrix share{};
  for (std::size_t c = 0; c < 3; ++c) {
    const float total = dmax[0][c] + dmax[1][c] + dmax[2][c];
    for (std::size_t l = 0; l < 3; ++l) {
      // Maxima of 1.2, 0.6 and 0.2 give shares of 0.6, 0.3 and 0.1; a density minimum of 0.03 then
      // puts the first floor at 0.018 and its ceiling at 1.218.
      share[l][c] = dmax[l][c] / total;
      m.floor[l][c] = share[l][c] * record.density_min[c];
      m.ceiling[l][c] = dmax[l][c] + m.floor[l][c];
    }
  }

  // An amount of 2 leaves a quarter of the particles and so four times the variance; the lower
  // bound keeps an amount of 0 from dividing by zero.
  const float inverse_amount = 1.0f / std::fmax(grain_amount * grain_amount, 1e-6f);
  const float pitch_area = pixel_pitch * pixel_pitch;
  for (std::size_t c = 0; c < 3; ++c) {
    const std::size_t n = calibration_sample(layers, c, share, m, record);
    const Triple t = variance_terms(layers, n, c, share, m, record);
    const float rms = record.rms_granularity[c] / 1000.0f;
    // By Selwyn's law variance times aperture area is constant, which frees the target from the
    // aperture: an rms of 7 gives 0.007 x 0.007 x 1809.56, about 0.0887.
    const float selwyn = rms * rms * kApertureArea;
    const float scale = area_scale(t, selwyn, grain_particle_size, record.sublayer_area);
    for (std::size_t l = 0; l < 3; ++l) {
      m.particle_area[l][c] = scale * record.sublayer_area[l];
      m.particles[l][c] = (inverse_amount * pitch_area * share[l][c]) / m.particle_area[l][c];
    }
  }
  return m;
}

}  // namespace tintaver::film_simulation
