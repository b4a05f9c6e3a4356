/*
 * Turns a look into a colour table by rendering a small picture that holds each lattice colour
 * once. The job's settings are cloned and stripped of what depends on neighbouring pixels, the
 * lattice goes through an ordinary film pipeline, and each resulting pixel is encoded as one node.
 * The spawned thread does this, then writes the cube file, sending events to the handle returned
 * to the caller. Separately, the functions at the end tell which enabled steps of a look the table
 * leaves out.
 */
#include "export/lut_bake.hpp"

#include <pthread.h>

#include <algorithm>
#include <thread>

#include "film_data/profile_store.hpp"
#include "film_simulation/enlarger_filters.hpp"
#include "film_simulation/stages/density/density_settings.hpp"
#include "film_simulation/stages/enlarger/enlarger_settings.hpp"
#include "film_simulation/stages/exposure/exposure_settings.hpp"
#include "film_simulation/stages/grain/grain_settings.hpp"
#include "film_simulation/stages/hdr/hdr_settings.hpp"
#include "film_simulation/stages/optical/optical_settings.hpp"
#include "film_simulation/stages/sharpen/sharpen_settings.hpp"
#include "gamut/spaces.hpp"
#include "render/render_core.hpp"
#include "render/stock_bundle.hpp"
#include "spectral/white_balance.hpp"

