#include "film_simulation/pipeline.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "film_simulation/device_path.hpp"
#include "film_simulation/host_step.hpp"
#include "film_simulation/lanes.hpp"
#include "gpu/chain.hpp"
#include "gpu/compose.hpp"
#include "gpu/context.hpp"
#include "gpu/image.hpp"
#include "gpu/passes.hpp"
#include "gpu/steps.hpp"
#include "gpu/texture.hpp"
#include "util/log.hpp"
#include "util/parallel.hpp"

namespace tintaver::film_simulation {

std::optional<gpu::Step> Stage::pointwise_op(const RunContext&, gpu::GpuContext&) const {
  return std::nullopt;
}
std::optional<gpu::Fork> Stage::lut_form(const RunContext&, gpu::GpuContext&) const {
  return std::nullopt;
}
std::optional<HostStep> Stage::host_step(const RunContext&) const {
  return std::nullopt;
}

Pipeline::Pipeline(std::vector<std::unique_ptr<Stage>> stages, SettingsList settings)
    : stages_(std::move(stages)), settings_(std::move(settings)) {
  for (const auto& s : stages_) cache_handles_.push_back(s->cache_handle());
}

SettingsList new_pipeline_settings() {
  return std::move(create_pipeline(1)->settings());
}

std::uint64_t source_key(std::uint64_t height, std::uint64_t width, std::uint32_t tag0, std::uint32_t tag1,
                         const float (&wb)[3], std::string_view film_stock, std::string_view paper_stock,
                         std::uint64_t extra) {
  HashStream h;
  h.u64(height).u64(width).u32(tag0).u32(tag1);
  for (float m : wb) h.f32(m);
  h.text(film_stock).text(paper_stock).u64(extra);
  return h.finish();
}

SettingsSnapshot Pipeline::snapshot() const {
  auto list = std::make_shared<std::vector<std::unique_ptr<StageSettings>>>();
  for (const auto& s : settings_) list->push_back(s->clone_box());
  return list;
}

void Pipeline::restore_snapshot(const std::vector<std::unique_ptr<StageSettings>>& snapshot) {
  if (snapshot.size() != settings_.size()) stop("a snapshot restores into the pipeline it was taken from");
  for (std::size_t i = 0; i < snapshot.size(); ++i) settings_[i] = snapshot[i]->clone_box();
}

void Pipeline::hand_settings(const std::vector<std::unique_ptr<StageSettings>>& snapshot) {
  if (snapshot.size() != stages_.size()) stop("settings snapshot does not cover this pipeline");
  for (std::size_t i = 0; i < snapshot.size(); ++i) stages_[i]->set_settings(*snapshot[i]);
}

namespace {

void write_tap_line(std::string_view stage, const ImageFrame& f) {
  std::string line = fmt::format("TAP {:20}", stage);
  if (f.height() > 0 && f.width() > 0) {
    const std::size_t r = f.height() / 2, c = f.width() / 2;
    for (std::size_t ch = 0; ch < f.channels(); ++ch) line += fmt::format(" {:9.5f}", f.at(r, c, ch));
  }
  line += "\n";
  std::fputs(line.c_str(), stderr);
}

}  // namespace

Result<StageOutput> Pipeline::resident_input(const RunContext& ctx, const StageOutput& input) {
  gpu::GpuContext& gpu = *ctx.control.gpu;
  // The pipeline keeps the last input and its device copy, compared by identity, so a
  // re-render of one picture uploads it once.
  std::lock_guard lock(input_lock_);
  if (held_input_ == input && held_device_input_) return held_device_input_;
  const bool half = ctx.control.half_precision && gpu.half_precision();
  std::shared_ptr<gpu::DeviceFrame> device;
  if (input->kind() == StageFrame::Kind::Device) {
    device = input->device();
    if (device->half != half && !(ctx.control.half_precision && !gpu.half_precision()))
      device = gpu::convert_precision(gpu, *device, half);
  } else {
    if (input->on_host()) {
      const auto bytes = gpu::frame_buffer_bytes(input->height(), input->width(), half);
      if (!bytes || !gpu::buffer_fits(gpu, *bytes)) return input;
    }
    auto made = frame_on_device(*input, gpu, half);
    if (!made) return made.error();
    device = std::move(made).value();
  }
  held_input_ = input;
  held_device_input_ = std::make_shared<const StageFrame>(std::move(device));
  return held_device_input_;
}

namespace {

constexpr std::string_view kTarget = "tintaver::film_simulation::pipeline";

using Finished = std::variant<Rgba8, std::shared_ptr<DisplayTexture>>;

// What the fused-chain builder made: its label, the frame after the chain or the
// caller's finished form, the key after the chain's last stage and the index of the
// first stage it did not consume.
struct FusedChain {
  std::string label;
  std::variant<StageOutput, Finished> outcome;
  std::uint64_t key = 0;
  std::size_t next = 0;
};

// Curves of the value that a table reads next fold into that table's read, as the
// CPU's pass over the print chain folds them: the table is read through the shaper
// the host makes of the curves' stage and the table's, and the curves step goes. So
// the device reads the very tables the CPU reads, the same way, and a pair whose
// stages offer the CPU no such form stays as it is. The table's key then names the
// curves too, so that a table composed from it follows either.
void fold_curves_into_tables(const RunContext& ctx, gpu::GpuContext& gpu, std::vector<gpu::Step>& steps,
                             std::vector<const Stage*>& owners) {
  for (std::size_t k = 0; k + 1 < steps.size(); ++k) {
    const gpu::Step& curves = steps[k];
    gpu::Step& table = steps[k + 1];
    if (curves.kind != gpu::StepKind::Curves || curves.input != gpu::CurveInput::Value ||
        table.kind != gpu::StepKind::Table || !owners[k] || !owners[k + 1])
      continue;
    // One table of a chain reads through a shaper.
    if (std::any_of(steps.begin(), steps.end(), [](const gpu::Step& s) { return s.shaper != nullptr; }))
      return;
    const auto host_curves = owners[k]->host_step(ctx);
    const auto host_table = owners[k + 1]->host_step(ctx);
    if (!host_curves || !host_table || host_curves->kind != HostStep::Kind::Curves ||
        host_table->kind != HostStep::Kind::Table || host_table->offset != Rgb{0.0f, 0.0f, 0.0f})
      continue;
    table.shaper = device_shaper(gpu, shaper_of(*host_curves, *host_table->table));
    HashStream h;
    h.u64(curves.key).u64(table.key);
    table.key = h.finish();
    steps.erase(steps.begin() + static_cast<std::ptrdiff_t>(k));
    owners.erase(owners.begin() + static_cast<std::ptrdiff_t>(k));
  }
}

// A run of tables, curves and gains becomes one table on a uniform grid, baked once
// for its key and kept by the context for every pipeline of the process; where the
// bake fails the steps stay as they are.
void compose_tables(gpu::GpuContext& gpu, std::vector<gpu::Step>& steps) {
  const auto run = gpu::compose_lut_grid(steps);
  if (!run) return;
  bool baked = false;
  auto table = gpu.composed_table_or_bake(run->key, [&] {
    baked = true;
    return gpu::bake_composed_table(gpu, steps, *run);
  });
  if (!table) {
    log::debug(kTarget, "[chain] the composed table was not baked: {}", table.message());
    return;
  }
  if (baked)
    log::debug(kTarget, "[chain] chain bake: {} steps into lut3d (composed), {}^3 under {:016x}", run->length,
               gpu::kComposedResolution, run->key);
  else
    log::debug(kTarget, "[chain] {} steps read as lut3d (composed), kept under {:016x}", run->length,
               run->key);
  steps = gpu::with_composed_run(steps, *run, std::move(*table));
}

// Runs of per-pixel stages from stage i as one GPU pass, finished into the caller's
// form at the end of the pipeline, forked into the stage after the run when it asks
// for a fork, else left as a frame. Nothing is built without a GPU context or with
// fewer than two steps; every failure after the scan gives nothing, so that the run
// loop runs stage i by itself and meets any lasting fault.
std::optional<FusedChain> try_fused_chain(const std::vector<std::unique_ptr<Stage>>& stages,
                                          const RunContext& ctx, const StageOutput& current, std::size_t i,
                                          std::uint64_t key, FinishMode mode, bool prev_cached) {
  if (!ctx.control.gpu) return std::nullopt;
  gpu::GpuContext& gpu = *ctx.control.gpu;
  std::vector<gpu::Step> steps;
  std::vector<const Stage*> owners;  // the stage of each step; none for a pending one
  std::shared_ptr<gpu::DeviceFrame> input;
  if (!prev_cached && current->kind() == StageFrame::Kind::Pending) {
    steps.push_back(gpu::pending_step(*current->pending()));
    owners.push_back(nullptr);
    input = gpu::pending_input(*current->pending());
  }
  std::string first_name;
  std::size_t contributed = 0;
  std::size_t j = i;
  for (; j < stages.size(); ++j) {
    const Stage& stage = *stages[j];
    if ((ctx.slots.pick_sink || ctx.slots.mask_sink) && stage.has_inspection()) break;
    if (ctx.slots.scan_analysis && stage.publishes_scan_analysis()) break;
    if (stage.is_noop()) {
      key = stage.chain_key(key);
      continue;
    }
    auto step = stage.pointwise_op(ctx, gpu);
    if (!step) break;
    steps.push_back(std::move(*step));
    if (!gpu::check_chain(steps)) {
      steps.pop_back();
      break;
    }
    owners.push_back(&stage);
    key = stage.chain_key(key);
    if (contributed++ == 0) first_name = stage.name();
  }
  if (steps.size() < 2) return std::nullopt;
  fold_curves_into_tables(ctx, gpu, steps, owners);
  compose_tables(gpu, steps);

  const auto resident = [&]() -> std::shared_ptr<gpu::DeviceFrame> {
    if (input) return input;
    const bool half = ctx.control.half_precision && gpu.half_precision();
    if (current->on_host()) {
      const auto bytes = gpu::frame_buffer_bytes(current->height(), current->width(), half);
      if (!bytes || !gpu::buffer_fits(gpu, *bytes)) return nullptr;
    }
    auto made = frame_on_device(*current, gpu, half);
    return made ? std::move(made).value() : nullptr;
  };

  if (mode != FinishMode::Float && j == stages.size()) {
    auto frame = resident();
    if (!frame) return std::nullopt;
    const std::string label = fmt::format("{} (fused, {} stages, finished)", first_name, contributed);
    if (mode == FinishMode::Texture) {
      auto target = gpu::run_pointwise_chain_texture(gpu, *frame, steps);
      if (!target) return std::nullopt;
      return FusedChain{label,
                        Finished(std::make_shared<DisplayTexture>(DisplayTexture{std::move(target).value()})),
                        key, j};
    }
    auto bytes = gpu::run_pointwise_chain_bytes(gpu, *frame, steps);
    if (!bytes) return std::nullopt;
    Rgba8 image{static_cast<std::uint32_t>(frame->width), static_cast<std::uint32_t>(frame->height),
                std::move(bytes).value()};
    return FusedChain{label, Finished(std::move(image)), key, j};
  }

  StageCache& last = *stages[j - 1]->cache_handle();
  // The stage that stopped the scan may ask for its first half to be forked off the
  // chain's final values; it then runs on the chain's result with the fork handed over.
  if (j < stages.size() && !last.contains(key) && gpu::check_chain(steps, true))
    if (auto fork = stages[j]->lut_form(ctx, gpu)) {
      Stage& f = *stages[j];
      auto frame = resident();
      if (!frame) return std::nullopt;
      auto out = gpu::run_pointwise_chain_output(gpu, *frame, steps, *fork);
      if (!out) return std::nullopt;
      StageOutput result = std::make_shared<const StageFrame>(std::move(out->frame));
      last.put(key, result);
      Carry carry{std::make_shared<const StageFrame>(std::move(out->release)),
                  out->band_means ? std::make_shared<const StageFrame>(std::move(out->band_means)) : nullptr};
      auto made = f.process(ctx, *result, key, std::move(carry));
      if (!made) return std::nullopt;
      return FusedChain{
          fmt::format("{} (fused, {} stages, forked into {})", first_name, contributed, f.name()),
          std::move(made).value(), f.chain_key(key), j + 1};
    }

  const std::string label = fmt::format("{} (fused, {} stages)", first_name, contributed);
  if (auto hit = last.get(key)) return FusedChain{label, StageOutput(hit), key, j};
  last.make_room(key);
  auto frame = resident();
  if (!frame) return std::nullopt;
  auto out = gpu::run_pointwise_chain(gpu, *frame, steps);
  if (!out) return std::nullopt;
  StageOutput result = std::make_shared<const StageFrame>(std::move(out).value());
  last.put(key, result);
  return FusedChain{label, std::move(result), key, j};
}

}  // namespace

void RunLog::file(std::uint64_t run, CachedOutput output) {
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [&](const auto& e) { return e.first == run; });
  if (entries_.size() >= kRunLogEntries) entries_.erase(entries_.begin());
  entries_.emplace_back(run, output);
}

