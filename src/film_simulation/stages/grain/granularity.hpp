// Stock grain data and the developed-particle model: the catalogue RMS granularity of
// each film, and per sub-layer and channel the density floor and ceiling, particle
// count per pixel and particle area that reproduce it where the film is grainiest.
#pragma once

#include <array>
#include <string_view>

#include "film_data/profile.hpp"
#include "util/result.hpp"

namespace tintaver::film_simulation {

using Triple = std::array<float, 3>;

// One film's grain data; triples are per channel (C, M, Y) except `sublayer_area`,
// which is per sub-layer.
struct StockGrainRecord {
  Triple rms_granularity;  // diffuse RMS granularity x 1000, 48 um aperture
  Triple density_min;
  Triple uniformity;  // u of the variance law d (ceiling - u d)
  Triple sublayer_area;

  bool operator==(const StockGrainRecord&) const = default;
};

inline constexpr Triple kDefaultDensityMin{0.03f, 0.03f, 0.03f};
inline constexpr Triple kDefaultUniformity{0.97f, 0.97f, 0.97f};
inline constexpr Triple kDefaultSublayerArea{1.0f, 0.4f, 0.25f};
inline constexpr Triple kDefaultRmsGranularity{7.0f, 7.0f, 12.0f};

// The complete record of a stock; unknown ids get the default record.
StockGrainRecord stock_grain_record(std::string_view stock_id);

// Rows are sub-layers, columns channels.
using LayerMatrix = std::array<Triple, 3>;

struct ParticleModel {
  LayerMatrix floor;          // share of the channel's minimum density (density)
  LayerMatrix ceiling;        // sub-layer maximum density plus its floor (density)
  LayerMatrix particles;      // particles per pixel
  LayerMatrix particle_area;  // area of one particle, um^2
};

// The particle model from the profile's sub-layer curves (exposure x sub-layer x
// channel, 3 x 3 per sample), calibrated to the record's granularity.
Result<ParticleModel> build_particle_model(const film_data::Array3& layers, const StockGrainRecord& record,
                                           float pixel_pitch, float grain_amount, float grain_particle_size);

}  // namespace tintaver::film_simulation
