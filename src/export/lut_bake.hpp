// The look baked into a 3-D LUT: a lattice of input codes rendered through the film
// pipeline with every spatial effect switched off, encoded in the output space; run
// on a "lut-bake" thread that reports through `LutBakeEvent`s, or directly.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "export/cube.hpp"
#include "film_data/profile.hpp"
#include "film_simulation/pipeline.hpp"
#include "look/develop_state.hpp"
#include "util/channel.hpp"
#include "util/result.hpp"

namespace tintaver::render_core {
struct RenderMemory;
}

namespace tintaver::lut_bake {

struct LutBakeJob {
  look::DevelopValues params;
  film_simulation::SettingsSnapshot settings;
  film_data::SharedProfile film;
  film_data::SharedProfile paper;
  // The memory of the renders the bake belongs to; none: the bake remembers on its own.
  std::shared_ptr<render_core::RenderMemory> memory;
};

// The job of a look: its profiles loaded by stock id.
Result<LutBakeJob> lut_bake_job(const look::DevelopValues& params, const SettingsList& stages);

// Points per side: 17, 33 or 65.
std::uint32_t lut_points(look::LutSize size);

// The R³ output triples in node order (red fastest), or the error text.
Result<std::vector<lut_export::Rgb>> bake_look_lut(const LutBakeJob& job,
                                                   const std::function<void(float)>& progress,
                                                   const std::shared_ptr<std::atomic<bool>>& cancel);

// "{film} {paper or slide} {R} {key:08x}" for this job.
std::string job_title(const LutBakeJob& job, std::uint32_t points);

namespace event {
struct Progress {
  float fraction;
};
struct Writing {};
struct Wrote {
  std::filesystem::path path;
};
struct Failed {
  std::string message;
};
}  // namespace event
using LutBakeEvent = std::variant<event::Progress, event::Writing, event::Wrote, event::Failed>;

struct LutBakeHandle {
  Channel<LutBakeEvent>::Receiver events;
  std::shared_ptr<std::atomic<bool>> cancel;
  float fraction = 0;
};

// The steps switched on that a 3-D table cannot hold, as codes 0-7 ascending:
// exposure, white balance, HDR, optical, DIR diffusion, grain, print diffusion, sharpen.
std::vector<std::uint8_t> active_steps(const look::WhiteBalanceParams& wb, const SettingsList& stages);
std::string_view step_name(std::uint8_t code);

// Starts the "lut-bake" thread writing into `destination` and returns at once.
LutBakeHandle spawn_lut_bake(LutBakeJob job, std::filesystem::path destination);

}  // namespace tintaver::lut_bake
