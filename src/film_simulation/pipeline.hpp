// The pipeline: the twelve stage objects in their fixed order with an editable list
// of their settings, the run loop over them, and the finishers that turn the last
// frame into the caller's form with a timing report.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "film_simulation/stage_trait.hpp"
#include "util/frame_memory.hpp"

namespace tintaver::gpu {
class GpuContext;
struct KernelSource;
struct RenderTarget;
struct FrameTimestamps;
}  // namespace tintaver::gpu

namespace tintaver::film_simulation {

inline constexpr std::size_t kStageCount = 12;

// An 8-bit RGBA image (alpha 255): the byte form of a finished render.
struct Rgba8 {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  PictureBytes pixels;  // height x width x 4
};

// The GPU render-target texture with its display levels filled.
struct DisplayTexture {
  std::shared_ptr<gpu::RenderTarget> target;
};

// Where a run leaves its device timestamps for its caller (the frame-time overlay,
// the `--render` command), which reads them with `gpu::read_frame_timestamps`.
struct TimingSink {
  std::mutex mutex;
  std::shared_ptr<gpu::FrameTimestamps> frame;
};

struct StageTiming {
  std::string label;
  std::chrono::nanoseconds elapsed{0};
  bool on_device = false;  // a fused chain, or a stage whose output stayed on the device
};
using Timings = std::vector<StageTiming>;

enum class FinishMode { Float = 0, Bytes = 1, Texture = 2 };

struct FrameOutcome {
  StageOutput frame;
  Timings timings;
};
struct FinishedOutcome {
  std::variant<Rgba8, std::shared_ptr<DisplayTexture>> output;
  Timings timings;
};
using RunOutcome = Result<std::variant<FrameOutcome, FinishedOutcome>>;

// Where a run left its last output in a stage cache: the stage and the chain key.
struct CachedOutput {
  std::size_t stage = 0;
  std::uint64_t key = 0;
  bool operator==(const CachedOutput&) const = default;
};

// Where a pipeline's runs left their outputs, filed by the callers' run keys, the
// newest `kRunLogEntries` kept. The pipeline's owner shares it, as it shares the stage
// caches, to ask on its own thread whether a render would come straight from them.
class RunLog {
 public:
  void file(std::uint64_t run, CachedOutput output);
  std::optional<CachedOutput> find(std::uint64_t run) const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::uint64_t, CachedOutput>> entries_;  // oldest first
};
inline constexpr std::size_t kRunLogEntries = 256;

// Whether the run filed under `run` left an output that its stage's cache still holds:
// a render of the same look over the same input would come from the caches. Asks the
// cache with `contains`, which leaves its recency alone.
bool served_from_caches(const RunLog& log, std::span<const std::shared_ptr<StageCache>> caches,
                        std::uint64_t run);

class Pipeline {
 public:
  Pipeline(std::vector<std::unique_ptr<Stage>> stages, SettingsList settings);

  std::vector<std::unique_ptr<Stage>>& stages() { return stages_; }
  const std::vector<std::unique_ptr<Stage>>& stages() const { return stages_; }
  SettingsList& settings() { return settings_; }
  const SettingsList& settings() const { return settings_; }
  const std::vector<std::shared_ptr<StageCache>>& cache_handles() const { return cache_handles_; }
  // Where the pipeline's runs left their outputs, as their callers filed them.
  const std::shared_ptr<RunLog>& run_log() const { return run_log_; }
  // Where the last run left its last output in a stage cache: none before any run, or
  // when it stored nothing. Meaningful after a run that succeeded.
  const std::optional<CachedOutput>& last_cached_output() const { return last_cached_; }

  // The first settings record of type T in the editable list, or nullptr.
  template <typename T>
  T* settings_of() {
    for (auto& s : settings_)
      if (auto* t = s->as_mut<T>()) return t;
    return nullptr;
  }

  // The one settings record of type T; a pipeline without it is a broken invariant.
  template <typename T>
  T& stage_settings() {
    if (T* t = settings_of<T>()) return *t;
    stop("the pipeline is built by `create_pipeline` and holds one of each");
  }

  SettingsSnapshot snapshot() const;
  void restore_snapshot(const std::vector<std::unique_ptr<StageSettings>>& snapshot);
  // Hands entry i of a snapshot to stage i (the render cores' hand-over).
  void hand_settings(const std::vector<std::unique_ptr<StageSettings>>& snapshot);

  // The run holds the input only until the first stage has made its output, so an
  // input handed over (moved in) is let go as soon as it has been read.
  RunOutcome run_stages(const RunContext& ctx, StageOutput input, FinishMode mode);
  void clear_caches();

  Result<Rgba8> finish_bytes(const RunContext& ctx, StageOutput input);
  Result<ImageFrame> finish_float(const RunContext& ctx, StageOutput input);
  // Without a GPU context (or above its texture limit) the texture finish gives bytes.
  Result<std::variant<Rgba8, std::shared_ptr<DisplayTexture>>> finish_texture(const RunContext& ctx,
                                                                              StageOutput input);

 private:
  std::vector<std::unique_ptr<Stage>> stages_;
  std::mutex input_lock_;
  StageOutput held_input_;
  StageOutput held_device_input_;
  SettingsList settings_;
  std::vector<std::shared_ptr<StageCache>> cache_handles_;
  std::shared_ptr<RunLog> run_log_ = std::make_shared<RunLog>();
  std::optional<CachedOutput> last_cached_;

  // The input frame of this run: on the device at the run's precision when the run has
  // a GPU context and the frame fits there, else the input itself.
  Result<StageOutput> resident_input(const RunContext& ctx, const StageOutput& input);
};

// The pipeline with every stage at its defaults and `n` cache entries per stage
// (the exposure stage keeps one).
std::unique_ptr<Pipeline> create_pipeline(std::size_t n);

// Every stage's kernel families, in stage order.
void add_stage_kernels(std::vector<gpu::KernelSource>& out, bool half_precision, bool device_addresses);

// The process-wide device context with the stages' kernels added (once); nothing when
// no device can be had.
std::shared_ptr<gpu::GpuContext> pipeline_gpu_context();

// The chain key that seeds a run.
std::uint64_t source_key(std::uint64_t height, std::uint64_t width, std::uint32_t tag0, std::uint32_t tag1,
                         const float (&wb)[3], std::string_view film_stock, std::string_view paper_stock,
                         std::uint64_t extra);

// Per channel clamp(v x 255, 0, 255) truncated toward zero (NaN gives 0), alpha 255;
// on the GPU for a frame resident there.
Result<Rgba8> quantise_to_bytes(const StageFrame& frame);
// The per-channel byte rule.
std::uint8_t quantise_level(float v);

// The timing report text ("stages, {} ms in total" and one line per entry), with
// the GPU counter line and, with TINTAVER_GPU_SYNC, the kernel table.
std::string timing_report(const Timings& timings, const gpu::GpuContext* gpu = nullptr);
// Hands the run's device timestamps to the timing sink, and emits the report as a
// debug event of the stage-trait target when that is enabled.
void report_timings(const Timings& timings, const RunContext& ctx);

}  // namespace tintaver::film_simulation
