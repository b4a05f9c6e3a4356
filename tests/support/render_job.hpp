// A render job of the default look over a given input frame, with the default stocks'
// profiles loaded, and the filter curves and pool a render core is handed.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "film_data/profile_store.hpp"
#include "film_simulation/enlarger_filters.hpp"
#include "look/develop_state.hpp"
#include "render/render_core.hpp"
#include "render/stock_bundle.hpp"

namespace tintaver::testing {

// A frame of `height` rows whose columns run through `values` in bands of `band`
// pixels, each pixel grey at its band's value.
inline film_simulation::ImageFrame grey_wedge(const std::vector<float>& values, std::size_t band,
                                              std::size_t height) {
  film_simulation::ImageFrame f(height, values.size() * band, 3);
  for (std::size_t r = 0; r < height; ++r)
    for (std::size_t x = 0; x < f.width(); ++x)
      for (std::size_t c = 0; c < 3; ++c) f.at(r, x, c) = values[x / band];
  return f;
}

// The default look, changed by `edit` (the look's values and its stage settings), as a
// job over `input` with the profiles of its stocks. Profiles that do not load fail the
// calling test.
inline render_core::RenderJob look_job(film_simulation::ImageFrame input,
                                       const std::function<void(look::DevelopState&)>& edit = {}) {
  look::DevelopState look = look::default_settings_snapshot();
  look.modules.performance.gpu = false;
  if (edit) edit(look);
  render_core::RenderJob job;
  job.params = look.modules;
  job.settings = render_core::snapshot_of(look.stages);
  job.full_width = static_cast<std::uint32_t>(input.width());
  job.full_height = static_cast<std::uint32_t>(input.height());
  job.metering = std::make_shared<const film_simulation::ImageFrame>(input);
  job.input = film_simulation::share_host(std::move(input));
  auto pair = film_data::load_profile_pair(job.params.film_stock, job.params.paper_stock);
  EXPECT_TRUE(pair) << pair.message();
  if (pair) {
    job.film_profile = pair->first;
    job.paper_profile = pair->second;
  }
  return job;
}

// The embedded filter curves, as every render but the analytic calibration uses them.
inline render_core::SharedFilters embedded_filters() {
  auto filters = film_simulation::dichroic_filters(false);
  EXPECT_TRUE(filters) << filters.message();
  return std::make_shared<const film_simulation::DichroicFilterSet>(
      filters ? *filters : film_simulation::DichroicFilterSet{});
}

// Settings record T of a look's stages.
template <typename T>
T& stage_of(look::DevelopState& look) {
  for (auto& s : look.stages)
    if (T* t = s->as_mut<T>()) return *t;
  ADD_FAILURE() << "no such stage";
  static T none;
  return none;
}

}  // namespace tintaver::testing
