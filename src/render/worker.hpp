// The "pipeline-worker" threads: each owns one pipeline for its whole life, takes
// requests in order, renders jobs through the render core and replies with the
// finished picture, its timings and what the stages published.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <variant>

#include "film_simulation/pipeline.hpp"
#include "film_simulation/scan_analysis.hpp"
#include "render/render_core.hpp"
#include "util/channel.hpp"

namespace tintaver::worker {

namespace request {
struct Render {
  std::unique_ptr<render_core::RenderJob> job;
};
struct SetCacheEntries {
  std::size_t entries;
};
struct ClearCaches {};
struct Shutdown {};
}  // namespace request
using WorkerRequest =
    std::variant<request::Render, request::SetCacheEntries, request::ClearCaches, request::Shutdown>;

// The finished picture: a GPU texture, or RGBA bytes.
using FinishedImage = std::variant<film_simulation::Rgba8, std::shared_ptr<film_simulation::DisplayTexture>>;

struct RenderReply {
  FinishedImage image;
  std::chrono::nanoseconds elapsed{0};
  std::chrono::steady_clock::time_point finished_at;
  std::uint64_t request_id = 0;
  std::uint64_t cache_bytes = 0;
  // The render's device timestamps, taken out of the job's timing sink; they resolve
  // a few frames later (`gpu::read_frame_timestamps`). None without device timing.
  std::shared_ptr<gpu::FrameTimestamps> device_timing;
  // The scanner's measurement of this render on its way back from the device (its
  // input's luminance counts, then its output's luminance and channel counts), taken
  // out of the job's analysis slot; the window polls it. None when the render did
  // not measure on the device.
  std::optional<gpu::HistogramPair> histograms;
  // The histogram of a picture of host bytes, counted on the worker's thread so that
  // the frame that takes the reply does not; none for a device texture.
  std::optional<film_simulation::OutputAnalysis> display_histogram;
};

using RequestSender = Channel<WorkerRequest>::Sender;
using ReplySender = Channel<RenderReply>::Sender;

// Starts a worker over `pipeline`; `repaint` is asked after every reply.
std::pair<RequestSender, std::thread> spawn_pipeline_worker(
    std::unique_ptr<film_simulation::Pipeline> pipeline, ReplySender replies, std::function<void()> repaint);

// Boxes the job and sends it; a worker that is gone drops it silently.
void send_render_job(const RequestSender& sender, render_core::RenderJob job);

// The quick picture of a job whose profiles are not loaded yet: exposure gain and
// white balance applied, sRGB-encoded, no stage run.
Result<film_simulation::Rgba8> preview_without_profiles(const render_core::RenderJob& job);

}  // namespace tintaver::worker
