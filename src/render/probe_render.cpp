/*
 * Renders a small grey patch through the pipeline and searches for the yellow and magenta that
 * make its three channels equal. For a scene light, balance_scene_light first asks the
 * BalanceCache and otherwise runs solve_neutral, whose probes file their trial filtration in that
 * same cache before rendering. The render core then asks balance_scene_light for the same key on
 * the same thread and is given the trial. Without that entry the inner call would start a search
 * of its own, so the trial has to be set before each probe and removed after the search.
 */
#include "render/probe_render.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "film_data/neutral_filters.hpp"
#include "film_data/profile_store.hpp"
#include "film_simulation/enlarger_filters.hpp"
#include "film_simulation/stages/density/density_settings.hpp"
#include "film_simulation/stages/enlarger/enlarger_settings.hpp"
#include "film_simulation/stages/grain/grain_settings.hpp"
#include "film_simulation/stages/hdr/hdr_settings.hpp"
#include "film_simulation/stages/optical/optical_settings.hpp"
#include "film_simulation/stages/sharpen/sharpen_settings.hpp"
#include "film_simulation/stages/spectral/spectral_settings.hpp"
#include "render/render_core.hpp"
#include "render/stock_bundle.hpp"
#include "spectral/white_balance.hpp"

namespace tintaver::probe {

using namespace film_simulation;

// Green is the reference for both differences. For {0.50, 0.49, 0.48} both are 0.01 in size, which
// gives 2.55 levels.
float departure_levels(const Rgb& rgb) {
  return std::fmax(std::fabs(rgb[0] - rgb[1]), std::fabs(rgb[2] - rgb[1])) * 255.0f;
}

float SearchPoint::levels() const {
  return std::fmax(std::fabs(rg), std::fabs(bg)) * 255.0f;
}

bool SearchPoint::at_limit() const {
  // The comparisons are negated so that a NaN, which fails every comparison, counts as at the
  // limit. Cyan is not tested because the search never moves it.
  const auto limit = [](float v) { return !(v > 1e-6f) || !(v < 200.0f); };
  return limit(filtration[0]) || limit(filtration[1]);
}

Status set_up_probe(look::DevelopState& state, const std::string& film_stock, const std::string& paper_stock,
                    const Filtration& dichroic, const std::optional<Scene>& scene) {
  state.modules.film_stock = film_stock;
  state.modules.paper_stock = paper_stock;
  EnlargerSettings* enlarger = nullptr;
  SpectralSettings* spectral = nullptr;
  for (auto& s : state.stages) {
    // The null checks keep the first stage of each kind; later ones are left alone.
    if (!enlarger) enlarger = s->as_mut<EnlargerSettings>();
    if (!spectral) spectral = s->as_mut<SpectralSettings>();
  }
  if (!enlarger) return Error{"no enlarger stage"};
  enlarger->dichroic_y = dichroic[0];
  enlarger->dichroic_m = dichroic[1];
  enlarger->dichroic_c = dichroic[2];
  if (scene) {
    enlarger->enlarger_illuminant = scene->enlarger_illuminant;
    auto& wb = state.modules.white_balance;
    wb.temperature_k = scene->temperature_k;
    wb.tint = look::WhiteBalanceParams{}.tint;
    const auto gains = spectral::white_balance_gains(wb.temperature_k, wb.tint);
    // The render core multiplies the gains by these values, so storing reciprocals brings each
    // product to 1: a gain of 1.25 is stored as 0.8. The patch then reaches the film without a
    // white-balance shift.
    wb.red = 1.0f / gains[0];
    wb.green = 1.0f / gains[1];
    wb.blue = 1.0f / gains[2];
    // Checked only with a scene, since a probe without one does not touch the spectral stage. By
    // now `state` is already partly changed, so a caller must not go on using it after an error.
    if (!spectral) return Error{"no spectral stage"};
    spectral->scene_light = true;
  }
  return success();
}

Result<Rgb> probe_render(const std::string& film_stock, const std::string& paper_stock,
                         const Filtration& dichroic, bool analytic_filters, const std::optional<Scene>& scene,
                         const std::shared_ptr<render_core::RenderMemory>& memory) {
  look::DevelopState state = look::default_settings_snapshot();
  // This must come before the snapshot of the stages below, or the job would carry the default
  // filtration and lamp.
  if (auto set = set_up_probe(state, film_stock, paper_stock, dichroic, scene); !set) return set.error();
  auto film = film_data::load_profile(film_stock);
  if (!film) return film.error();
  auto paper = film_data::load_profile(paper_stock);
  if (!paper) return paper.error();

  ImageFrame patch(8, 8, 3);
  for (float& v : patch.samples()) v = 0.184f;
  render_core::RenderJob job;
  job.params = state.modules;
  // With caching off, prepare_render and finish_render also clear the pipeline's caches.
  job.params.performance.enable_cache = false;
  job.params.performance.gpu = false;
  job.settings = render_core::snapshot_of(state.stages);
  // Copies the patch for metering, so it has to stand before the move into the input.
  job.metering = std::make_shared<const ImageFrame>(patch);
  job.input = share_host(std::move(patch));
  job.full_width = 8;
  job.full_height = 8;
  job.precision = look::PerformanceParams{}.clean_precision;
  // With a scene this must not be null: the render core dereferences it to name the scene light.
  job.memory = memory;

  auto pipeline = create_pipeline(1);
  auto filters = dichroic_filters(analytic_filters);
  if (!filters) return filters.error();
  render_core::SharedPool pool;
  auto frame = render_core::render_float_with_pipeline(
      *pipeline, job, std::make_shared<const film_data::Profile>(std::move(film).value()),
      std::make_shared<const film_data::Profile>(std::move(paper).value()),
      std::make_shared<const DichroicFilterSet>(*filters), pool);
  if (!frame) return frame.error();
  return Rgb{frame->at(4, 4, 0), frame->at(4, 4, 1), frame->at(4, 4, 2)};
}

namespace {

// A NaN is passed on instead of being turned into a limit value, so at_limit can still report it.
float clamp_cc(float v) {
  return v != v ? v : std::min(std::max(v, 0.0f), 200.0f);
}

float worst(float rg, float bg) {
  return std::fmax(std::fabs(rg), std::fabs(bg));
}

}  // namespace

SearchOutcome solve_neutral(const Filtration& start,
                            const std::function<Result<Rgb>(const Filtration&)>& probe,
                            std::optional<SearchPoint>* first) {
  SearchPoint p{{clamp_cc(start[0]), clamp_cc(start[1]), start[2]}};
  // Probes `f` and writes `out` only on success; a returned string is the probe's error message.
  // `first` is filled only while it is empty, so later probes leave it alone.
  auto evaluate = [&](const Filtration& f, SearchPoint& out) -> std::optional<std::string> {
    auto rgb = probe(f);
    if (!rgb) return rgb.message();
    out = {f, (*rgb)[0] - (*rgb)[1], (*rgb)[2] - (*rgb)[1]};
    if (first && !*first) *first = out;
    return std::nullopt;
  };
  if (auto failed = evaluate(p.filtration, p)) return ProbeFailed{*failed};
  // Each pass costs two probes for the slopes and one to seven for the line search, so a full
  // search makes at most 1 + 48 x 9 = 433 probes.
  for (int steps = 0; steps < 48; ++steps) {
    const float e = worst(p.rg, p.bg);
    if (e < kNeutralTolerance) return Converged{p};
    const float y = p.filtration[0], m = p.filtration[1], c = p.filtration[2];
    // Near the top the difference is taken downwards: from 199 the probe goes to 197, not 201. The
    // clamp therefore never shortens the step, and dividing by hy or hm stays correct.
    const float hy = y + 2.0f > 200.0f ? -2.0f : 2.0f;
    const float hm = m + 2.0f > 200.0f ? -2.0f : 2.0f;
    SearchPoint py, pm;
    if (auto failed = evaluate({clamp_cc(y + hy), m, c}, py)) return ProbeFailed{*failed};
    if (auto failed = evaluate({y, clamp_cc(m + hm), c}, pm)) return ProbeFailed{*failed};
    const float j11 = (py.rg - p.rg) / hy, j12 = (pm.rg - p.rg) / hm;
    const float j21 = (py.bg - p.bg) / hy, j22 = (pm.bg - p.bg) / hm;
    const float det = j11 * j22 - j21 * j12;
    // The negated test also stops on a NaN determinant. Near zero, the two filters move the
    // residuals in almost the same direction and the division below would blow up.
    if (!(std::fabs(det) >= 1e-9f)) return NotConverged{p};
    // Cramer's rule for the step that takes both linearised residuals to zero. With slopes j11 =
    // 0.01, j22 = 0.02, no cross terms and both residuals 0.1, dy is -10 and dm is -5.
    float dy = -(p.rg * j22 - p.bg * j12) / det;
    float dm = -(p.bg * j11 - p.rg * j21) / det;
    const float largest = std::fmax(std::fabs(dy), std::fabs(dm));
    // Both parts are scaled by the same factor, which keeps the direction: a step of 40 and 10
    // becomes 20 and 5.
    if (largest > 20.0f) {
      dy *= 20.0f / largest;
      dm *= 20.0f / largest;
    }
    bool moved = false;
    // Takes the first fraction, from 1 down to 1/64, that strictly lowers the worse residual. An
    // accepted point is thus better than the one before it.
    for (float s = 1.0f; s >= 1.0f / 64.0f; s *= 0.5f) {
      SearchPoint trial;
      if (auto failed = evaluate({clamp_cc(y + s * dy), clamp_cc(m + s * dm), c}, trial))
        return ProbeFailed{*failed};
      if (worst(trial.rg, trial.bg) < e) {
        p = trial;
        moved = true;
        break;
      }
    }
    // No fraction helped and p is unchanged, so another pass would only start from the same point.
    if (!moved) break;
  }
  // The loop tests a point at the start of a pass, so the point accepted in the 48th pass still
  // needs its test here.
  if (worst(p.rg, p.bg) < kNeutralTolerance) return Converged{p};
  return NotConverged{p};
}

// The trial wins over a stored balance, and only for the thread that set it. The two locks are
// taken one after the other, never together.
std::optional<Filtration> BalanceCache::find(const SceneLightKey& key) {
  {
    std::lock_guard guard(trial_lock_);
    if (auto it = trials_.find({key, std::this_thread::get_id()}); it != trials_.end()) return it->second;
  }
  std::lock_guard guard(lock_);
  if (auto it = entries_.find(key); it != entries_.end()) return it->second;
  return std::nullopt;
}

void BalanceCache::store(const SceneLightKey& key, const Filtration& filtration) {
  std::lock_guard guard(lock_);
  entries_[key] = filtration;
}

void BalanceCache::try_filtration(const SceneLightKey& key, const Filtration& filtration) {
  std::lock_guard guard(trial_lock_);
  trials_[{key, std::this_thread::get_id()}] = filtration;
}

void BalanceCache::end_trial(const SceneLightKey& key) {
  std::lock_guard guard(trial_lock_);
  trials_.erase({key, std::this_thread::get_id()});
}

// The dichroic values are zero because the filtration arrives through the balance instead. The
// trial stays set on return, so whoever calls this has to call end_trial afterwards.
Result<Rgb> probe_with_filtration(const ProbeContext& probe, const Filtration& filtration) {
  probe.memory->balances.try_filtration(probe.key, filtration);
  return probe_render(probe.key.film_stock, probe.key.paper_stock, {0, 0, 0}, false,
                      Scene{probe.key.enlarger_illuminant, probe.temperature_k}, probe.memory);
}

SearchOutcome solve_scene_balance(const Filtration& reference, const ProbeContext& probe) {
  return solve_neutral(reference, [&](const Filtration& f) { return probe_with_filtration(probe, f); });
}

Filtration balance_scene_light(const std::shared_ptr<render_core::RenderMemory>& memory,
                               const film_data::Profile& film, const film_data::Profile& paper,
                               const std::string& enlarger_illuminant, const std::string& scene_light,
                               float temperature_k) {
  BalanceCache& cache = memory->balances;
  // The temperature is not part of the key, so temperatures that share a light name share one
  // balance.
  const SceneLightKey key{film.info.stock, paper.info.stock, enlarger_illuminant, scene_light};
  if (auto known = cache.find(key)) return *known;
  const Filtration reference =
      film_data::neutral_filters_for(key.paper_stock, enlarger_illuminant, key.film_stock);
  if (scene_light == film.info.reference_illuminant) {
    cache.store(key, reference);
    return reference;
  }
  const auto t0 = std::chrono::steady_clock::now();
  const SearchOutcome outcome = solve_scene_balance(reference, ProbeContext{key, temperature_k, memory});
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
  // Without this, find would go on returning the last trial on this thread, which may be a slope
  // probe or a rejected step, ahead of the stored result.
  cache.end_trial(key);
  const BalanceChoice choice = choose_balance(outcome, reference, key, ms);
  std::fputs(choice.report.c_str(), stderr);
  if (choice.remembered) cache.store(key, choice.filtration);
  return choice.filtration;
}

BalanceChoice choose_balance(const SearchOutcome& outcome, const Filtration& reference,
                             const SceneLightKey& key, std::chrono::milliseconds elapsed) {
  if (const auto* failed = std::get_if<ProbeFailed>(&outcome))
    return {
        reference,
        fmt::format("[Scene light] {}/{} could not balance for {}: {}; keeping the reference filtration\n",
                    key.film_stock, key.paper_stock, key.scene_light, failed->message),
        false};
  if (const auto* done = std::get_if<Converged>(&outcome)) {
    const SearchPoint& p = done->point;
    return {p.filtration,
            fmt::format("[Scene light] {}/{} balanced for {} in {} ms: Y {:.1f} M {:.1f} CC (from Y {:.1f} M "
                        "{:.1f}), residual {:.2f} levels\n",
                        key.film_stock, key.paper_stock, key.scene_light, elapsed.count(), p.filtration[0],
                        p.filtration[1], reference[0], reference[1], p.levels()),
            true};
  }
  // The other two outcomes have returned above, so std::get cannot throw here. The closest point
  // is remembered too, which spares later renders a search that would end short again.
  const SearchPoint& p = std::get<NotConverged>(outcome).point;
  return {
      p.filtration,
      fmt::format("[Scene light] {}/{} cannot fully balance {}{}: printing the closest the head reaches, Y "
                  "{:.1f} M {:.1f} CC, {:.1f} levels warm\n",
                  key.film_stock, key.paper_stock, key.scene_light,
                  p.at_limit() ? " (head at its limit)" : "", p.filtration[0], p.filtration[1], p.levels()),
      true};
}

void simplify_for_thumbnail(look::ModuleState& params, SettingsSnapshot& settings) {
  params.denoise.enabled = false;
  params.capture_sharpen.enabled = false;
  // The stages are cloned into a new list in the same order, so other holders of the old snapshot
  // keep their settings.
  auto list = std::make_shared<std::vector<std::unique_ptr<StageSettings>>>();
  for (const auto& original : *settings) {
    std::unique_ptr<StageSettings> s = original->clone_box();
    if (auto* hdr = s->as_mut<HdrSettings>()) hdr->enabled = false;
    if (auto* optical = s->as_mut<OpticalSettings>()) {
      optical->enable_lens_blur = false;
      optical->enable_halation = false;
      optical->diffusion.enabled = false;
    }
    if (auto* density = s->as_mut<DensitySettings>()) density->dir_diffusion_um = 0.0f;
    if (auto* grain = s->as_mut<GrainSettings>()) grain->enable_grain = false;
    if (auto* enlarger = s->as_mut<EnlargerSettings>()) enlarger->diffusion.enabled = false;
    if (auto* sharpen = s->as_mut<SharpenSettings>()) sharpen->enabled = false;
    list->push_back(std::move(s));
  }
  settings = std::move(list);
}

}  // namespace tintaver::probe