std::optional<CachedOutput> RunLog::find(std::uint64_t run) const {
  std::lock_guard lock(mutex_);
  for (const auto& [key, output] : entries_)
    if (key == run) return output;
  return std::nullopt;
}

bool served_from_caches(const RunLog& log, std::span<const std::shared_ptr<StageCache>> caches,
                        std::uint64_t run) {
  const std::optional<CachedOutput> output = log.find(run);
  return output && output->stage < caches.size() && caches[output->stage]->contains(output->key);
}

namespace {

// Every stage that is not a no-op derives its values for the run; the first failure
// ends the run.
Status prepare_stages(const std::vector<std::unique_ptr<Stage>>& stages, const RunContext& ctx) {
  for (const auto& stage : stages)
    if (!stage->is_noop())
      if (auto prepared = stage->prepare(ctx); !prepared) return prepared;
  return success();
}

}  // namespace

RunOutcome Pipeline::run_stages(const RunContext& ctx, StageOutput input, FinishMode mode) {
  const float wb[3] = {ctx.wb_multipliers[0], ctx.wb_multipliers[1], ctx.wb_multipliers[2]};
  std::uint64_t key =
      source_key(input->height(), input->width(), ctx.source_tag[0], ctx.source_tag[1], wb,
                 ctx.profiles.film_stock, ctx.profiles.paper_stock, ctx.source_extra.value_or(0));
  // The clip white changes what the exposure stage makes of the same samples.
  if (ctx.clip_white) {
    const auto& w = *ctx.clip_white;
    key = HashStream().u64(key).f32(w[0]).f32(w[1]).f32(w[2]).finish();
  }
  if (auto prepared = prepare_stages(stages_, ctx); !prepared) return prepared.error();
  StageOutput current = std::move(input);
  if (ctx.control.gpu) {
    auto resident = resident_input(ctx, current);
    if (!resident) return resident.error();
    current = std::move(resident).value();
    ctx.control.gpu->clear_sync_timings();
    ctx.control.gpu->counters().reset_run();
    if (ctx.slots.timing_sink && ctx.control.gpu->has_timestamps()) ctx.control.gpu->begin_frame_timestamps();
  }
  Timings timings;
  bool prev_cached = false;
  last_cached_.reset();
  for (std::size_t i = 0; i < stages_.size();) {
    Stage& stage = *stages_[i];
    if (ctx.control.cancel && ctx.control.cancel->load()) return Error{"Processing cancelled"};
    if (ctx.control.progress) ctx.control.progress(stage.name(), i + 1, stages_.size());
    const auto t0 = std::chrono::steady_clock::now();
    // A run of stages fused into one device pass hands on its frame and carries on
    // after its last stage.
    if (auto chain = try_fused_chain(stages_, ctx, current, i, key, mode, prev_cached)) {
      timings.push_back({std::move(chain->label), std::chrono::steady_clock::now() - t0, true});
      if (auto* finished = std::get_if<Finished>(&chain->outcome))
        return std::variant<FrameOutcome, FinishedOutcome>(
            FinishedOutcome{std::move(*finished), std::move(timings)});
      current = std::move(std::get<StageOutput>(chain->outcome));
      key = chain->key;
      i = chain->next;
      last_cached_ = CachedOutput{i - 1, key};
      prev_cached = false;
      continue;
    }
    if ((ctx.slots.pick_sink || ctx.slots.mask_sink) && stage.has_inspection()) {
      auto inspected = stage.inspect(ctx, *current);
      if (!inspected) return inspected.error();
    }
    const std::uint64_t upstream = key;
    key = stage.chain_key(upstream);
    if (!stage.is_noop()) {
      prev_cached = stage.cache_contains(key);
      auto out = stage.process_owned(ctx, std::move(current), upstream, Carry{});
      if (!out) return out.error();
      current = std::move(out).value();
      last_cached_ = CachedOutput{i, key};
    }
    timings.push_back(
        {std::string(stage.name()), std::chrono::steady_clock::now() - t0, !current->on_host()});
    if (std::getenv("TINTAVER_TAP") != nullptr) {
      auto host = frame_to_host(*current);
      if (!host) return host.error();
      write_tap_line(stage.name(), host->get());
    }
    ++i;
  }
  return std::variant<FrameOutcome, FinishedOutcome>(FrameOutcome{std::move(current), std::move(timings)});
}

