// The spectral steps of printing and scanning: dye densities to a density spectrum,
// the lamp light through it, and the transmitted light integrated against three
// responses; and the enlarger's mid-grey normalisation on one neutral patch.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>

#include "film_data/profile.hpp"
#include "film_simulation/buffer_pool.hpp"
#include "film_simulation/frame.hpp"
#include "spectral/tc_exposure.hpp"
#include "util/result.hpp"

namespace tintaver::film_simulation {

inline constexpr float LUT_MAX = 4.0f;
inline constexpr float LUT_SCALE = 1024.0f;
inline constexpr std::size_t kTransmittanceEntries = 4097;

// The spectral densities of a film's dyes and base.
struct DyeDensities {
  const film_data::Array2& channel_density;  // 81 x 3 (C, M, Y)
  std::span<const float> base_density;       // 81
  float base_factor = 1.0f;
};

// Entry k = 10^(-k / 1024), k = 0 .. 4096, built once per process.
const std::vector<float>& transmittance_table();

// 10^-d, by one table blend for 0 < d < 4.
float transmittance_from_density(float density);

// H x W x 3 dye densities to H x W x 81 density spectra, into `out`.
void cmy_to_spectral_density(const ImageFrame& cmy, const DyeDensities& dyes, PooledArray& out);

// H x W x 81 densities to transmitted light (NaN to 0), into `out`.
void density_to_light(const PooledArray& density, std::span<const float> light, PooledArray& out);

// H x W x 3 dye densities to the light `source` passes through them, integrated
// against the L x 3 responses and times `scale`: cmy_to_spectral_density,
// density_to_light and integrate_spectrum a pixel at a time, with the same floats,
// and no frame of spectra made or held.
ImageFrame transmitted_response(const ImageFrame& densities, const DyeDensities& dyes,
                                std::span<const float> source, const film_data::Array2& responses,
                                float scale);

// H x W x L spectra times the L x 3 responses, times `scale`.
ImageFrame integrate_spectrum(const PooledArray& light, const film_data::Array2& responses, float scale);

// What the enlarger's mid-grey normalisation needs of the enlarger.
struct MidgrayParams {
  const film_data::Profile* film = nullptr;
  std::optional<std::string> upsampling_illuminant;  // the film's reference illuminant when absent
  std::string enlarger_illuminant = "TH-KG3-L";
  // The lamp's light through the dialled dichroic filters.
  std::function<spectral::Spd(const spectral::Spd&)> filter_light;
  // The paper's spectral sensitivities as the enlarger integrates against them.
  spectral::Sensitivity paper_sensitivity{};
};

// 1 / the geometric mean of the paper exposures that a mid-grey patch 0.184 x 2^ev
// produces through the film and the enlarger.
Result<float> compute_midgray_factor(const MidgrayParams& params, float ev);

}  // namespace tintaver::film_simulation