namespace tintaver::lut_bake {

using namespace film_simulation;

std::uint32_t lut_points(look::LutSize size) {
  switch (size) {
    case look::LutSize::Coarse:
      return 17;
    case look::LutSize::Standard:
      return 33;
    case look::LutSize::Fine:
      return 65;
  }
  // Reached only by a value outside the enumerators, which is treated as Standard.
  return 33;
}

// A failure to load the profiles is returned as it is. The job starts with no shared memory; a
// caller that wants it sets the field afterwards.
Result<LutBakeJob> lut_bake_job(const look::DevelopValues& params, const SettingsList& stages) {
  auto bundle = render_core::load_stock_profiles(params, stages);
  if (!bundle) return bundle.error();
  return LutBakeJob{std::move(bundle->stock), std::move(bundle->settings), std::move(bundle->film),
                    std::move(bundle->paper), nullptr};
}

namespace {

// The first record of type T in the list, or null; callers skip the edit when a look has no such
// stage.
template <typename T>
T* record(std::vector<std::unique_ptr<StageSettings>>& list) {
  for (auto& s : list)
    if (T* t = s->as_mut<T>()) return t;
  return nullptr;
}

// The look's stage settings with every spatial effect and every approximation off,
// so that what remains is a per-pixel colour transform that a table can hold.
std::vector<std::unique_ptr<StageSettings>> exact_pointwise_settings(const SettingsSnapshot& snapshot) {
  // The snapshot is shared and read-only, so the edits below are made on clones and the look
  // itself keeps its settings.
  std::vector<std::unique_ptr<StageSettings>> list;
  for (const auto& s : *snapshot) {
    list.push_back(s->clone_box());
    list.back()->set_approximate(false);
  }
  if (auto* e = record<ExposureSettings>(list)) {
    e->input_ev = 0;
    e->enable_auto = false;
  }
  if (auto* h = record<HdrSettings>(list)) h->enabled = false;
  if (auto* o = record<OpticalSettings>(list)) {
    o->enable_lens_blur = false;
    o->enable_halation = false;
    o->halation.boost_ev = 0;
    o->diffusion.enabled = false;
  }
  if (auto* d = record<DensitySettings>(list)) d->dir_diffusion_um = 0;
  if (auto* g = record<GrainSettings>(list)) g->enable_grain = false;
  if (auto* en = record<EnlargerSettings>(list)) en->diffusion.enabled = false;
  if (auto* sh = record<SharpenSettings>(list)) sh->enabled = false;
  return list;
}

}  // namespace

Result<std::vector<lut_export::Rgb>> bake_look_lut(const LutBakeJob& job,
                                                   const std::function<void(float)>& progress,
                                                   const std::shared_ptr<std::atomic<bool>>& cancel) {
  // Checked before any rendering is paid for. A look without an enlarger record passes, and so
  // does Positive film on any route.
  for (const auto& s : *job.settings) {
    const auto* enlarger = s->as<EnlargerSettings>();
    if (enlarger && enlarger->route != NegativeOutput::Print &&
        job.film->info.type != film_data::ProfileType::Positive)
      return Error{
          "A scanned negative cannot be a LUT — the inversion is discontinuous. Switch Paper on for the "
          "print, or "
          "load a slide stock."};
  }
  const std::uint32_t n = lut_points(job.params.lut_export.size);
  // The divisor is at least 16, and the last index reaches 1: with 33 points the step is 1/32.
  const float step = 1.0f / static_cast<float>(n - 1);

  // The lattice, decoded from the input space, laid out n wide and n² high.
  ImageFrame lattice(std::size_t(n) * n, n, 3);
  const lut_export::ColourSpaceConversion convert(job.params.lut_export.input_gamut,
                                                  job.params.lut_export.input_gamma);
  // Row g + n * b and column r make the pixel order the node order, red fastest. With n = 33, the
  // node r = 2, g = 1, b = 1 is row 34, column 2, so pixel 34 * 33 + 2 = 1124.
  for (std::uint32_t b = 0; b < n; ++b)
    for (std::uint32_t g = 0; g < n; ++g)
      for (std::uint32_t r = 0; r < n; ++r) {
        const auto rgb = convert({r * step, g * step, b * step});
        for (int c = 0; c < 3; ++c) lattice.at(g + std::size_t(n) * b, r, c) = rgb[c];
      }

  render_core::RenderJob render;
  render.params = job.params;
  const auto gains =
      spectral::white_balance_gains(job.params.white_balance.temperature_k, job.params.white_balance.tint);
  // Each multiplier becomes the reciprocal of its channel's gain, so that their product is 1 and
  // white balance stays out of the table: a gain of 1.25 gets 0.8. This replaces the multipliers
  // the look had.
  render.params.white_balance.red = 1.0f / gains[0];
  render.params.white_balance.green = 1.0f / gains[1];
  render.params.white_balance.blue = 1.0f / gains[2];
  render.params.performance.enable_cache = false;
  render.settings = std::make_shared<const std::vector<std::unique_ptr<StageSettings>>>(
      exact_pointwise_settings(job.settings));
  // The metering copy has to be taken before the next line moves the lattice away.
  render.metering = std::make_shared<const ImageFrame>(lattice);
  render.input = share_host(std::move(lattice));
  render.full_width = 6000;
  render.full_height = 6000;
  render.precision = look::Precision::Full;
  render.cancel = cancel;
  if (job.memory) render.memory = job.memory;
  // At least 1, so that an empty settings list does not divide by zero in the progress fraction.
  // The callback holds references to locals, which outlive the render call below.
  const std::size_t stages = std::max<std::size_t>(job.settings->size(), 1);
  render.progress = [&](std::string_view, std::size_t k, std::size_t) {
    if (progress) progress(std::clamp(static_cast<float>(k) / static_cast<float>(stages), 0.0f, 1.0f));
  };

  auto pipeline = create_pipeline(1);
  auto filters = dichroic_filters(false);
  if (!filters) return filters.error();
  render_core::SharedPool pool;
  auto frame = render_core::render_float_with_pipeline(
      *pipeline, render, job.film, job.paper, std::make_shared<const DichroicFilterSet>(*filters), pool);
  if (!frame) return frame.error();

  std::vector<lut_export::Rgb> nodes(frame->pixels());
  // Three floats per pixel are read in the order the lattice was laid out, so index i is already
  // the node index and no reordering is needed.
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const std::array<float, 3> v{frame->data()[i * 3], frame->data()[i * 3 + 1], frame->data()[i * 3 + 2]};
    nodes[i] = lut_export::encode_colour_space(job.params.lut_export.output_gamma,
                                               job.params.lut_export.output_gamut, v);
  }
  return nodes;
}

