// The render core: one render job through a pipeline of the caller's, from the
// settings hand-over and the run context to the finisher. This header holds the
// pieces every render shares: the scene illuminant and what renders remember.
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>

#include "film_data/profile.hpp"
#include "film_simulation/buffer_pool.hpp"
#include "film_simulation/enlarger.hpp"
#include "film_simulation/enlarger_filters.hpp"
#include "film_simulation/pipeline.hpp"
#include "look/develop_state.hpp"
#include "render/probe_render.hpp"
#include "render/render_input.hpp"
#include "render/screen_road.hpp"

namespace tintaver::render_core {

using DevelopValues = look::ModuleState;

// The scene illuminant last used for each film, paper and enlarger light, so that a
// drag keeps the light of the render before it.
class SceneIlluminantMemory {
 public:
  // The scene illuminant of a render. While the user drags a control (`interacting`)
  // the name last used for this film, paper and enlarger light stays; otherwise the
  // temperature's name is used and remembered.
  std::string scene_illuminant_name(bool interacting, float kelvin, std::string_view film_stock,
                                    std::string_view paper_stock, std::string_view enlarger_illuminant);

 private:
  using Key = std::tuple<std::string, std::string, std::string>;
  std::mutex lock_;
  std::map<Key, std::string> names_;
};

// What renders remember from one to the next: the scene illuminants and the scene-light
// balances. Its owner hands it to every render it orders: the application keeps one
// for all its views, exports, LUT bakes and thumbnails, so that a drag in one view and
// a balance found by any render hold for all of them; a command keeps one for its
// renders. A job handed none remembers on its own.
struct RenderMemory {
  SceneIlluminantMemory scene_illuminants;
  probe::BalanceCache balances;
};

// One render order: the look, the input cut to the rectangle to render, and the
// slots through which the stages hand inspection data back.
struct RenderJob {
  DevelopValues params;
  film_simulation::SettingsSnapshot settings;
  film_simulation::StageOutput input;
  std::shared_ptr<const film_simulation::ImageFrame> metering;  // what automatic exposure measures
  std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
  std::uint32_t full_width = 0, full_height = 0;
  std::uint32_t crop_x = 0, crop_y = 0;
  raw_processing::ClipWhite clip_white;  // where the input's sensor clipped, for a raw
  // The identity of the picture the input was cut from (`PictureImage::identity`); 0
  // for an input that is no picture's, whose stage outputs no other render then meets.
  std::uint64_t picture = 0;
  film_data::SharedProfile film_profile;
  film_data::SharedProfile paper_profile;
  std::uint64_t request_id = 0;
  std::function<void(std::string_view, std::size_t, std::size_t)> progress;
  std::shared_ptr<film_simulation::ScanAnalysisRequest> scan_analysis;
  std::shared_ptr<const film_simulation::FusionReference> fusion_maps;
  std::shared_ptr<film_simulation::FusionSink> fusion_sink;
  std::shared_ptr<film_simulation::PickSink> pick_sink;
  std::shared_ptr<film_simulation::MaskSink> mask_sink;
  std::shared_ptr<film_simulation::TimingSink> timing_sink;
  bool interacting = false;
  // The key of what this render is (the look and the input) under which a pipeline
  // worker files where the render left its output, for the owner's cache probes.
  std::optional<std::uint64_t> run_key;
  // A render whose stage outputs no later render reads (one render of a command, an
  // export): the stages keep none of them, only their tables.
  bool one_shot = false;
  look::Precision precision = look::Precision::Full;
  // What the window's OpenGL shares of a device texture, for a view render it draws;
  // none for every other render.
  std::shared_ptr<const SharingFacts> screen;
  // What this render reads and adds to of the renders before it: its owner's memory,
  // else one of its own.
  std::shared_ptr<RenderMemory> memory = std::make_shared<RenderMemory>();
};

// A job for the look `params` and `settings` over the cut-out input `in`: its frame,
// the metering frame and where the cut lies in the whole picture.
RenderJob job_over(DevelopValues params, film_simulation::SettingsSnapshot settings, const RenderInput& in);

// A pool shared by the renders of one renderer. Without a pool, each stage takes its
// scratch planes for itself and lets them go when it is done.
struct SharedPool {
  std::shared_ptr<std::mutex> lock = std::make_shared<std::mutex>();
  std::shared_ptr<film_simulation::BufferPool> pool = std::make_shared<film_simulation::BufferPool>();
};

using SharedFilters = std::shared_ptr<const film_simulation::DichroicFilterSet>;

// The render sequence finished as 8-bit pixels (export, the render command, sheet
// tiles) or as a float frame (LUT bakes, probe renders). A one-shot job hands its input
// to the pipeline (the job's input is empty after), which lets go of the frame once the
// first stage has read it.
Result<film_simulation::Rgba8> render_with_pipeline(film_simulation::Pipeline& pipeline, RenderJob& job,
                                                    film_data::SharedProfile film,
                                                    film_data::SharedProfile paper, SharedFilters filters,
                                                    const SharedPool& pool);
// A view render for the window: on a device whose textures the window's OpenGL shares
// (the job's `screen`, `choose_screen_road`), finished as a display texture whose
// writes have finished, else as 8-bit pixels. The road is logged once a process.
Result<std::variant<film_simulation::Rgba8, std::shared_ptr<film_simulation::DisplayTexture>>>
render_for_screen(film_simulation::Pipeline& pipeline, RenderJob& job, film_data::SharedProfile film,
                  film_data::SharedProfile paper, SharedFilters filters, const SharedPool& pool);
Result<film_simulation::ImageFrame> render_float_with_pipeline(film_simulation::Pipeline& pipeline,
                                                               const RenderJob& job,
                                                               film_data::SharedProfile film,
                                                               film_data::SharedProfile paper,
                                                               SharedFilters filters, const SharedPool& pool);

// Bakes the stock tables a render of this look reads (the spectral, enlarger and
// scanner tables) into the pipeline's table caches, by a render of a small grey patch
// on the CPU, so that they can be made while the picture is still being read. A render
// of the picture afterwards finds the tables whose keys it shares with the patch's and
// makes any other as before. The patch renders with the owner's `memory` (one of its
// own when none is given): a scene-light balance it searches for is the picture's too,
// so the picture's render neither searches nor reports it again. A look rendered on the
// device bakes its tables there, and nothing is made ahead for it.
void warm_stock_tables(film_simulation::Pipeline& pipeline, DevelopValues params,
                       film_simulation::SettingsSnapshot settings, film_data::SharedProfile film,
                       film_data::SharedProfile paper, SharedFilters filters,
                       std::shared_ptr<RenderMemory> memory);

// Builds the run context of a job: hands the settings to the stages, and sets down what
// the run is (the settings handed over, the profiles developed for the look, the scene
// light and how a print lit by it is balanced, the scale) and how it runs (pool, caches,
// exposure, white balance, device, slots). The stages derive their own values from it
// in their prepare steps: filtration, calibrations, the print's points.
Result<film_simulation::RunContext> prepare_render(film_simulation::Pipeline& pipeline, const RenderJob& job,
                                                   film_data::SharedProfile film,
                                                   film_data::SharedProfile paper, SharedFilters filters,
                                                   const SharedPool& pool);
// The clean-up after a successful finish (caches and pool when they are switched off).
void finish_render(film_simulation::Pipeline& pipeline, const RenderJob& job, const SharedPool& pool);

// The two source-tag values of a job's runs: the identity of its picture and where its
// input was cut from it, so that only a render of the same pixels meets its stage
// outputs; a job without a picture gets values no other run has.
std::array<std::uint32_t, 2> source_tags(const RenderJob& job);

// The illuminant named after a colour temperature: clamped to 1800-12000 K, rounded
// to 25 K; "D50", "D55", "D65", "D75" at those temperatures, "BB{K}" below 4000 K,
// else "D{K}".
std::string illuminant_name_for_temperature(float kelvin);

// The name when it parses as an illuminant, else "D50".
std::string illuminant_name_or_d50(std::string_view name);

}  // namespace tintaver::render_core