void Pipeline::clear_caches() {
  {
    std::lock_guard lock(input_lock_);
    held_input_.reset();
    held_device_input_.reset();
  }
  for (auto& s : stages_) s->clear_cache();
}

// Written without branches or calls (NaN fails scaled == scaled), so that the loops
// below that inline it run many pixels at once.
std::uint8_t quantise_level(float v) {
  const float scaled = v * 255.0f;
  return scaled == scaled
             ? static_cast<std::uint8_t>(static_cast<int>(std::min(std::max(scaled, 0.0f), 255.0f)))
             : std::uint8_t{0};
}

namespace {

#if defined(__x86_64__)
// quantise_level of the n pixels of three floats at `in` into `o`, four bytes a pixel
// with 255 fourth, four pixels at a time: their twelve floats scaled, NaN and what lies
// below 0 taken to 0 and what lies above 255 to 255 (the same levels as the single
// value's min and max give, a -0 as 0), truncated, and packed into bytes that a shuffle
// spreads over the four pixels beside their 255. Returns the pixels done.
[[gnu::target("avx2")]] std::size_t quantised_fours(const float* in, std::size_t n, std::uint8_t* o) {
  const __m128 scale = _mm_set1_ps(255.0f), zero = _mm_setzero_ps(), top = _mm_set1_ps(255.0f);
  const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xff000000u));
  const auto level = [&](__m128 v) {
    const __m128 scaled = _mm_mul_ps(v, scale);
    return _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(scaled, zero), top));
  };
  std::size_t c = 0;
  for (; c + 4 <= n; c += 4) {
    const float* p = in + 3 * c;
    const __m128i a = level(_mm_loadu_ps(p)), b = level(_mm_loadu_ps(p + 4)), d = level(_mm_loadu_ps(p + 8));
    const __m128i bytes = _mm_packus_epi16(_mm_packus_epi32(a, b), _mm_packus_epi32(d, d));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 4 * c),
                     _mm_or_si128(_mm_shuffle_epi8(bytes, spread), opaque));
  }
  return c;
}
#endif

}  // namespace

