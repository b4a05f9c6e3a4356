#include "film_simulation/stages/grain_stage.hpp"

#include <xxhash.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

#include "film_simulation/granularity.hpp"
#include "util/parallel.hpp"

namespace tintaver::film_simulation {
namespace {

constexpr std::uint32_t kCanonicalNan = 0x7fc00000u;
constexpr float kPi = 3.1415927f;
constexpr float kBlurThreshold = 0.1f;

std::uint32_t canonical_bits(float v) {
  if (std::isnan(v)) return kCanonicalNan;
  return std::bit_cast<std::uint32_t>(v == 0.0f ? 0.0f : v);
}

}  // namespace

std::optional<float> particle_blur_radius(const ParticleModel& model, std::size_t channel, std::size_t sublayers,
                                          float um_per_px, float particle_size) {
  if (!(particle_size > 0.0f)) return std::nullopt;
  float weighted = 0.0f, weights = 0.0f;
  for (std::size_t s = 0; s < std::min<std::size_t>(sublayers, model.ceiling.size()); ++s) {
    const float r = particle_size * std::sqrt(model.particle_area[s][channel] / kPi) / um_per_px;
    const float w = model.ceiling[s][channel];
    weighted += w * r * r;
    weights += w;
  }
  const float sigma = std::sqrt(weighted / weights);
  if (sigma > kBlurThreshold) return sigma;
  return std::nullopt;
}

float GrainSettings::roi_margin(const RoiContext& ctx) const {
  if (is_noop()) return 0.0f;
  const float um = ctx.um_per_px;
  if (!(um > 0.0f) || !std::isfinite(um)) return 0.0f;
  const float blur_px = grain_blur / um;
  const float acutance_px = grain_acutance_size / um;
  const float A = grain_acutance > 0.0f && acutance_px > 0.0f ? 3.0f * acutance_px : 0.0f;
  float R = 0.0f;
  if (ctx.film) {
    const film_data::Array3& layers = ctx.film->data.density_curves_layers;
    const auto model = build_particle_model(layers, stock_grain_record(ctx.film->info.stock), um, grain_amount,
                                            grain_particle_size);
    if (model)
      for (std::size_t c = 0; c < 3; ++c)
        if (auto r = particle_blur_radius(*model, c, layers.rows, um, grain_particle_size)) R = std::max(R, *r);
  }
  return A + (3.0f * blur_px + 3.0f * R);
}

std::uint64_t image_fingerprint(const ImageFrame& frame) {
  const std::size_t rows = frame.height();
  std::vector<std::uint64_t> row_digests(rows);
  parallel_rows(rows, [&](std::size_t r) {
    const std::span<const float> row = frame.row(r);
    std::vector<std::uint32_t> words(row.size());
    for (std::size_t i = 0; i < row.size(); ++i) words[i] = canonical_bits(row[i]);
    row_digests[r] = XXH3_64bits(words.data(), words.size() * sizeof(std::uint32_t));
  });
  HashStream h;
  h.u64(frame.height()).u64(frame.width()).u64(frame.channels()).u64(rows);
  for (std::uint64_t d : row_digests) h.u64(d);
  return h.finish();
}

std::uint64_t stock_grain_record_hash(const StockGrainRecord& record) {
  HashStream h;
  for (const Triple* t : {&record.rms_granularity, &record.density_min, &record.uniformity, &record.sublayer_area})
    for (float v : *t) h.f32_bits(v);
  return h.finish();
}

std::uint64_t grain_content_key(std::uint64_t fingerprint, std::uint64_t profile_hash, std::uint64_t record_hash,
                                const GrainSettings& s, float um_per_px) {
  HashStream h;
  h.u64(fingerprint).u64(profile_hash).u64(record_hash).boolean(true);
  h.f32(s.grain_amount).f32(s.grain_blur).f32(s.grain_acutance_size).f32(s.grain_acutance).f32(s.grain_particle_size);
  h.enumeration(s.grain_statistics).enumeration(s.grain_texture);
  h.f32(s.grain_luma).f32(um_per_px);
  return h.finish();
}

Result<CpuAnswer> GrainStage::run_cpu(const RunContext&, const ImageFrame& input) {
  return CpuAnswer(copy_frame(input));
}

}  // namespace tintaver::film_simulation
