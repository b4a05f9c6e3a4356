// The stage framework: the `Stage` interface, the common skeleton every stage object
// shares (chain key, output cache, GPU attempt, CPU fallback, half-precision probe,
// settings exchange), and the run context. The settings interface is in
// film_simulation/stage_settings.hpp.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "film_simulation/extent.hpp"
#include "film_simulation/frame.hpp"
#include "film_simulation/stage_cache.hpp"
#include "film_simulation/stage_settings.hpp"
#include "util/half.hpp"
#include "util/result.hpp"
#include "util/siphash.hpp"

namespace tintaver::film_data {
struct Profile;
}
namespace tintaver::gpu {
struct GpuContext;
struct Step;
struct Fork;
}  // namespace tintaver::gpu

namespace tintaver::film_simulation {

class BufferPool;
struct HostStep;
struct PickSink;
struct MaskSink;
struct TimingSink;
struct ScanAnalysisRequest;
struct NegativeInversion;
struct FusionReference;
struct FusionSink;

inline constexpr std::string_view kStageTraitTarget = "tintaver::film_simulation::stage_trait";

// How one run is carried out: the device (none on the CPU path), the precision asked
// for, the work planes, and the caller's cancel flag and progress report.
struct RunControl {
  std::shared_ptr<gpu::GpuContext> gpu;
  bool half_precision = false;
  std::shared_ptr<std::mutex> pool_lock;
  std::shared_ptr<BufferPool> pool;
  std::shared_ptr<std::atomic<bool>> cancel;
  std::function<void(std::string_view stage, std::size_t index, std::size_t count)> progress;
};

// The slots through which the stages hand inspection data back to the caller.
struct PublishSlots {
  std::shared_ptr<ScanAnalysisRequest> scan_analysis;
  std::shared_ptr<PickSink> pick_sink;
  std::shared_ptr<MaskSink> mask_sink;
  std::shared_ptr<TimingSink> timing_sink;
  std::shared_ptr<FusionSink> fusion_sink;  // the HDR stage's newly computed models
};

// The stocks of the run and their profiles as developed for it. `no_print` is set when
// the film itself is scanned (a positive film, or a scan route).
struct RunProfiles {
  std::string film_stock;
  std::string paper_stock;
  std::shared_ptr<const film_data::Profile> film;
  std::shared_ptr<const film_data::Profile> paper;
  bool film_is_positive = false;
  bool no_print = false;
};

// A clone of the settings of all twelve stages, immutable once taken.
using SettingsSnapshot = std::shared_ptr<const std::vector<std::unique_ptr<StageSettings>>>;

// The neutral filtration (yellow, magenta, cyan in CC) under which a print of mid grey
// lit by the scene light comes out grey, for an enlarger lamp and a scene light's name.
// The render layer finds it with probe renders and remembers it for its next renders.
using SceneLightBalance = std::function<std::array<float, 3>(const std::string& enlarger_illuminant,
                                                             const std::string& scene_light)>;

// What one run is, which the render cores fill and every stage reads; each stage's
// prepare step derives its own values from it.
struct RunContext {
  RunControl control;
  PublishSlots slots;
  RunProfiles profiles;
  // The settings the run was handed, one record per stage, from which the prepare steps
  // read the records of the other stages their values depend on; none for a stage run
  // on its own.
  SettingsSnapshot settings;
  // The frame the pipeline renders within the whole picture: its top-left pixel and size.
  Extent frame;

  // The source's identity, read by the run loop.
  std::uint32_t source_tag[2] = {0, 0};
  float wb_multipliers[3] = {1, 1, 1};
  // The colour the input holds where its sensor clipped (a developed raw): a pixel
  // near it kept no colour of the scene, so the exposure stage makes it neutral.
  std::optional<std::array<float, 3>> clip_white;
  std::optional<std::uint64_t> source_extra;  // identity value of an auxiliary input