Result<Rgba8> quantise_to_bytes(const StageFrame& frame) {
  Rgba8 out;
  out.height = static_cast<std::uint32_t>(frame.height());
  out.width = static_cast<std::uint32_t>(frame.width());
  if (!frame.on_host()) {
    auto device = frame.kind() == StageFrame::Kind::Device
                      ? Result<std::shared_ptr<gpu::DeviceFrame>>(frame.device())
                      : gpu::run_pending(*frame.pending());
    if (!device) return device.error();
    auto bytes = gpu::quantise_gpu(gpu::frame_context(**device), **device);
    if (!bytes) return bytes.error();
    out.pixels = std::move(bytes).value();
    return out;
  }
  const ImageFrame& f = frame.host();
  out.pixels.resize(f.pixels() * 4);
  const std::size_t ch = f.channels();
  // Three channels a pixel, the common frame, run a loop of their own without the
  // channel test, one that the processor does many pixels at once.
  if (ch == 3) {
    const bool wide = eight_lanes();
    parallel_rows(f.height(), [&](std::size_t r) {
      const float* in = f.data() + r * f.width() * 3;
      std::uint8_t* o = out.pixels.data() + r * f.width() * 4;
      std::size_t c = 0;
#if defined(__x86_64__)
      if (wide) c = quantised_fours(in, f.width(), o);
#endif
      for (; c < f.width(); ++c) {
        o[4 * c] = quantise_level(in[3 * c]);
        o[4 * c + 1] = quantise_level(in[3 * c + 1]);
        o[4 * c + 2] = quantise_level(in[3 * c + 2]);
        o[4 * c + 3] = 255;
      }
    });
    return out;
  }
  parallel_rows(f.height(), [&](std::size_t r) {
    for (std::size_t c = 0; c < f.width(); ++c) {
      const std::size_t p = r * f.width() + c;
      for (std::size_t k = 0; k < 3; ++k)
        out.pixels[p * 4 + k] = quantise_level(k < ch ? f.data()[p * ch + k] : 0.0f);
      out.pixels[p * 4 + 3] = 255;
    }
  });
  return out;
}