std::string job_title(const LutBakeJob& job, std::uint32_t points) {
  // The paper is read only when the film is not a slide, so a job with Positive film needs no
  // paper for its title.
  const bool slide = job.film->info.type == film_data::ProfileType::Positive;
  return lut_export::lut_title(job.film->info.stock, slide ? std::string("slide") : job.paper->info.stock,
                               points, look::look_digest(job.params, *job.settings));
}

LutBakeHandle spawn_lut_bake(LutBakeJob job, std::filesystem::path destination) {
  auto [sender, receiver] = Channel<LutBakeEvent>::make();
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  try {
    // The thread owns the job, the destination and a sender, and shares the cancel flag with the
    // handle, so being detached it does not depend on this call's locals. A run ends with either
    // Wrote or Failed, and Writing comes only after a successful bake.
    std::thread([job = std::move(job), destination = std::move(destination), sender = sender, cancel] {
      pthread_setname_np(pthread_self(), "lut-bake");
      auto nodes = bake_look_lut(
          job, [&](float f) { sender.send(event::Progress{f}); }, cancel);
      if (!nodes) {
        sender.send(event::Failed{nodes.message()});
        return;
      }
      sender.send(event::Writing{});
      // Taken from the same size setting as in the bake, so that the count given to the file
      // writer matches the nodes.
      const std::uint32_t n = lut_points(job.params.lut_export.size);
      const std::string title = job_title(job, n);
      const std::filesystem::path path = destination / lut_export::lut_file_name(title);
      auto written = lut_export::write_cube(path, title, n, *nodes);
      if (written)
        sender.send(event::Wrote{path});
      else
        sender.send(event::Failed{written.message()});
    }).detach();
  } catch (const std::system_error&) {
    stop("failed to spawn the LUT bake thread");
  }
  return LutBakeHandle{std::move(receiver), cancel, 0};
}

}  // namespace tintaver::lut_bake

namespace tintaver::lut_bake {

// The tests run in ascending code order, which is what keeps the result sorted; a new test belongs
// at the place of its code.
std::vector<std::uint8_t> active_steps(const look::WhiteBalanceParams& wb, const SettingsList& stages) {
  std::vector<std::uint8_t> steps;
  // The pointer argument only carries the type to look for; it is null and never dereferenced.
  auto find = [&]<typename T>(T*) -> const T* {
    for (const auto& s : stages)
      if (const T* t = s->as<T>()) return t;
    return nullptr;
  };
  if (const auto* e = find((ExposureSettings*)nullptr); e && (e->enable_auto || e->input_ev != 0))
    steps.push_back(0);
  const auto g = spectral::white_balance_gains(wb.temperature_k, wb.tint);
  // Gain and multiplier are judged together, so a gain of 1.25 offset by a multiplier of 0.8
  // counts as neutral. The 0.001 tolerance absorbs rounding.
  const float m[3] = {g[0] * wb.red, g[1] * wb.green, g[2] * wb.blue};
  if (std::fabs(m[0] - 1) > 0.001f || std::fabs(m[1] - 1) > 0.001f || std::fabs(m[2] - 1) > 0.001f)
    steps.push_back(1);
  if (const auto* h = find((HdrSettings*)nullptr); h && h->enabled) steps.push_back(2);
  if (const auto* o = find((OpticalSettings*)nullptr); o && !o->is_noop()) steps.push_back(3);
  if (const auto* d = find((DensitySettings*)nullptr); d && d->enable_dir && d->dir_diffusion_um > 0)
    steps.push_back(4);
  if (const auto* gr = find((GrainSettings*)nullptr); gr && gr->enable_grain) steps.push_back(5);
  if (const auto* en = find((EnlargerSettings*)nullptr); en && en->diffusion.enabled) steps.push_back(6);
  if (const auto* sh = find((SharpenSettings*)nullptr); sh && sh->enabled) steps.push_back(7);
  return steps;
}

// The names are indexed by the codes pushed above, so both must change together; a code of 8 or
// more gives an empty name.
std::string_view step_name(std::uint8_t code) {
  static constexpr std::string_view names[] = {
      "Exposure", "White Balance", "HDR", "Optical", "DIR diffusion", "Grain", "Print diffusion", "Sharpen"};
  return code < 8 ? names[code] : "";
}

}  // namespace tintaver::lut_bake