  // The values the render core reads off the look and the picture for the stages; first
  // the HDR stage's model of the whole picture with the frame's place in it.
  std::shared_ptr<const FusionReference> fusion_reference;
  float auto_exposure_ev = 0;
  float um_per_px = 0;
  std::optional<std::string> scene_illuminant;
  // How a print lit by the scene light finds its neutral filtration; without it the
  // print takes the table's.
  SceneLightBalance scene_light_balance;
  bool full_evaluation = false;  // the negation of the optical stage's fast switch
  float film_offset_ev = 0;
  std::shared_ptr<const std::array<std::array<float, 3>, 81>> dichroic_filters;
};

// The record of type T among the settings the run was handed; nullptr for a run handed
// none.
template <typename T>
const T* run_settings(const RunContext& ctx) {
  if (!ctx.settings) return nullptr;
  for (const auto& s : *ctx.settings)
    if (const T* t = s->as<T>()) return t;
  stop("the pipeline is built by `create_pipeline` and holds one of each");
}

// Two optional GPU frames a fused chain may hand a stage's GPU path: the fork's
// release and, for a banded fork, its band means.
struct Carry {
  StageOutput first;
  StageOutput second;
};

// What a stage's GPU path answers.
struct NotHandled {};
using GpuAnswer = std::variant<NotHandled, Error, StageOutput>;
// What a stage's CPU path answers: an already shared output, or a new frame.
using CpuAnswer = std::variant<StageOutput, ImageFrame>;

// The interface of the twelve runnable stage objects.
class Stage {
 public:
  virtual ~Stage() = default;

  virtual std::string_view name() const = 0;
  virtual bool is_noop() const = 0;
  virtual std::uint64_t chain_key(std::uint64_t upstream) const = 0;
  virtual bool cache_contains(std::uint64_t key) const = 0;
  virtual std::optional<gpu::Step> pointwise_op(const RunContext&, gpu::GpuContext&) const;
  // The stage's CPU path as one per-pixel step (a table or curves), from which a fused
  // device chain folds curves into the read of the table after them; none by default.
  virtual std::optional<HostStep> host_step(const RunContext&) const;
  virtual bool has_inspection() const { return false; }
  virtual bool publishes_scan_analysis() const { return false; }
  virtual bool ends_fused_run() const { return false; }
  virtual Status inspect(const RunContext&, const StageFrame&) { return success(); }
  // What the stage asks a fused chain before it to write beside its result, handed to
  // its `process` in the carry.
  virtual std::optional<gpu::Fork> lut_form(const RunContext&, gpu::GpuContext&) const;
  // Derives the stage's values for one run from its context and settings, once before
  // the stage runs: the pipeline prepares every stage that is not a no-op, and a direct
  // caller of `process` or `pointwise_op` prepares the stage first. A failure ends the
  // run with its text.
  virtual Status prepare(const RunContext&) { return success(); }
  virtual Result<StageOutput> process(const RunContext& ctx, const StageFrame& input, std::uint64_t upstream,
                                      Carry carry) = 0;
  // `process` on an input the caller hands over: a stage whose CPU path is pointwise
  // writes its output over an input that nothing else holds (no cache, no caller), so
  // that the run takes no fresh frame for it; otherwise `process`.
  virtual Result<StageOutput> process_owned(const RunContext& ctx, StageOutput input, std::uint64_t upstream,
                                            Carry carry) {
    return process(ctx, *input, upstream, std::move(carry));
  }
  virtual void clear_cache() = 0;
  virtual void clear_output_cache() = 0;
  virtual void resize_cache(std::size_t n) = 0;
  virtual void set_caching(bool on) = 0;
  virtual std::size_t cache_bytes() const = 0;
  virtual std::shared_ptr<StageCache> cache_handle() const = 0;
  virtual void set_settings(const StageSettings& settings) = 0;
  virtual std::unique_ptr<StageSettings> default_settings() const = 0;
  virtual const StageSettings& settings_any() const = 0;
  virtual StageSettings& settings_any_mut() = 0;
};

// Values a stage derived in its prepare step for the run at hand.
template <typename T>
class PerRun {
 public:
  void set(T value) { value_ = std::move(value); }
  const T& get() const {
    if (!value_) stop("a stage ran before its prepare step");
    return *value_;
  }
  // The values of the last prepare step; nullptr before the first.
  const T* last() const { return value_ ? &*value_ : nullptr; }

 private:
  std::optional<T> value_;
};

// The skeleton of every stage object over its settings record `S`. A stage fills in
// `run_cpu` (and `run_gpu` where it has a GPU path); stages with table caches
// add them to `table_caches_`, which follows every operation on the output cache.
template <typename S>
class StageBase : public Stage {
 public:
  explicit StageBase(std::size_t cache_entries) : cache_(std::make_shared<StageCache>(cache_entries)) {}