std::string timing_report(const Timings& timings, const gpu::GpuContext* gpu) {
  unsigned __int128 total = 0;
  std::vector<std::uint64_t> ms;
  for (const auto& t : timings) {
    const std::uint64_t m = static_cast<std::uint64_t>(t.elapsed.count() / 1'000'000);
    ms.push_back(m);
    total += m;
  }
  const auto total64 = static_cast<std::uint64_t>(total);
  std::string text = fmt::format("stages, {} ms in total", total64);
  for (std::size_t i = 0; i < timings.size(); ++i) {
    const float share =
        total64 == 0 ? 0.0f : static_cast<float>(ms[i]) * 100.0f / static_cast<float>(total64);
    text += fmt::format("\n  {:<52} {:>5} ms  {:>4.0f}%", timings[i].label, ms[i], share);
  }
  if (gpu == nullptr) return text;
  text += "\n  " + gpu->counters().line();
  if (gpu->sync_timing()) {
    const auto entries = gpu->sync_timing_entries();
    std::uint64_t total_us = 0;
    for (const auto& e : entries) total_us += std::get<2>(e);
    text += fmt::format("\nGPU kernels (serialised, {:.1f} ms in total):",
                        static_cast<double>(total_us) / 1000.0);
    for (const auto& [label, passes, us] : entries)
      text += fmt::format(
          "\n  {:<24} {:>8.1f} ms  {:>3} x  {:>4.0f}%", label, static_cast<double>(us) / 1000.0, passes,
          static_cast<float>(us) * 100.0f / static_cast<float>(std::max<std::uint64_t>(total_us, 1)));
  }
  return text;
}

