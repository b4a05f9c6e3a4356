// Grain synthesis on the CPU: every dye channel's density is re-drawn from the
// statistics of its sub-layers' developable particles, blurred to the dye clouds,
// optionally correlated across channels and finished by the film-plane texture step.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "film_data/profile.hpp"
#include "film_simulation/blur_passes.hpp"
#include "film_simulation/buffer_pool.hpp"
#include "film_simulation/frame.hpp"
#include "film_simulation/stages/grain/grain_passes.hpp"
#include "film_simulation/stages/grain/grain_settings.hpp"
#include "film_simulation/stages/grain/granularity.hpp"
#include "util/result.hpp"

namespace tintaver::film_simulation {

// The per-run grain parameters; lengths are in pixels of the working frame.
struct GrainParams {
  std::uint64_t seed = 0;  // the channels draw from the streams seed, seed + 1, seed + 2 (low 32 bits)
  std::uint32_t acutance_on = 0;
  float acutance_px = 0.0f;
  float acutance = 0.0f;
  float pixel_pitch = 0.0f;  // micrometres of film per pixel
  Triple rms_granularity{};
  float amount = 1.0f;
  Triple density_min{};
  Triple uniformity{};
  Triple sublayer_area{};
  float particle_size = 0.0f;
  float blur_px = 0.0f;
  float luma = 0.0f;
  GrainTexture texture = GrainTexture::WholeField;
  GrainStatistics statistics = GrainStatistics::Gaussian;
  // Where the frame's top-left pixel sits in the whole picture: the random numbers
  // follow picture coordinates, so a region of a render draws the grain of the full one.
  std::uint32_t origin_x = 0;
  std::uint32_t origin_y = 0;

  StockGrainRecord record() const { return {rms_granularity, density_min, uniformity, sublayer_area}; }
};

// A position on an ascending curve table: the lower sample and the fraction towards
// the next one. One bracket found on a channel's total curve reads all its sub-layers.
struct Bracket {
  std::size_t lo = 0;
  float t = 0.0f;

  float read(const float* ys) const { return t == 0.0f ? ys[lo] : ys[lo] + t * (ys[lo + 1] - ys[lo]); }
};
// Queries below the first sample take the first values, above the last the last ones.
Bracket bracket(const std::vector<float>& xs, float q);

// The Gaussian sigma (pixels) by which a channel's moment draw is blurred: the
// ceiling-weighted RMS of its sub-layers' dye-cloud radii; none at or below 0.1 px.
std::optional<float> dye_cloud_sigma(const ParticleModel& model, std::size_t channel, std::size_t sublayers,
                                     float pixel_pitch, float particle_size);
// The radius of one sub-layer's dye cloud in pixels.
float sublayer_dye_sigma(const ParticleModel& model, std::size_t sublayer, std::size_t channel,
                         float pixel_pitch, float particle_size);
// The widest dye-cloud blur the draw of these parameters applies (0 when none).
float widest_dye_blur(const ParticleModel& model, const GrainParams& params);

// The tables of the device's Gaussian draw: the curves of every channel and
// sub-layer, the particle model per channel and sub-layer, the streams and the
// channels' dye-cloud radii. Nothing when the film has no curve samples, more than
// four sub-layers or curve tables of different lengths.
std::optional<GrainGpuTables> build_grain_gpu_tables(const film_data::Profile& film,
                                                     const GrainParams& params, const ParticleModel& model);

// The particle model of a film under these parameters.
Result<ParticleModel> grain_particle_model(const film_data::Profile& film, const GrainParams& params);

// The grained frame of a clean frame of densities above the film's minimum
// (height x width x 3). The pool must hold planes of the frame's size.
Result<ImageFrame> apply_grain(const ImageFrame& clean, const film_data::Profile& film,
                               const GrainParams& params, BufferPool& pool, std::mutex& pool_lock);

// Mixes a share `luma` of the three channels' normalised noise into one common field,
// keeping each channel's grain strength; out and base are absolute densities.
Status blend_shared_grain_field(ImageFrame& out, const ImageFrame& clean, const ImageFrame* base,
                                const film_data::Profile& film, const GrainParams& params,
                                const ParticleModel& model);
// Blurs and sharpens the grained field (the grain alone with `GrainOnly`) and returns
// it as densities above the film's minimum.
Result<ImageFrame> extract_grain(ImageFrame out, std::optional<ImageFrame> base, const GrainParams& params,
                                 BufferPool& pool, std::mutex& pool_lock);

// Gaussian blur of one plane in place through two pooled planes of its size.
void blur_plane_in_place(const PlaneView& plane, BufferPool& pool, std::mutex& pool_lock, float sigma);

}  // namespace tintaver::film_simulation
