#include "export/export_job.hpp"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <thread>

#include "export/export.hpp"
#include "film_simulation/enlarger_filters.hpp"
#include "raw/raw_processing.hpp"
#include "render/render_core.hpp"
#include "render/render_input.hpp"
#include "util/log.hpp"
#include "util/parallel.hpp"

namespace tintaver::export_job {

using namespace film_simulation;

float progress_of(const ExportEvent& e) {
  return std::visit(
      [](const auto& v) -> float {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, event::Loading>) return 0.45f * std::clamp(v.fraction, 0.0f, 1.0f);
        if constexpr (std::is_same_v<T, event::Rendering>)
          return 0.45f +
                 0.5f * static_cast<float>(v.done) / static_cast<float>(std::max<std::uint64_t>(v.total, 1));
        if constexpr (std::is_same_v<T, event::Writing>) return 0.95f;
        return 1.0f;
      },
      e);
}

namespace {

constexpr std::string_view kLog = "tintaver::export";

float load_fraction(const raw_processing::LoadEvent& e) {
  using namespace raw_processing::event;
  if (std::holds_alternative<Reading>(e)) return 0.05f;
  if (std::holds_alternative<Decoding>(e)) return 0.2f;
  if (const auto* d = std::get_if<ChromaDenoise>(&e)) return 0.2f + 0.35f * d->fraction;
  if (const auto* s = std::get_if<CaptureSharpen>(&e)) return 0.55f + 0.35f * s->fraction;
  if (std::holds_alternative<Downscaling>(e)) return 0.9f;
  return 1.0f;
}

}  // namespace

Result<Rgba8> render_export(const ExportJob& job, const std::shared_ptr<std::atomic<bool>>& cancel,
                            const Channel<ExportEvent>::Sender& events) {
  // Load progress is forwarded by a thread of its own while the picture loads; it ends
  // when the load drops its sender, and is joined so that every Loading event is sent
  // before anything that follows the load.
  auto [load_sender, load_events] = Channel<raw_processing::LoadEvent>::make();
  raw_processing::ProgressSender progress(std::move(load_sender));
  std::thread forwarder;
  try {
    forwarder = std::thread([load_events = std::move(load_events), events]() mutable {
      while (auto e = load_events.receive()) events.send(event::Loading{load_fraction(*e)});
    });
  } catch (const std::system_error&) {
    stop("failed to spawn thread");
  }
  look::InputParams input = job.params.input;
  input.resolution_mode = job.params.export_params.resolution;
  raw_processing::LoadOptions options = raw_processing::load_options(input, job.params.performance.gpu);
  options.interpolation = look::Interpolation::Full;
  // The stock tables the look reads are made on a thread of their own while the
  // picture loads, in the background as the rest of the export, so that their bake gives
  // the pool's threads up to the view's renders. Their failures are the render's to tell:
  // it makes what the thread did not, and fails as before; the load's failures still
  // come first.
  auto pipeline = create_pipeline(job.cache_entries);
  auto filters = dichroic_filters(false);
  std::shared_ptr<const DichroicFilterSet> shared_filters;
  if (filters) shared_filters = std::make_shared<const DichroicFilterSet>(*filters);
  std::exception_ptr thrown;
  std::jthread tables;
  if (shared_filters && job.film_profile && job.paper_profile) {
    try {
      tables = std::jthread(as_caller_runs([&] {
        try {
          render_core::warm_stock_tables(*pipeline, job.params, job.settings, job.film_profile,
                                         job.paper_profile, shared_filters, job.memory);
        } catch (...) {
          thrown = std::current_exception();
        }
      }));
    } catch (const std::system_error&) {
      stop("failed to spawn thread");
    }
  }
  // The load, too, begins once no render of the view is in flight.
  auto held = std::make_shared<std::atomic<int>>(foreground_gate().wait_until_clear() ? 1 : 0);
  auto loaded = raw_processing::load_picture(
      job.source, options, raw_processing::DevelopParams{job.params.denoise, job.params.capture_sharpen},
      progress);
  progress.reset();
  forwarder.join();
  if (tables.joinable()) tables.join();
  if (!loaded) return loaded.error();
  if (thrown) std::rethrow_exception(thrown);
  if (cancel->load()) return Error{"cancelled"};

  look::DevelopValues params = job.params;
  if (job.as_shot_balance && loaded->decoded && loaded->decoded->as_shot_gains)
    params.white_balance = look::as_shot_white_balance(*loaded->decoded->as_shot_gains);
  render_core::RenderJob render = render_core::job_over(
      params, job.settings, input_frame_of(*loaded->image, render_region(params, *loaded->image)));
  // The render reads only its input frame: the decoded picture is let go before it runs.
  *loaded = {};

  if (!filters) return error("dichroic filters: {}", filters.message());
  render_core::SharedPool pool;
  render.cancel = cancel;
  render.one_shot = true;
  render.film_profile = job.film_profile;
  render.paper_profile = job.paper_profile;
  if (job.memory) render.memory = job.memory;
  const std::size_t stages = pipeline->stages().size();
  // Before each of its steps the export waits while a render of the view is in flight.
  render.progress = [events, stages, held](std::string_view, std::size_t done, std::size_t total) {
    if (foreground_gate().wait_until_clear()) held->fetch_add(1);
    events.send(event::Rendering{done, std::max(total, stages)});
  };
  render.precision = job.params.export_params.precision;
  if (!job.film_profile || !job.paper_profile) return Error{"no film/paper profile loaded"};
  auto image = render_core::render_with_pipeline(*pipeline, render, job.film_profile, job.paper_profile,
                                                 shared_filters, pool);
  if (const int steps = held->load(); steps > 0)
    log::debug(kLog, "export of {} held at {} steps while the view rendered", job.source.filename().string(),
               steps);
  return image;
}

void run_export_job(const ExportJob& job, const std::shared_ptr<std::atomic<bool>>& cancel,
                    const Channel<ExportEvent>::Sender& events) {
  auto image = render_export(job, cancel, events);
  if (!image) {
    events.send(event::Failed{image.message()});
    return;
  }
  foreground_gate().wait_until_clear();
  events.send(event::Writing{});
  auto path = write_export(image->pixels, image->width, image->height, job.params.export_params,
                           job.params.behaviour.export_overwrite, job.source);
  if (!path) {
    events.send(event::Failed{"could not write the file"});
    return;
  }
  events.send(event::Written{*path});
}

ExportHandle spawn_export(ExportJob job) {
  auto [sender, receiver] = Channel<ExportEvent>::make();
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  try {
    std::thread([job = std::move(job), cancel, sender = sender] {
      pthread_setname_np(pthread_self(), "export-render");
      // An export, or a batch export's picture, shares the pool with the view: the
      // view's renders go first.
      in_background([&] { run_export_job(job, cancel, sender); });
    }).detach();
  } catch (const std::system_error&) {
    stop("failed to spawn export thread");
  }
  return ExportHandle{std::move(receiver), cancel, 0};
}

}  // namespace tintaver::export_job
