/*
 * Runs the grain stage on the CPU and tells how far beyond a region its result reaches. A run
 * checks its input, then looks for an unmixed grained frame under a key made from everything that
 * shapes the grain; on a miss it draws one and stores it. The blend with the clean input comes
 * last, outside that cache. The margin calculation uses the same parameters as the drawing, so
 * both follow one conversion from micrometres to pixels.
 */
#include "film_simulation/stages/grain_stage.hpp"

#include <xxhash.h>

#include <cmath>
#include <cstdio>
#include <utility>

#include "film_data/profile.hpp"
#include "film_simulation/enlarger.hpp"
#include "film_simulation/frame_pool.hpp"
#include "film_simulation/grain.hpp"
#include "util/parallel.hpp"

namespace tintaver::film_simulation {
namespace {

// The block size is part of the fingerprint's definition: another value gives other keys for the
// same frame.
constexpr std::size_t kFingerprintBlock = std::size_t{1} << 18;  // values per hashed block
constexpr std::size_t kMixChunk = std::size_t{1} << 16;

// NaN fails the first comparison, so it is refused along with zero, negative and infinite scales.
bool usable_scale(float um_per_px) { return um_per_px > 0.0f && std::isfinite(um_per_px); }

// Divides by the scale, so callers test usable_scale first. A blur of 5 um at 10 um per pixel
// becomes 0.5 px. The origin is left to run_cpu, since the margin does not need it.
GrainParams grain_params(const GrainSettings& s, const StockGrainRecord& rec, float um_per_px) {
  GrainParams p;
  // content_key does not include the seed, which holds only while it is constant.
  p.seed = 0;
  p.pixel_pitch = um_per_px;
  p.acutance_px = s.grain_acutance_size / um_per_px;
  p.acutance = s.grain_acutance;
  p.acutance_on = s.grain_acutance > 0.0f && p.acutance_px > 0.0f ? 1 : 0;
  p.rms_granularity = rec.rms_granularity;
  p.density_min = rec.density_min;
  p.uniformity = rec.uniformity;
  p.sublayer_area = rec.sublayer_area;
  p.amount = s.grain_amount;
  p.particle_size = s.grain_particle_size;
  p.blur_px = s.grain_blur / um_per_px;
  p.luma = s.grain_luma;
  p.texture = s.grain_texture;
  p.statistics = s.grain_statistics;
  return p;
}

// A hash of every value of the frame with its shape: blocks are hashed in parallel
// and combined in block order, so the key does not depend on the thread count.
std::uint64_t image_fingerprint(const ImageFrame& frame) {
  const std::size_t n = frame.size();
  // Rounds up so that a partial last block is hashed too: 600000 values make 3 blocks, the last of
  // 75712 values.
  const std::size_t blocks = (n + kFingerprintBlock - 1) / kFingerprintBlock;
  std::vector<std::uint64_t> hashes(blocks);
  parallel_chunks(blocks, 1, [&](std::size_t b0, std::size_t b1) {
    for (std::size_t b = b0; b < b1; ++b) {
      const std::size_t begin = b * kFingerprintBlock;
      const std::size_t len = std::min(kFingerprintBlock, n - begin);
      // Each block writes its own slot, so the threads need no lock.
      hashes[b] = XXH3_64bits(frame.data() + begin, len * sizeof(float));
    }
  });
  HashStream h;
  // The shape is hashed as well, so frames with the same values in another layout get different
  // keys.
  h.usize(frame.height()).usize(frame.width()).usize(frame.channels()).usize(blocks);
  for (std::uint64_t v : hashes) h.u64(v);
  return h.finish();
}

// What of the film the grain depends on: its curves, its sub-layer curves and type.
std::uint64_t film_grain_hash(const film_data::Profile& film) {
  HashStream h;
  h.u64(profile_hash(film)).enumeration(film.info.type);
  const film_data::Array3& layers = film.data.density_curves_layers;
  h.usize(layers.entries).usize(layers.rows).usize(layers.cols);
  for (float v : layers.values) h.f32_bits(v);
  return h.finish();
}

// The record is chosen by stock id, so it is hashed apart from the curves: films with equal curves
// can still have different catalogue values.
std::uint64_t record_hash(const StockGrainRecord& rec) {
  HashStream h;
  for (const Triple* t : {&rec.rms_granularity, &rec.density_min, &rec.uniformity, &rec.sublayer_area})
    for (float v : *t) h.f32_bits(v);
  return h.finish();
}

// The key of the unmixed grained frame: the input's full content (two inputs that
// differ anywhere never share grain), the film, the stock record, every setting but
// `grain_mix`, the scale and the frame's place in the picture.
std::uint64_t content_key(const ImageFrame& input, const film_data::Profile& film, const StockGrainRecord& rec,
                          const GrainSettings& s, const RunContext& ctx) {
  HashStream h;
  h.u64(image_fingerprint(input)).u64(film_grain_hash(film)).u64(record_hash(rec));
  // The mix is applied after the cache lookup, so it must stay out of the key; any new setting
  // that changes the drawing must be in it.
  hash_record(h, s, "grain_mix");
  // The frame's place is the origin of the random numbers, so the same pixels elsewhere in the
  // picture need their own grain.
  h.f32(ctx.um_per_px).u32(ctx.frame.x).u32(ctx.frame.y);
  return h.finish();
}

// (1 - mix) x input + mix x grained; from a mix of 1 on, the grained frame itself.
ImageFrame mix_grain(const ImageFrame& input, const ImageFrame& grained, float mix) {
  // The loop below walks all three buffers with one index, so a smaller grained frame would be
  // read past its end.
  if (input.height() != grained.height() || input.width() != grained.width() ||
      input.channels() != grained.channels())
    stop("the grained frame has its input's shape: {}x{}x{} for {}x{}x{}", grained.height(), grained.width(),
         grained.channels(), input.height(), input.width(), input.channels());
  // A copy, because the grained frame is shared with the content cache and must stay unmixed
  // there.
  if (mix >= 1.0f) return copy_frame(grained);
  ImageFrame out(input.height(), input.width(), input.channels(), ImageFrame::Unfilled{});
  const float keep = 1.0f - mix;
  const float* x = input.data();
  const float* g = grained.data();
  float* y = out.data();
  parallel_chunks(out.size(), kMixChunk, [&](std::size_t b, std::size_t e) {
    // With a mix of 0.25, an input of 0.8 and a grained value of 1.0 give 0.75 x 0.8 + 0.25 x 1.0
    // = 0.85.
    for (std::size_t i = b; i < e; ++i) y[i] = keep * x[i] + mix * g[i];
  });
  return out;
}

}  // namespace

// The margin is in pixels. It is 0 for settings or scales with which run_cpu draws no grain;
// reporting the error is left to the run.
float GrainSettings::roi_margin(const RoiContext& roi) const {
  if (is_noop() || !usable_scale(roi.um_per_px) || !check_grain_settings(*this)) return 0.0f;
  const StockGrainRecord rec = stock_grain_record(roi.film ? std::string_view(roi.film->info.stock) : "");
  const GrainParams p = grain_params(*this, rec, roi.um_per_px);
  // Stays 0 without a film or when the particle model cannot be built.
  float widest = 0.0f;
  if (roi.film)
    if (auto model = grain_particle_model(*roi.film, p)) widest = widest_dye_blur(*model, p);
  const float acutance = p.acutance_on ? 3.0f * p.acutance_px : 0.0f;
  // Each blur counts for three radii, and the reaches are added, as for filters applied in turn:
  // radii of 1, 0.5 and 0.4 px give 3 + 1.5 + 1.2 = 5.7 px.
  return acutance + (3.0f * std::max(p.blur_px, 0.0f) + 3.0f * widest);
}

// The content cache is given at least one entry even if the caller asks for none.
GrainStage::GrainStage(std::size_t cache_entries)
    : StageBase(cache_entries), content_cache_(std::make_shared<StageCache>(std::max<std::size_t>(cache_entries, 1))) {
  table_caches_.add(*content_cache_, 1);
}

Result<CpuAnswer> GrainStage::run_cpu(const RunContext& ctx, const ImageFrame& input) {
  const GrainSettings& s = settings_;
  // Comes before the checks, so a pass-through needs no film, scale or three channels.
  if (s.is_noop() || input.empty()) return CpuAnswer(copy_frame(input));
  if (auto valid = check_grain_settings(s); !valid) return valid.error();
  if (!ctx.profiles.film) return error("Stage 7: Grain needs the film profile");
  if (!usable_scale(ctx.um_per_px))
    return error("Stage 7: Grain needs the film's micrometres per pixel as a finite number above 0, not {}",
                 ctx.um_per_px);
  if (input.channels() != 3)
    return error("Stage 7: Grain takes three dye densities, not {} channels", input.channels());

  const StockGrainRecord rec = stock_grain_record(ctx.profiles.film->info.stock);
  const std::uint64_t key = content_key(input, *ctx.profiles.film, rec, s, ctx);
  StageOutput grained = content_cache_->get(key);
  if (!grained) {
    std::fputs("[Stage 7] Applying grain (Poisson-Binomial model)\n", stderr);
    GrainParams p = grain_params(s, rec, ctx.um_per_px);
    p.origin_x = ctx.frame.x;
    p.origin_y = ctx.frame.y;
    const FramePool pool(ctx, input.height(), input.width());
    auto frame = apply_grain(input, *ctx.profiles.film, p, pool.pool(), pool.lock());
    // Returning here keeps a failed draw out of the cache, so the next run tries again.
    if (!frame) return frame.error();
    grained = share_host(std::move(*frame));
    content_cache_->put(key, grained);
  }
  auto host = frame_to_host(*grained);
  if (!host) return host.error();
  return CpuAnswer(mix_grain(input, host->get(), s.grain_mix));
}

}  // namespace tintaver::film_simulation
