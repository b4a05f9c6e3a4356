#include "film_simulation/stages/grain/grain_stage.hpp"

#include <xxhash.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "film_data/profile.hpp"
#include "film_data/profile_hash.hpp"
#include "film_simulation/blur_engine.hpp"
#include "film_simulation/device_path.hpp"
#include "film_simulation/enlarger.hpp"
#include "film_simulation/frame_pool.hpp"
#include "film_simulation/stages/grain/grain.hpp"
#include "film_simulation/stages/grain/grain_passes.hpp"
#include "gpu/blur.hpp"
#include "gpu/image_kernels.hpp"
#include "gpu/shaders.hpp"
#include "util/parallel.hpp"

namespace tintaver::film_simulation {
namespace {

constexpr std::size_t kFingerprintBlock = std::size_t{1} << 18;  // values per hashed block
constexpr std::size_t kMixChunk = std::size_t{1} << 16;
// Dye clouds this wide or wider are blurred on a decimated rung of the device's ladder.
constexpr float kFullResolutionRadius = 8.0f;

bool usable_scale(float um_per_px) {
  return um_per_px > 0.0f && std::isfinite(um_per_px);
}

// What both paths refuse, with the same sentences: settings that are not finite, a
// run without a film or a usable scale, a frame of other than three channels.
Status check_grain_run(const GrainSettings& s, const RunContext& ctx, std::size_t channels) {
  if (auto valid = check_grain_settings(s); !valid) return valid.error();
  if (!ctx.profiles.film) return error("Stage 7: Grain needs the film profile");
  if (!usable_scale(ctx.um_per_px))
    return error("Stage 7: Grain needs the film's micrometres per pixel as a finite number above 0, not {}",
                 ctx.um_per_px);
  if (channels != 3) return error("Stage 7: Grain takes three dye densities, not {} channels", channels);
  return success();
}

// A hash of every value of the frame with its shape: blocks are hashed in parallel
// and combined in block order, so the key does not depend on the thread count.
std::uint64_t image_fingerprint(const ImageFrame& frame) {
  const std::size_t n = frame.size();
  const std::size_t blocks = (n + kFingerprintBlock - 1) / kFingerprintBlock;
  std::vector<std::uint64_t> hashes(blocks);
  parallel_chunks(blocks, 1, [&](std::size_t b0, std::size_t b1) {
    for (std::size_t b = b0; b < b1; ++b) {
      const std::size_t begin = b * kFingerprintBlock;
      const std::size_t len = std::min(kFingerprintBlock, n - begin);
      hashes[b] = XXH3_64bits(frame.data() + begin, len * sizeof(float));
    }
  });
  HashStream h;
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

std::uint64_t record_hash(const StockGrainRecord& rec) {
  HashStream h;
  for (const Triple* t : {&rec.rms_granularity, &rec.density_min, &rec.uniformity, &rec.sublayer_area})
    for (float v : *t) h.f32_bits(v);
  return h.finish();
}

// The key of the unmixed grained frame: the input's full content (two inputs that
// differ anywhere never share grain), the film, the stock record, every setting but
// `grain_mix`, the scale and the frame's place in the picture.
std::uint64_t content_key(const ImageFrame& input, const film_data::Profile& film,
                          const StockGrainRecord& rec, const GrainSettings& s, const RunContext& ctx) {
  HashStream h;
  h.u64(image_fingerprint(input)).u64(film_grain_hash(film)).u64(record_hash(rec));
  hash_record(h, s, "grain_mix");
  h.f32(ctx.um_per_px).u32(ctx.frame.x).u32(ctx.frame.y);
  return h.finish();
}

// (1 - mix) x input + mix x grained; from a mix of 1 on, the grained frame itself.
ImageFrame mix_grain(const ImageFrame& input, const ImageFrame& grained, float mix) {
  if (input.height() != grained.height() || input.width() != grained.width() ||
      input.channels() != grained.channels())
    stop("the grained frame has its input's shape: {}x{}x{} for {}x{}x{}", grained.height(), grained.width(),
         grained.channels(), input.height(), input.width(), input.channels());
  if (mix >= 1.0f) return copy_frame(grained);
  ImageFrame out(input.height(), input.width(), input.channels(), ImageFrame::Unfilled{});
  const float keep = 1.0f - mix;
  const float* x = input.data();
  const float* g = grained.data();
  float* y = out.data();
  parallel_chunks(out.size(), kMixChunk, [&](std::size_t b, std::size_t e) {
    for (std::size_t i = b; i < e; ++i) y[i] = keep * x[i] + mix * g[i];
  });
  return out;
}

}  // namespace

GrainParams grain_params(const GrainSettings& s, const StockGrainRecord& rec, float um_per_px,
                         const Extent& frame) {
  GrainParams p;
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
  p.origin_x = frame.x;
  p.origin_y = frame.y;
  return p;
}

float GrainSettings::roi_margin(const RoiContext& roi) const {
  if (is_noop() || !usable_scale(roi.um_per_px) || !check_grain_settings(*this)) return 0.0f;
  const StockGrainRecord rec = stock_grain_record(roi.film ? std::string_view(roi.film->info.stock) : "");
  const GrainParams p = grain_params(*this, rec, roi.um_per_px);
  float widest = 0.0f;
  if (roi.film)
    if (auto model = grain_particle_model(*roi.film, p)) widest = widest_dye_blur(*model, p);
  const float acutance = p.acutance_on ? 3.0f * p.acutance_px : 0.0f;
  return acutance + (3.0f * std::max(p.blur_px, 0.0f) + 3.0f * widest);
}

GrainStage::GrainStage(std::size_t cache_entries)
    : StageBase(cache_entries),
      content_cache_(std::make_shared<StageCache>(std::max<std::size_t>(cache_entries, 1))) {
  table_caches_.add(*content_cache_, 1);
}

Status GrainStage::prepare(const RunContext& ctx) {
  if (!ctx.profiles.film) {
    run_.set(std::nullopt);
    return success();
  }
  const StockGrainRecord rec = stock_grain_record(ctx.profiles.film->info.stock);
  run_.set(GrainRun{rec, grain_params(settings_, rec, ctx.um_per_px, ctx.frame)});
  return success();
}

Result<CpuAnswer> GrainStage::run_cpu(const RunContext& ctx, const ImageFrame& input) {
  const GrainSettings& s = settings_;
  if (s.is_noop() || input.empty()) return CpuAnswer(copy_frame(input));
  if (auto valid = check_grain_run(s, ctx, input.channels()); !valid) return valid.error();

  const GrainRun& run = *run_.get();  // the check above found the run's film
  const std::uint64_t key = content_key(input, *ctx.profiles.film, run.record, s, ctx);
  StageOutput grained = content_cache_->get(key);
  if (!grained) {
    std::fputs("[Stage 7] Applying grain (Poisson-Binomial model)\n", stderr);
    const FramePool pool(ctx, input.height(), input.width());
    auto frame = apply_grain(input, *ctx.profiles.film, run.params, pool.pool(), pool.lock());
    if (!frame) return frame.error();
    grained = share_host(std::move(*frame));
    content_cache_->put(key, grained);
  }
  auto host = frame_to_host(*grained);
  if (!host) return host.error();
  return CpuAnswer(mix_grain(input, host->get(), s.grain_mix));
}

namespace {

using DeviceResult = Result<std::shared_ptr<gpu::DeviceFrame>>;

// A blur's result, or why the path stops: its error, or a null frame for a blur wider
// than a pass takes (the CPU path then runs).
bool stopped(const DeviceResult& r) {
  return !r || !*r;
}

// The grain of the frame on the device, pass for pass as the CPU synthesis:
// the moment draw, the dye-cloud blur, the shared noise, the texture and the mix.
DeviceResult grain_on_device(gpu::GpuContext& gpu, const gpu::DeviceFrame& input,
                             const GrainGpuTables& tables, const GrainParams& p, float mix) {
  const bool acutance = p.acutance_on != 0;
  GrainPasses passes(gpu, tables, p, input.height, input.width);
  const bool grain_only = p.texture == GrainTexture::GrainOnly;
  std::shared_ptr<gpu::DeviceFrame> base;
  DeviceResult a = passes.draw(input, p.luma > 0.0f || grain_only ? &base : nullptr);
  if (std::max({0.0f, tables.radius[0], tables.radius[1], tables.radius[2]}) > 0.0f) {
    a = grain_blur_gpu(gpu, **a, tables.radius);
    if (stopped(a)) return a;
    if (base) {
      DeviceResult b = grain_blur_gpu(gpu, *base, tables.radius);
      if (stopped(b)) return b;
      base = std::move(*b);
    }
  }
  if (p.luma > 0.0f) a = passes.luma(**a, *base, input);
  DeviceResult finished = std::shared_ptr<gpu::DeviceFrame>();
  if (grain_only) {
    DeviceResult g = passes.extract(**a, *base);
    if (p.blur_px > 0.0f) {
      g = gpu::lens_blur_gpu(gpu, **g, p.blur_px);
      if (stopped(g)) return g;
      DeviceResult b = gpu::lens_blur_gpu(gpu, *base, p.blur_px);
      if (stopped(b)) return b;
      base = std::move(*b);
    }
    DeviceResult local = acutance ? gpu::lens_blur_gpu(gpu, **g, p.acutance_px) : g;
    if (stopped(local)) return local;
    finished = passes.recombine(**g, **local, *base);
  } else {
    if (p.blur_px > 0.0f) {
      a = gpu::lens_blur_gpu(gpu, **a, p.blur_px);
      if (stopped(a)) return a;
    }
    if (acutance) {
      DeviceResult local = gpu::lens_blur_gpu(gpu, **a, p.acutance_px);
      if (stopped(local)) return local;
      finished = passes.sharpen_whole_field(**a, **local);
    } else {
      finished = passes.defog(**a);
    }
  }
  if (mix >= 1.0f) return finished;
  return gpu::combine_frames_gpu(gpu, input, **finished, {1.0f - mix, 1.0f - mix, 1.0f - mix},
                                 {mix, mix, mix});
}

}  // namespace

bool grain_radii_on_device(const std::array<float, 3>& r) {
  const float widest = std::max({0.0f, r[0], r[1], r[2]});
  return widest < kFullResolutionRadius || (r[0] == r[1] && r[1] == r[2]);
}

Result<std::shared_ptr<gpu::DeviceFrame>> grain_blur_gpu(gpu::GpuContext& ctx, const gpu::DeviceFrame& frame,
                                                         const std::array<float, 3>& r) {
  if (!grain_radii_on_device(r))
    return error("a per-channel mixture whose channels want different grids: [{}, {}, {}]",
                 gpu::print_f32(r[0]), gpu::print_f32(r[1]), gpu::print_f32(r[2]));
  // One term keyed by the red radius: below 8 px it stays at full resolution with the
  // three radii, from 8 px on the three are equal and its residual width serves all.
  gpu::BlurLadder ladder;
  for (const auto& rung : build_rung_ladder_gpu({RgbMixtureTerm{{1.0f, 1.0f, 1.0f}, r[0]}})) {
    gpu::BlurRung& out = ladder.emplace_back();
    out.step = rung.step;
    for (const RgbMixtureTerm& t : rung.terms) {
      const std::array<float, 3> sigmas =
          rung.factor == 1 ? r : std::array<float, 3>{t.width, t.width, t.width};
      out.terms.push_back({{t.weights[0], t.weights[1], t.weights[2]}, sigmas});
    }
  }
  return gpu::blur_mixture_gpu(ctx, frame, ladder);
}

GpuAnswer GrainStage::run_gpu(const RunContext& ctx, const StageFrame& input, Carry&) {
  const GrainSettings& s = settings_;
  if (s.is_noop() || s.grain_statistics != GrainStatistics::Gaussian || input.height() == 0 ||
      input.width() == 0)
    return NotHandled{};
  if (auto valid = check_grain_run(s, ctx, input.on_host() ? input.host().channels() : 3); !valid)
    return valid.error();
  const film_data::Profile& film = *ctx.profiles.film;
  const GrainParams& p = run_.get()->params;  // the check above found the run's film
  auto model = grain_particle_model(film, p);
  if (!model) return model.error();
  const auto tables = build_grain_gpu_tables(film, p, *model);
  if (!tables || !grain_radii_on_device(tables->radius)) return NotHandled{};
  auto frame = device_input(ctx, input);
  if (stopped(frame)) return device_answer(std::move(frame));
  return device_answer(grain_on_device(*ctx.control.gpu, **frame, *tables, p, s.grain_mix));
}

void add_grain_kernels(std::vector<gpu::KernelSource>& out, bool half_precision, bool device_addresses) {
  using gpu::input_array, gpu::output_array;
  const gpu::BufferDecl src = input_array("src", "texel"), dst = output_array("dst", "texel");
  const gpu::BufferDecl xs = input_array("xs"), ys = input_array("ys");
  const std::vector<gpu::KernelMacro> fields = {gpu::element_fields<GrainPassParams>()};
  const auto family = [&](const std::string& label, std::string_view file,
                          std::vector<gpu::BufferDecl> buffers) {
    gpu::add_file_family(out, label, file, {std::move(buffers), {}}, half_precision, device_addresses,
                         fields);
  };
  family("grain draw", "grain_draw.comp", {src, dst, xs, ys, output_array("base", "texel")});
  family("grain luma", "grain_luma.comp",
         {src, dst, xs, ys, input_array("base", "texel"), input_array("clean", "texel")});
  family("grain extract", "grain_extract.comp", {src, dst, input_array("base", "texel")});
  family("grain recombine", "grain_recombine.comp",
         {src, dst, input_array("local", "texel"), input_array("carrier", "texel")});
  family("grain mask", "grain_mask.comp", {src, dst, input_array("local", "texel"), output_array("sums")});
  out.push_back(gpu::kernel_file("grain totals", false, "grain_totals.comp", {{output_array("sums")}, {}},
                                 device_addresses, fields));
  family("grain finish", "grain_finish.comp", {src, dst, input_array("sums")});
  family("grain defog", "grain_defog.comp", {src, dst});
}

}  // namespace tintaver::film_simulation