  std::string_view name() const override { return S::kName; }
  bool is_noop() const override { return settings_.is_noop(); }
  std::uint64_t chain_key(std::uint64_t upstream) const override { return settings_.chain_key(upstream); }
  bool cache_contains(std::uint64_t key) const override { return cache_->contains(key); }

  Result<StageOutput> process(const RunContext& ctx, const StageFrame& input, std::uint64_t upstream,
                              Carry carry) override {
    const std::uint64_t key = chain_key(upstream);
    const bool probe = probes_cache(ctx);
    if (ctx.control.gpu) {
      if (probe)
        if (auto hit = cache_->get(key)) return StageOutput(hit);
      cache_->make_room(key);
      GpuAnswer answer = run_gpu(ctx, input, carry);
      if (auto* e = std::get_if<Error>(&answer)) return *e;
      if (auto* out = std::get_if<StageOutput>(&answer)) {
        cache_->put(key, *out);
        return *out;
      }
    }
    carry = Carry{};
    auto host = frame_to_host(input);
    if (!host) return host.error();
    if (probe)
      if (auto hit = cache_->get(key)) return StageOutput(hit);
    cache_->make_room(key);
    auto answer = run_cpu(ctx, host->get());
    if (!answer) return answer.error();
    if (auto* shared = std::get_if<StageOutput>(&*answer)) return *shared;
    ImageFrame frame = std::move(std::get<ImageFrame>(*answer));
    if (f16_probe_enabled()) round_through_f16(frame.samples());
    StageOutput out = share_host(std::move(frame));
    cache_->put(key, out);
    return out;
  }

  Result<StageOutput> process_owned(const RunContext& ctx, StageOutput input, std::uint64_t upstream,
                                    Carry carry) override {
    if (ctx.control.gpu || input.use_count() != 1 || !input->on_host() || !runs_in_place(ctx, input->host()))
      return process(ctx, *input, upstream, std::move(carry));
    const std::uint64_t key = chain_key(upstream);
    if (probes_cache(ctx))
      if (auto hit = cache_->get(key)) return StageOutput(hit);
    // Nothing else holds the frame: it becomes the output.
    ImageFrame& frame = const_cast<StageFrame&>(*input).host_mut();
    if (Status done = run_cpu_in_place(ctx, frame); !done) return done.error();
    if (f16_probe_enabled()) round_through_f16(frame.samples());
    cache_->put(key, input);
    return input;
  }

  void clear_cache() override {
    cache_->clear();
    table_caches_.clear();
  }
  void clear_output_cache() override { cache_->clear(); }
  void resize_cache(std::size_t n) override {
    cache_->resize(n);
    table_caches_.resize(n);
  }
  void set_caching(bool on) override {
    cache_->set_enabled(on);
    table_caches_.set_enabled(on);
  }
  std::size_t cache_bytes() const override { return cache_->bytes(); }
  std::shared_ptr<StageCache> cache_handle() const override { return cache_; }

  void set_settings(const StageSettings& handed) override {
    const S* record = handed.as<S>();
    if (!record) stop("stage '{}' was handed '{}' settings", S::kName, handed.name());
    settings_ = *record;
  }
  std::unique_ptr<StageSettings> default_settings() const override { return std::make_unique<S>(); }
  const StageSettings& settings_any() const override { return settings_; }
  StageSettings& settings_any_mut() override { return settings_; }

  const S& settings() const { return settings_; }
  S& settings() { return settings_; }

 protected:
  virtual GpuAnswer run_gpu(const RunContext&, const StageFrame&, Carry&) { return NotHandled{}; }
  // Whether this run may answer from the output cache (the result is stored either way).
  virtual bool probes_cache(const RunContext&) const { return true; }
  virtual Result<CpuAnswer> run_cpu(const RunContext& ctx, const ImageFrame& input) = 0;
  // Whether the CPU path can write its output over this input, and that path: the
  // same values `run_cpu` gives, written in place.
  virtual bool runs_in_place(const RunContext&, const ImageFrame&) const { return false; }
  virtual Status run_cpu_in_place(const RunContext&, ImageFrame&) {
    return error("the stage does not run in place");
  }

  S settings_;
  std::shared_ptr<StageCache> cache_;
  TableCaches table_caches_;
};

}  // namespace tintaver::film_simulation
