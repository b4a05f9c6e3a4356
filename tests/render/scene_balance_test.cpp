// The scene-light balance piece by piece: the Newton search on made-up probes whose
// answer is known, what each of its outcomes prints and keeps, the balance's shortcut
// for the film's own reference light and its fallback when a probe fails, the probe's
// set-up, and the switches a thumbnail render turns off.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <type_traits>
#include <typeindex>

#include "film_data/neutral_filters.hpp"
#include "film_data/profile_store.hpp"
#include "film_simulation/stages/density/density_settings.hpp"
#include "film_simulation/stages/enlarger/enlarger_settings.hpp"
#include "film_simulation/stages/grain/grain_settings.hpp"
#include "film_simulation/stages/hdr/hdr_settings.hpp"
#include "film_simulation/stages/optical/optical_settings.hpp"
#include "film_simulation/stages/sharpen/sharpen_settings.hpp"
#include "film_simulation/stages/spectral/spectral_settings.hpp"
#include "render/probe_render.hpp"
#include "render/render_core.hpp"
#include "spectral/white_balance.hpp"
#include "support/render_job.hpp"

namespace tintaver::probe {
namespace {

using namespace film_simulation;
using tintaver::testing::stage_of;

// A made-up print whose casts are linear in the filtration: R - G = k (Y - y0) and
// B - G = k (M - m0), neutral at (y0, m0); it counts the probes it answers.
struct LinearPrint {
  float y0, m0;
  float k = 0.002f;  // about half an 8-bit level a CC
  int probes = 0;
  Result<Rgb> operator()(const Filtration& f) {
    ++probes;
    return Rgb{0.4f + k * (f[0] - y0), 0.4f, 0.4f + k * (f[1] - m0)};
  }
};

TEST(SceneBalanceSearch, EndsAsItsOutcomesSay) {
  struct Case {
    std::string name;
    Filtration start;
    std::function<Result<Rgb>(const Filtration&, int)> probe;  // with the probe's number from 1
    int kind;       // the outcome's index: converged, not converged, failed
    Filtration at;  // where it ends (yellow, magenta, cyan), to 0.5 CC
    bool at_limit = false;
    int probes = -1;  // how many it takes, when that is fixed
    std::string failure = {};
  };
  const auto linear = [](float y0, float m0) {
    return [p = LinearPrint{y0, m0}](const Filtration& f, int) mutable { return p(f); };
  };
  const auto cast = [](const Filtration&, int) -> Result<Rgb> { return Rgb{0.5f, 0.4f, 0.3f}; };
  const Case cases[] = {
      // Already within half a level at the reference: balanced there, with no step.
      {"neutral at once", {40, 50, 10}, linear(40.2f, 49.9f), 0, {40, 50, 10}, false, 1},
      // A cast the head can take out: balanced at the neutral point, cyan held.
      {"reachable", {40, 50, 10}, linear(47, 38), 0, {47, 38, 10}},
      // Magenta would have to pass 200: the closest the head reaches, at its limit.
      {"beyond the head", {40, 190, 10}, linear(40, 230), 1, {40, 200, 10}, true},
      // A print the filtration does not change: no step to take, the start kept.
      {"deaf print", {40, 50, 10}, cast, 1, {40, 50, 10}, false, 3},
      // Start values outside the head are brought to its ends before the first probe.
      {"start clamped", {-5, 250, 10}, linear(0, 200), 0, {0, 200, 10}, true, 1},
      // A probe that fails ends the search with its text, at the first probe or later.
      {"first probe fails",
       {40, 50, 10},
       [](const Filtration&, int) -> Result<Rgb> { return Error{"no such paper"}; },
       2,
       {},
       false,
       1,
       "no such paper"},
      {"a later probe fails",
       {40, 50, 10},
       [p = LinearPrint{47, 38}](const Filtration& f, int n) mutable -> Result<Rgb> {
         if (n == 3) return Error{"the render failed"};
         return p(f);
       },
       2,
       {},
       false,
       3,
       "the render failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int n = 0;
    const SearchOutcome outcome =
        solve_neutral(c.start, [&](const Filtration& f) { return c.probe(f, ++n); });
    ASSERT_EQ(int(outcome.index()), c.kind);
    if (c.probes >= 0) {
      EXPECT_EQ(n, c.probes);
    }
    EXPECT_LE(n, 1 + 48 * 9);
    if (const auto* failed = std::get_if<ProbeFailed>(&outcome)) {
      EXPECT_EQ(failed->message, c.failure);
      continue;
    }
    const SearchPoint& p =
        c.kind == 0 ? std::get<Converged>(outcome).point : std::get<NotConverged>(outcome).point;
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(p.filtration[i], c.at[i], 0.5f) << i;
    EXPECT_EQ(p.at_limit(), c.at_limit);
    if (c.kind == 0) {
      EXPECT_LT(p.levels(), 0.5f);
    }
  }
}

TEST(SceneBalanceSearch, EachOutcomePrintsItsLineAndOnlyAFailureIsNotRemembered) {
  const SceneLightKey key{"kodak_gold_200", "kodak_supra_endura", "TH-KG3-L", "BB3200"};
  const Filtration reference{60.0f, 55.0f, 0.0f};
  struct Case {
    SearchOutcome outcome;
    Filtration filtration;
    bool remembered;
    std::string report;
  };
  const Case cases[] = {
      {Converged{{{72.26f, 41.04f, 0.0f}, 0.0004f, -0.0012f}},
       {72.26f, 41.04f, 0.0f},
       true,
       "[Scene light] kodak_gold_200/kodak_supra_endura balanced for BB3200 in 41 ms: Y 72.3 M 41.0 CC (from "
       "Y 60.0 "
       "M 55.0), residual 0.31 levels\n"},
      {NotConverged{{{80.0f, 200.0f, 0.0f}, 0.001f, -0.02f}},
       {80.0f, 200.0f, 0.0f},
       true,
       "[Scene light] kodak_gold_200/kodak_supra_endura cannot fully balance BB3200 (head at its limit): "
       "printing the "
       "closest the head reaches, Y 80.0 M 200.0 CC, 5.1 levels warm\n"},
      {NotConverged{{{80.0f, 150.0f, 0.0f}, 0.012f, 0.0f}},
       {80.0f, 150.0f, 0.0f},
       true,
       "[Scene light] kodak_gold_200/kodak_supra_endura cannot fully balance BB3200: printing the closest "
       "the head "
       "reaches, Y 80.0 M 150.0 CC, 3.1 levels warm\n"},
      {ProbeFailed{"no spectral stage"}, reference, false,
       "[Scene light] kodak_gold_200/kodak_supra_endura could not balance for BB3200: no spectral stage; "
       "keeping the "
       "reference filtration\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.report);
    const BalanceChoice choice = choose_balance(c.outcome, reference, key, std::chrono::milliseconds(41));
    EXPECT_EQ(choice.filtration, c.filtration);
    EXPECT_EQ(choice.remembered, c.remembered);
    EXPECT_EQ(choice.report, c.report);
  }
}

// The default stocks' profiles, or a failure of the calling test.
std::pair<film_data::Profile, film_data::Profile> default_stocks() {
  auto pair = film_data::load_profile_pair(std::string(look::kDefaultFilmStock),
                                           std::string(look::kDefaultPaperStock));
  EXPECT_TRUE(pair) << pair.message();
  if (!pair) return {};
  return {*pair->first, *pair->second};
}

TEST(SceneBalance, TheFilmsOwnReferenceLightTakesTheTableAtOnceAndQuietly) {
  const auto [film, paper] = default_stocks();
  ASSERT_FALSE(film.info.reference_illuminant.empty());
  const auto memory = std::make_shared<render_core::RenderMemory>();
  const Filtration table = film_data::neutral_filters_for(paper.info.stock, "TH-KG3-L", film.info.stock);
  ::testing::internal::CaptureStderr();
  const Filtration got =
      balance_scene_light(memory, film, paper, "TH-KG3-L", film.info.reference_illuminant, 5500.0f);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(got, table);
  EXPECT_EQ(
      memory->balances.find({film.info.stock, paper.info.stock, "TH-KG3-L", film.info.reference_illuminant}),
      table);
}

TEST(SceneBalance, AFailedProbeKeepsTheReferenceAndIsTriedAgainAtTheNextRender) {
  auto [film, paper] = default_stocks();
  // A film the probes cannot load: every probe fails.
  film.info.stock = "no_such_film";
  const auto memory = std::make_shared<render_core::RenderMemory>();
  const Filtration table = film_data::neutral_filters_for(paper.info.stock, "TH-KG3-L", film.info.stock);
  for (int render = 0; render < 2; ++render) {
    SCOPED_TRACE(render);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(balance_scene_light(memory, film, paper, "TH-KG3-L", "BB3200", 3200.0f), table);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[Scene light] no_such_film/kodak_supra_endura could not balance for BB3200: Stock "
                       "'no_such_film' not found; keeping the reference filtration\n"),
              std::string::npos)
        << err;
    // Neither remembered nor left as this thread's trial.
    EXPECT_FALSE(memory->balances.find({"no_such_film", paper.info.stock, "TH-KG3-L", "BB3200"}));
  }
}

// The default look without the stage settings of type T.
look::DevelopState without(std::type_index type) {
  look::DevelopState state = look::default_settings_snapshot();
  std::erase_if(state.stages, [&](const auto& s) { return s->type() == type; });
  return state;
}

TEST(ProbeSetUp, AScenePutsItsLightAndBalanceInPlaceAndNeedsTheSpectralStage) {
  look::DevelopState state = look::default_settings_snapshot();
  ASSERT_TRUE(
      set_up_probe(state, "fuji_c200", "kodak_endura_premier", {1, 2, 3}, Scene{"TH-KG3-L", 3200.0f}));
  EXPECT_EQ(state.modules.film_stock, "fuji_c200");
  EXPECT_EQ(state.modules.paper_stock, "kodak_endura_premier");
  const auto& enlarger = stage_of<EnlargerSettings>(state);
  EXPECT_EQ((Filtration{enlarger.dichroic_y, enlarger.dichroic_m, enlarger.dichroic_c}),
            (Filtration{1, 2, 3}));
  EXPECT_EQ(enlarger.enlarger_illuminant, "TH-KG3-L");
  EXPECT_TRUE(stage_of<SpectralSettings>(state).scene_light);
  const auto& wb = state.modules.white_balance;
  EXPECT_EQ(wb.temperature_k, 3200.0f);
  EXPECT_EQ(wb.tint, look::WhiteBalanceParams{}.tint);
  const auto gains = spectral::white_balance_gains(3200.0f, wb.tint);
  EXPECT_FLOAT_EQ(wb.red * gains[0], 1.0f);
  EXPECT_FLOAT_EQ(wb.blue * gains[2], 1.0f);

  struct Case {
    std::type_index missing;
    bool scene;
    std::string failure;  // empty: the set-up succeeds
  };
  const Case cases[] = {
      {typeid(EnlargerSettings), false, "no enlarger stage"},
      {typeid(EnlargerSettings), true, "no enlarger stage"},
      {typeid(SpectralSettings), true, "no spectral stage"},
      {typeid(SpectralSettings), false, ""},  // without a scene it is not looked for
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failure + (c.scene ? " with a scene" : " without a scene"));
    look::DevelopState lacking = without(c.missing);
    const std::optional<Scene> scene = c.scene ? std::optional(Scene{"TH-KG3-L", 3200.0f}) : std::nullopt;
    const Status set = set_up_probe(lacking, "kodak_gold_200", "kodak_supra_endura", {0, 0, 0}, scene);
    EXPECT_EQ(set ? std::string() : set.message(), c.failure);
  }
}

TEST(Thumbnail, SimplifyTurnsOffTheExpensiveOptionsAndLeavesTheRest) {
  look::DevelopState look = look::default_settings_snapshot();
  look.modules.denoise.enabled = true;
  look.modules.capture_sharpen.enabled = true;
  stage_of<HdrSettings>(look).enabled = true;
  auto& optical = stage_of<OpticalSettings>(look);
  optical.enable_lens_blur = optical.enable_halation = optical.diffusion.enabled = true;
  optical.enable_fast_optical = !optical.enable_fast_optical;
  stage_of<DensitySettings>(look).dir_diffusion_um = 7.0f;
  stage_of<GrainSettings>(look).enable_grain = true;
  stage_of<EnlargerSettings>(look).diffusion.enabled = true;
  stage_of<SharpenSettings>(look).enabled = true;
  const SettingsSnapshot original = render_core::snapshot_of(look.stages);
  SettingsSnapshot settings = original;
  look::ModuleState params = look.modules;
  simplify_for_thumbnail(params, settings);

  EXPECT_FALSE(params.denoise.enabled);
  EXPECT_FALSE(params.capture_sharpen.enabled);
  look::ModuleState expected = look.modules;
  expected.denoise.enabled = expected.capture_sharpen.enabled = false;
  EXPECT_EQ(params.denoise, expected.denoise);
  EXPECT_EQ(params.capture_sharpen, expected.capture_sharpen);
  EXPECT_EQ(look::look_digest(params, look.stages), look::look_digest(expected, look.stages));

  ASSERT_EQ(settings->size(), original->size());
  const auto& after = *settings;
  const auto find = [&](auto* tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    for (const auto& s : after)
      if (const T* t = s->as<T>()) return *t;
    ADD_FAILURE() << "a settings record is gone";
    return T{};
  };
  EXPECT_FALSE(find(static_cast<HdrSettings*>(nullptr)).enabled);
  const OpticalSettings o = find(static_cast<OpticalSettings*>(nullptr));
  EXPECT_FALSE(o.enable_lens_blur);
  EXPECT_FALSE(o.enable_halation);
  EXPECT_FALSE(o.diffusion.enabled);
  EXPECT_EQ(o.enable_fast_optical, optical.enable_fast_optical);
  EXPECT_EQ(find(static_cast<DensitySettings*>(nullptr)).dir_diffusion_um, 0.0f);
  EXPECT_FALSE(find(static_cast<GrainSettings*>(nullptr)).enable_grain);
  EXPECT_FALSE(find(static_cast<EnlargerSettings*>(nullptr)).diffusion.enabled);
  EXPECT_FALSE(find(static_cast<SharpenSettings*>(nullptr)).enabled);
  // Every other record is as it was, and the snapshot it was given is not touched.
  const std::set<std::type_index> simplified = {typeid(HdrSettings),      typeid(OpticalSettings),
                                                typeid(DensitySettings),  typeid(GrainSettings),
                                                typeid(EnlargerSettings), typeid(SharpenSettings)};
  for (std::size_t i = 0; i < after.size(); ++i) {
    SCOPED_TRACE(std::string(after[i]->name()));
    ASSERT_EQ(after[i]->type(), (*original)[i]->type());
    EXPECT_NE(after[i].get(), (*original)[i].get());
    if (!simplified.contains(after[i]->type())) {
      EXPECT_EQ(after[i]->settings_hash(), (*original)[i]->settings_hash());
    }
  }
  for (const auto& s : *original) {
    if (const auto* g = s->as<GrainSettings>()) {
      EXPECT_TRUE(g->enable_grain);
    }
  }
}

}  // namespace
}  // namespace tintaver::probe
