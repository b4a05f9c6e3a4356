// The run context a render's caller fills for a film printed on a paper: the stocks
// (from which the enlarger takes its neutral filtration), the film scale, the route,
// the enlarger's filters and a buffer pool of the picture's size.
#pragma once

#include <algorithm>
#include <memory>
#include <mutex>

#include "film_data/profile.hpp"
#include "film_simulation/buffer_pool.hpp"
#include "film_simulation/chemistry.hpp"
#include "film_simulation/enlarger_filters.hpp"
#include "film_simulation/pipeline.hpp"
#include "film_simulation/stages/density/density_stage.hpp"
#include "film_simulation/stages/enlarger/enlarger_stage.hpp"
#include "film_simulation/stages/optical/optical_stage.hpp"

namespace tintaver::film_simulation::testing {

inline RunContext chain_context(Pipeline& p, const film_data::SharedProfile& film,
                                const film_data::SharedProfile& paper, std::uint32_t width,
                                std::uint32_t height) {
  RunContext ctx;
  ctx.profiles.film = apply_look_chemistry(*film, p.stage_settings<DensitySettings>().chemistry);
  ctx.profiles.paper = paper;
  ctx.profiles.film_stock = film->info.stock;
  ctx.profiles.paper_stock = paper->info.stock;
  const OpticalSettings& optical = p.stage_settings<OpticalSettings>();
  ctx.um_per_px = optical.film_format_mm * 1000.0f / static_cast<float>(std::max(width, height));
  ctx.full_evaluation = !optical.enable_fast_optical;
  const EnlargerSettings& enlarger = p.stage_settings<EnlargerSettings>();
  ctx.profiles.film_is_positive = film->info.type == film_data::ProfileType::Positive;
  ctx.profiles.no_print = ctx.profiles.film_is_positive || enlarger.route != NegativeOutput::Print;
  if (auto filters = dichroic_filters(false))
    ctx.dichroic_filters = std::make_shared<const DichroicFilterSet>(*filters);
  ctx.frame.width = width;
  ctx.frame.height = height;
  ctx.control.pool = std::make_shared<BufferPool>(height, width);
  ctx.control.pool_lock = std::make_shared<std::mutex>();
  return ctx;
}

}  // namespace tintaver::film_simulation::testing
