// One export on its own "export-render" thread: the source decoded again at the
// export resolution, rendered through a pipeline of its own and written, with its
// progress and result reported through `ExportEvent`s.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <variant>

#include "film_data/profile.hpp"
#include "film_simulation/pipeline.hpp"
#include "look/develop_state.hpp"
#include "util/channel.hpp"

namespace tintaver::render_core {
struct RenderMemory;
}

namespace tintaver::export_job {

struct ExportJob {
  std::filesystem::path source;
  look::DevelopValues params;
  film_simulation::SettingsSnapshot settings;
  film_data::SharedProfile film_profile;
  film_data::SharedProfile paper_profile;
  std::size_t cache_entries = 1;
  // The memory of the renders the export belongs to; none: the export remembers on its own.
  std::shared_ptr<render_core::RenderMemory> memory;
  // The picture's as-shot white balance, read from its file, replaces the job's: for a
  // look that does not set the white balance of a picture that is not open.
  bool as_shot_balance = false;
};

namespace event {
struct Loading {
  float fraction;
};
struct Rendering {
  std::uint64_t done, total;
};
struct Writing {};
struct Written {
  std::filesystem::path path;
};
struct Failed {
  std::string message;
};
}  // namespace event
using ExportEvent =
    std::variant<event::Loading, event::Rendering, event::Writing, event::Written, event::Failed>;

struct ExportHandle {
  Channel<ExportEvent>::Receiver events;
  std::shared_ptr<std::atomic<bool>> cancel;
  float progress = 0;
};

// The progress shown for an event: loading 0-0.45, rendering 0.45-0.95, then 0.95, 1.
float progress_of(const ExportEvent& e);

// Decodes, renders and returns the RGBA picture of the export, sending its progress.
Result<film_simulation::Rgba8> render_export(const ExportJob& job,
                                             const std::shared_ptr<std::atomic<bool>>& cancel,
                                             const Channel<ExportEvent>::Sender& events);

// The thread body: render, then write, sending the events.
void run_export_job(const ExportJob& job, const std::shared_ptr<std::atomic<bool>>& cancel,
                    const Channel<ExportEvent>::Sender& events);

ExportHandle spawn_export(ExportJob job);

}  // namespace tintaver::export_job
