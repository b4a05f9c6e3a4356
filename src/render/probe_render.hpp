// Probe renders: an 8 x 8 patch of linear mid grey through the whole default look
// with a given film, paper and filtration, and the damped Newton search on the
// enlarger's yellow and magenta that makes such a patch print neutral. The scene-light
// balance and the neutral-filter calibration both search with it. Also the switches a
// thumbnail render turns off.
#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <variant>

#include "film_data/profile.hpp"
#include "film_simulation/pipeline.hpp"
#include "look/develop_state.hpp"
#include "util/result.hpp"

namespace tintaver::render_core {
struct RenderMemory;
}

namespace tintaver::probe {

using Filtration = std::array<float, 3>;  // yellow, magenta, cyan in CC
using Rgb = std::array<float, 3>;

// A scene the probe is lit by: the enlarger illuminant and the white-balance temperature.
struct Scene {
  std::string enlarger_illuminant;
  float temperature_k = 5003.0f;
};

// Puts a probe's stocks and dichroic values into `state` (the default look) and, with a
// scene, its enlarger illuminant, the white balance of its temperature and the spectral
// stage's scene light. Fails with "no enlarger stage", or with a scene "no spectral
// stage", when the state lacks that stage's settings.
Status set_up_probe(look::DevelopState& state, const std::string& film_stock, const std::string& paper_stock,
                    const Filtration& dichroic, const std::optional<Scene>& scene);

// The centre pixel (row 4, column 4) of the rendered patch, on the output scale. A
// probe with a scene renders with `memory`, where a search hands it its trial.
Result<Rgb> probe_render(const std::string& film_stock, const std::string& paper_stock,
                         const Filtration& dichroic, bool analytic_filters, const std::optional<Scene>& scene,
                         const std::shared_ptr<render_core::RenderMemory>& memory);

// max(|R - G|, |B - G|) x 255: the departure from neutral in 8-bit levels.
float departure_levels(const Rgb& rgb);

// Half an 8-bit level: a probe within it prints neutral.
inline constexpr float kNeutralTolerance = 0.5f / 255.0f;

// What a search reached: the filtration and its residuals R - G and B - G.
struct SearchPoint {
  Filtration filtration;
  float rg = 0, bg = 0;
  bool at_limit() const;  // yellow or magenta at 0 or 200 CC (or not a number)
  float levels() const;   // max(|R - G|, |B - G|) x 255
};
struct Converged {
  SearchPoint point;
};
struct NotConverged {
  SearchPoint point;
};
struct ProbeFailed {
  std::string message;
};
using SearchOutcome = std::variant<Converged, NotConverged, ProbeFailed>;

// The damped two-dimensional Newton search with finite differences on yellow and
// magenta (cyan held): at most 48 accepted steps, steps of at most 20 CC, a line search
// of seven halvings. `first` receives the residual of the first successful probe.
SearchOutcome solve_neutral(const Filtration& start,
                            const std::function<Result<Rgb>(const Filtration&)>& probe,
                            std::optional<SearchPoint>* first = nullptr);

// What a scene-light balance is remembered by: the film's and the paper's stock ids,
// the enlarger illuminant and the scene light's name.
struct SceneLightKey {
  std::string film_stock, paper_stock, enlarger_illuminant, scene_light;
  auto operator<=>(const SceneLightKey&) const = default;
};

// The scene-light balances found, which only grow, and the filtration each search is
// trying, per key and searching thread: the probes of a search render on its thread
// and reach the balance through the render core, which hands them the trial.
class BalanceCache {
 public:
  // The trial of a search of `key` on this thread, else the balance found, else none.
  std::optional<Filtration> find(const SceneLightKey& key);
  void store(const SceneLightKey& key, const Filtration& filtration);
  // Sets the filtration this thread's search of `key` tries; `end_trial` removes it.
  void try_filtration(const SceneLightKey& key, const Filtration& filtration);
  void end_trial(const SceneLightKey& key);

 private:
  std::mutex lock_;
  std::map<SceneLightKey, Filtration> entries_;
  std::mutex trial_lock_;
  std::map<std::pair<SceneLightKey, std::thread::id>, Filtration> trials_;
};

// What the balance's probes render: the key's stocks under the scene light, with the
// memory whose balances the search fills.
struct ProbeContext {
  SceneLightKey key;
  float temperature_k = 5003.0f;
  std::shared_ptr<render_core::RenderMemory> memory;
};

// The filtration that prints a mid grey lit by the scene light as grey: the table's
// when the scene light is the film's reference light, else a search, remembered in
// `memory`. Never fails: a probe that fails keeps the table's filtration (not cached).
// While this thread searches, a render of the same key receives the trial filtration.
Filtration balance_scene_light(const std::shared_ptr<render_core::RenderMemory>& memory,
                               const film_data::Profile& film, const film_data::Profile& paper,
                               const std::string& enlarger_illuminant, const std::string& scene_light,
                               float temperature_k);

// What a search's outcome makes of a balance: the filtration printed through, the line
// that reports it on standard error, and whether it is remembered (a failed probe is
// not, so the next render searches again).
struct BalanceChoice {
  Filtration filtration;
  std::string report;
  bool remembered = false;
};
BalanceChoice choose_balance(const SearchOutcome& outcome, const Filtration& reference,
                             const SceneLightKey& key, std::chrono::milliseconds elapsed);

// The search from the reference filtration (cyan held) with probes of the context.
SearchOutcome solve_scene_balance(const Filtration& reference, const ProbeContext& probe);

// A probe of the context printed through `filtration` in place of the balance.
Result<Rgb> probe_with_filtration(const ProbeContext& probe, const Filtration& filtration);

// Switches the expensive options of a look off for a thumbnail: chroma denoise and
// capture sharpening, HDR compression, lens blur, halation and both diffusion filters,
// the couplers' sideways diffusion, grain and output sharpening.
void simplify_for_thumbnail(look::ModuleState& params, film_simulation::SettingsSnapshot& settings);

}  // namespace tintaver::probe
