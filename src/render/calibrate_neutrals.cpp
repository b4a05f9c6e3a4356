/*
 * Runs one neutral solve per film and paper, papers in the outer loop, and prints a line for each
 * pair as it finishes. Each solve starts from the filters already stored for the pair, and its
 * callback renders a probe for each filtration the solver tries. A pair that fails keeps its
 * reason in its result and the run goes on, so the returned vector holds failures too. With
 * `write` set, a converged filtration is stored before the next pair begins.
 */
#include "render/calibrate_neutrals.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstdio>
#include <limits>

#include "film_data/neutral_filters.hpp"
#include "film_data/profile_store.hpp"
#include "film_data/stock_catalogue.hpp"
#include "render/probe_render.hpp"
#include "render/render_core.hpp"

namespace tintaver {

const std::vector<std::string>& calibration_papers() {
  static const std::vector<std::string> papers = {
      "kodak_portra_endura",  "kodak_supra_endura", "kodak_ultra_endura", "kodak_ektacolor_edge",
      "kodak_endura_premier", "kodak_2383",         "kodak_2393",         "fujifilm_crystal_archive_typeii"};
  return papers;
}

// An id that matches no camera film, or that names a slide film, gives an empty list. The
// calibration then solves no pairs and its summary reads 0/0.
std::vector<std::string> calibration_films(const std::optional<std::string>& film) {
  std::vector<std::string> films;
  for (const auto& entry : film_data::camera_films()) {
    if (film && entry.id != *film) continue;
    if (entry.group == film_data::kSlideFilmGroup) {
      std::fputs(fmt::format("{:<28} skipped: reversal stock, the enlarger does not run\n", entry.id).c_str(),
                 stdout);
      continue;
    }
    films.emplace_back(entry.id);
  }
  return films;
}

namespace {

// Call this only with an outcome that is not `Converged`: whatever is not `ProbeFailed` is read as
// `NotConverged`, and `std::get` throws on any other alternative.
std::string describe_failure(const probe::SearchOutcome& outcome) {
  if (const auto* failed = std::get_if<probe::ProbeFailed>(&outcome))
    return fmt::format("neutral solve could not evaluate: {}", failed->message);
  const auto& p = std::get<probe::NotConverged>(outcome).point;
  return fmt::format(
      "neutral solve did not converge: best residual R-G {:+.5f}, B-G {:+.5f} ({:.2f} levels) at Y {:.1f} M "
      "{:.1f} "
      "CC{}",
      p.rg, p.bg, p.levels(), p.filtration[0], p.filtration[1],
      p.at_limit() ? " -- against the head's limit, so no filter setting prints this pair neutral" : "");
}

}  // namespace

std::vector<NeutralPairResult> calibrate_neutral_filters(const std::string& illuminant, bool write,
                                                         const std::optional<std::string>& film,
                                                         bool analytic) {
  const std::vector<std::string> films = calibration_films(film);
  const auto& papers = calibration_papers();
  std::printf("Solving neutral filters for %zu film x %zu paper = %zu pairs, illuminant %s\n", films.size(),
              papers.size(), films.size() * papers.size(), illuminant.c_str());
  std::fputs(
      fmt::format("{:<28} {:<26} {:>9} {:>9}   Y M C\n", "film", "paper", "was off", "now off").c_str(),
      stdout);
  std::vector<NeutralPairResult> results;
  // The calibration's probes render without a scene light, so they neither read nor
  // fill the memory they share.
  const auto memory = std::make_shared<render_core::RenderMemory>();
  for (const std::string& paper_id : papers) {
    for (const std::string& film_id : films) {
      NeutralPairResult r;
      r.film = film_id;
      r.paper = paper_id;
      // NaN marks a pair with no measured starting point. It stays when the paper's profile fails
      // to load or the solver hands back no first point, and the summary leaves such pairs out.
      r.before_levels = std::numeric_limits<float>::quiet_NaN();
      auto paper = film_data::load_profile(paper_id);
      if (!paper) {
        r.error = paper.message();
      } else {
        const std::string paper_key = paper->info.stock;
        const auto start = film_data::neutral_filters_for(paper_key, illuminant, film_id);
        std::optional<probe::SearchPoint> first;
        const auto outcome = probe::solve_neutral(
            start,
            [&](const probe::Filtration& f) {
              // The solver works in absolute filtration, while the probe is passed the shift from
              // the starting filters. With a start of Y 50, a trial of Y 55 is passed as 5, and
              // the start itself as 0.
              return probe::probe_render(film_id, paper_id,
                                         {f[0] - start[0], f[1] - start[1], f[2] - start[2]}, analytic,
                                         std::nullopt, memory);
            },
            &first);
        if (first) r.before_levels = first->levels();
        if (const auto* done = std::get_if<probe::Converged>(&outcome)) {
          r.converged = true;
          r.filtration = done->point.filtration;
          r.after_levels = done->point.levels();
        } else {
          r.error = describe_failure(outcome);
        }
      }
      if (r.converged) {
        std::fputs(
            fmt::format("{:<28} {:<26} {:>8.2f}L {:>8.2f}L   [{:.1f} {:.1f} {:.1f}] CC\n", film_id, paper_id,
                        r.before_levels, r.after_levels, r.filtration[0], r.filtration[1], r.filtration[2])
                .c_str(),
            stdout);
        if (write) {
          // The first profile is out of scope here, so it is loaded again for its stock name, the
          // key the starting filters were looked up under. A failed store is reported on stderr
          // and leaves `written` false, but the pair still counts as converged.
          auto again = film_data::load_profile(paper_id);
          const std::string key = again ? again->info.stock : paper_id;
          auto stored = film_data::store_neutral_filters(key, illuminant, film_id, r.filtration);
          r.written = stored.ok();
          if (!stored) std::fprintf(stderr, "  write failed: %s\n", stored.message().c_str());
        }
      } else {
        std::fputs(fmt::format("{:<28} {:<26} {:>8.2f}L {:>9}   {}\n", film_id, paper_id, r.before_levels,
                               "-", r.error)
                       .c_str(),
                   stdout);
      }
      // Flushed per pair so that progress shows during a long run even when standard output is a
      // file or a pipe.
      std::fflush(stdout);
      results.push_back(std::move(r));
    }
  }
  std::size_t converged = 0;
  float worst = 0;
  for (const auto& r : results) {
    converged += r.converged;
    // Failed pairs count here too if their first point was measured. Starting values of 3.2, NaN
    // and 5.1 give a worst of 5.10, and with none measured it stays 0.
    if (std::isfinite(r.before_levels)) worst = std::max(worst, r.before_levels);
  }
  std::fputs(fmt::format("\n{}/{} converged. Worst departure from neutral before solving: {:.2f} levels.\n",
                         converged, results.size(), worst)
                 .c_str(),
             stdout);
  if (!write) std::puts("Nothing written -- pass --write-neutral-filters to update the database.");
  return results;
}

}  // namespace tintaver