void report_timings(const Timings& timings, const RunContext& ctx) {
  if (ctx.control.gpu && ctx.slots.timing_sink) {
    std::lock_guard lock(ctx.slots.timing_sink->mutex);
    ctx.slots.timing_sink->frame = ctx.control.gpu->end_frame_timestamps();
  }
  if (log::enabled(kStageTraitTarget, log::Level::Debug))
    log::write(kStageTraitTarget, log::Level::Debug, timing_report(timings, ctx.control.gpu.get()));
}

namespace {

// The tail of the byte and texture finishes: quantises the run's frame (letting go of
// it), times that as "Quantise" and reports the run's timings.
Result<Rgba8> quantise_outcome(FrameOutcome& frame, const RunContext& ctx) {
  const auto t = std::chrono::steady_clock::now();
  auto bytes = quantise_to_bytes(*frame.frame);
  frame.frame.reset();
  if (!bytes) return bytes.error();
  frame.timings.push_back({"Quantise", std::chrono::steady_clock::now() - t});
  report_timings(frame.timings, ctx);
  return bytes;
}

}  // namespace

Result<Rgba8> Pipeline::finish_bytes(const RunContext& ctx, StageOutput input) {
  auto run = run_stages(ctx, std::move(input), FinishMode::Bytes);
  if (!run) return run.error();
  if (auto* finished = std::get_if<FinishedOutcome>(&*run)) {
    report_timings(finished->timings, ctx);
    if (auto* bytes = std::get_if<Rgba8>(&finished->output)) return std::move(*bytes);
    return Error{"a byte finish produced a texture"};
  }
  return quantise_outcome(std::get<FrameOutcome>(*run), ctx);
}

