/*
 * Runs one pipeline on its own thread. Requests arrive through a channel and are handled one at a
 * time, so the pipeline and the scratch pool are used by this thread alone. A render goes through
 * the render core, or through the quick preview when a profile is absent, and its picture, timings
 * and measurements go back as one reply followed by a repaint call. Cancelled and failed renders
 * send no reply. The loop ends on Shutdown or when the channel yields nothing more.
 */
#include "render/worker.hpp"

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "film_simulation/enlarger_filters.hpp"
#include "film_simulation/scan_analysis.hpp"
#include "film_simulation/stages/exposure/exposure_settings.hpp"
#include "spectral/white_balance.hpp"
#include "util/float_cast.hpp"
#include "util/parallel.hpp"

namespace tintaver::worker {

using namespace film_simulation;

// Works on the job's input in host memory, fetching it from the device if need be, and gives a
// picture of the input's size. The frame needs at least three channels; further ones are skipped.
Result<Rgba8> preview_without_profiles(const render_core::RenderJob& job) {
  float exposure = 1.0f;
  for (const auto& s : *job.settings)
    if (const auto* e = s->as<ExposureSettings>()) {
      // Exposure is in stops: an input_ev of 1 doubles the light, -1 halves it. The first exposure
      // settings found decide.
      exposure = std::pow(2.0f, e->input_ev);
      break;
    }
  const auto& wb = job.params.white_balance;
  const auto g = spectral::white_balance_gains(wb.temperature_k, wb.tint);
  const float gains[3] = {g[0] * wb.red, g[1] * wb.green, g[2] * wb.blue};
  auto host = frame_to_host(*job.input);
  if (!host) return host.error();
  const ImageFrame& f = host->get();
  Rgba8 out{static_cast<std::uint32_t>(f.width()), static_cast<std::uint32_t>(f.height()),
            PictureBytes(f.pixels() * 4)};  // every byte is written below
  for (std::size_t p = 0; p < f.pixels(); ++p) {
    for (int c = 0; c < 3; ++c) {
      const float v = gains[c] * exposure * f.data()[p * f.channels() + c];
      // The sRGB curve. Negative values take the linear branch, so pow never sees a negative base;
      // 0.184 encodes to about 0.466, or 118.9 of 255.
      const float e = v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 0.41666666f) - 0.055f;
      const float scaled = e * 255.0f;
      // NaN is the one value unequal to itself and becomes 0; infinities are clamped to 0 or 255.
      out.pixels[p * 4 + c] =
          scaled != scaled ? 0 : saturating_cast<std::uint8_t>(std::fmin(std::fmax(scaled, 0.0f), 255.0f));
    }
    out.pixels[p * 4 + 3] = 255;
  }
  return out;
}

namespace {

void run_pipeline_worker(std::unique_ptr<Pipeline> pipeline, Channel<WorkerRequest>::Receiver requests,
                         ReplySender replies, const std::function<void()>& repaint) {
  // Loaded once and shared by all renders of this worker, which can't work without them.
  auto filters = dichroic_filters(false);
  if (!filters) stop("Failed to load embedded dichroic filters: {}", filters.message());
  const auto shared_filters = std::make_shared<const DichroicFilterSet>(*filters);
  render_core::SharedPool pool;
  while (auto message = requests.receive()) {
    if (auto* entries = std::get_if<request::SetCacheEntries>(&*message)) {
      for (auto& stage : pipeline->stages()) stage->resize_cache(entries->entries);
    } else if (std::holds_alternative<request::ClearCaches>(*message)) {
      pipeline->clear_caches();
    } else if (std::holds_alternative<request::Shutdown>(*message)) {
      std::fputs("[Worker] Shutting down\n", stderr);
      return;
    } else {
      render_core::RenderJob& job = *std::get<request::Render>(*message).job;
      // A job cancelled while it waited in the queue is dropped before any work, without a reply.
      if (job.cancel && job.cancel->load()) continue;
      const auto t0 = std::chrono::steady_clock::now();
      // Exports wait at their next step while the view renders.
      ForegroundWork foreground(foreground_gate());
      Result<FinishedImage> image = Error{""};
      if (!job.film_profile || !job.paper_profile) {
        auto bytes = preview_without_profiles(job);
        image =
            bytes ? Result<FinishedImage>(std::move(bytes).value()) : Result<FinishedImage>(bytes.error());
      } else {
        image = render_core::render_for_screen(*pipeline, job, job.film_profile, job.paper_profile,
                                               shared_filters, pool);
      }
      if (!image) {
        // Cancellation is told apart by its message text, so this string must stay equal to the
        // one the render returns, or cancelled renders would be logged as errors.
        if (image.message() != "Processing cancelled")
          std::fprintf(stderr, "[Worker] Pipeline error: %s\n", image.message().c_str());
        continue;
      }
      // Only a run through the stages is filed: after a preview, the last cached output would
      // belong to an earlier render.
      if (job.run_key && job.film_profile && job.paper_profile)
        if (const auto& cached = pipeline->last_cached_output())
          pipeline->run_log()->file(*job.run_key, *cached);
      RenderReply reply;
      reply.image = std::move(image).value();
      // The scanner's device measurement comes home on its own; the window polls it.
      if (job.scan_analysis) reply.histograms = job.scan_analysis->take_pending();
      // Taken before the histogram is counted, so that elapsed covers the render alone.
      reply.elapsed =
          std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0);
      // The histogram of host bytes, after the render's own time.
      if (const auto* rgba = std::get_if<film_simulation::Rgba8>(&reply.image))
        reply.display_histogram = film_simulation::display_histogram(*rgba);
      for (const auto& stage : pipeline->stages()) reply.cache_bytes += stage->cache_bytes();
      reply.request_id = job.request_id;
      if (job.timing_sink) {
        // The sink is shared with others, so its frame is moved out under its lock.
        std::lock_guard lock(job.timing_sink->mutex);
        reply.device_timing = std::move(job.timing_sink->frame);
      }
      reply.finished_at = std::chrono::steady_clock::now();
      replies.send(std::move(reply));
      // Asked after the send, so that the frame it brings finds the reply waiting.
      if (repaint) repaint();
    }
  }
}

}  // namespace

// The caller owns the returned thread and must join or detach it before it is destroyed; sending
// Shutdown first lets a join return.
std::pair<RequestSender, std::thread> spawn_pipeline_worker(std::unique_ptr<Pipeline> pipeline,
                                                            ReplySender replies,
                                                            std::function<void()> repaint) {
  auto [sender, receiver] = Channel<WorkerRequest>::make();
  try {
    std::thread thread([pipeline = std::move(pipeline), receiver = std::move(receiver),
                        replies = std::move(replies), repaint = std::move(repaint)]() mutable {
      // Linux allows 15 characters besides the terminator, and this name uses all of them.
      pthread_setname_np(pthread_self(), "pipeline-worker");
      run_pipeline_worker(std::move(pipeline), std::move(receiver), std::move(replies), repaint);
    });
    return {std::move(sender), std::move(thread)};
  } catch (const std::system_error& e) {
    stop("Failed to spawn pipeline worker thread: {}", e.what());
  }
}

void send_render_job(const RequestSender& sender, render_core::RenderJob job) {
  sender.send(request::Render{std::make_unique<render_core::RenderJob>(std::move(job))});
}

}  // namespace tintaver::worker
