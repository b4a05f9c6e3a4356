// The developed-grain count sampler: per pixel, how many of a sub-layer's particles
// developed, drawn from a counter-based hash of (stream, column, row) so that a
// pixel's grain never depends on how rows are split among threads.
#pragma once

#include <cstdint>

#include "film_simulation/blur_passes.hpp"
#include "film_simulation/stages/grain/grain_settings.hpp"

namespace tintaver::film_simulation {

// One sub-layer of one dye channel as the grain draw sees it.
struct SubLayerDraw {
  float floor = 0.0f;       // density added to the curve's sub-layer density
  float ceiling = 1.0f;     // density of the sub-layer with every particle developed
  float particles = 1.0f;   // particles per pixel
  float uniformity = 0.0f;  // how far a developed particle's density falls as more develop
  std::uint32_t stream = 0;
  float dye_sigma_px = 0.0f;
  GrainStatistics statistics = GrainStatistics::Exact;
};

std::uint32_t mix32(std::uint32_t v);
std::uint32_t seed_at(std::uint32_t stream, std::uint32_t x, std::uint32_t y);
std::uint32_t next_u32(std::uint32_t& state);
std::uint64_t next_u64(std::uint32_t& state);
double uniform53(std::uint32_t& state);
float next_uniform(std::uint32_t& state);
float normal_at(std::uint32_t stream, std::uint32_t x, std::uint32_t y);
// A standard normal by the 256-layer ziggurat.
double ziggurat_normal(std::uint32_t& state);

// How a count of a given mean is drawn.
enum class CountMethod : std::uint8_t { Multiplication, TransformedRejection, NormalApproximation };
CountMethod count_method(double mean, GrainStatistics statistics);
// A Poisson count of the given positive, finite mean.
double draw_count(double mean, GrainStatistics statistics, std::uint32_t& state);

// out[y][x] = the grained density of the clean sub-layer density D[y][x]; rows in
// parallel. The random numbers of plane pixel (x, y) are those of picture pixel
// (x0 + x, y0 + y), so a region draws what the whole picture draws there.
void sample_grain_counts(const SubLayerDraw& record, const PlaneView& density, const PlaneView& out,
                         std::uint32_t x0 = 0, std::uint32_t y0 = 0);

}  // namespace tintaver::film_simulation