Result<std::variant<Rgba8, std::shared_ptr<DisplayTexture>>> Pipeline::finish_texture(const RunContext& ctx,
                                                                                      StageOutput input) {
  const auto fits = [&](const StageFrame& f) {
    return ctx.control.gpu && f.height() <= ctx.control.gpu->limits().max_texture_side &&
           f.width() <= ctx.control.gpu->limits().max_texture_side;
  };
  const FinishMode mode = fits(*input) ? FinishMode::Texture : FinishMode::Bytes;
  auto run = run_stages(ctx, std::move(input), mode);
  if (!run) return run.error();
  if (auto* finished = std::get_if<FinishedOutcome>(&*run)) {
    report_timings(finished->timings, ctx);
    return std::move(finished->output);
  }
  auto& frame = std::get<FrameOutcome>(*run);
  if (!frame.frame->on_host() && fits(*frame.frame)) {
    const auto t = std::chrono::steady_clock::now();
    auto device = frame_on_device(*frame.frame, *ctx.control.gpu, false);
    frame.frame.reset();
    if (!device) return device.error();
    auto target = gpu::finish_texture(*ctx.control.gpu, **device);
    if (!target) return target.error();
    frame.timings.push_back({"Quantise", std::chrono::steady_clock::now() - t});
    report_timings(frame.timings, ctx);
    return std::variant<Rgba8, std::shared_ptr<DisplayTexture>>(
        std::make_shared<DisplayTexture>(DisplayTexture{std::move(target).value()}));
  }
  auto bytes = quantise_outcome(frame, ctx);
  if (!bytes) return bytes.error();
  return std::variant<Rgba8, std::shared_ptr<DisplayTexture>>(std::move(bytes).value());
}

Result<ImageFrame> Pipeline::finish_float(const RunContext& ctx, StageOutput input) {
  const StageFrame* given = input.get();
  auto run = run_stages(ctx, std::move(input), FinishMode::Float);
  if (!run) return run.error();
  if (std::holds_alternative<FinishedOutcome>(*run)) stop("the float finish leaves a frame");
  auto& outcome = std::get<FrameOutcome>(*run);
  const auto t = std::chrono::steady_clock::now();
  const bool was_host = outcome.frame->on_host();
  ImageFrame result;
  if (was_host) {
    // Moved out when this run holds the last reference, copied when a cache shares it.
    if (outcome.frame.use_count() == 1 && outcome.frame.get() != given)
      result = std::move(const_cast<StageFrame&>(*outcome.frame).host_mut());
    else
      result = copy_frame(outcome.frame->host());
  } else {
    auto host = frame_to_host(*outcome.frame);
    if (!host) return host.error();
    result = copy_frame(host->get());
  }
  outcome.frame.reset();
  if (!was_host) outcome.timings.push_back({"Readback", std::chrono::steady_clock::now() - t});
  report_timings(outcome.timings, ctx);
  return result;
}

}  // namespace tintaver::film_simulation
