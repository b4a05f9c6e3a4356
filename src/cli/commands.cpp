/*
 * Runs two one-shot jobs: baking a look into a .cube table and calibrating neutral filtration.
 * Each reads its options first and returns the usage status for a bad command line before any work
 * starts. Failures after that return the failed status with a message on standard error. The
 * export starts from the default look, applies the `--set` pairs to it, and derives the bake job
 * from the result.
 */
#include "cli/commands.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "cli/command_line.hpp"
#include "cli/controls.hpp"
#include "cli/options.hpp"
#include "export/lut_bake.hpp"
#include "look/develop_state.hpp"
#include "render/calibrate_neutrals.hpp"
#include "util/atomic_file.hpp"

namespace tintaver::cli {

int run_export_lut(const std::vector<std::string>& args) {
  const std::string* path = option_value(args, "--export-lut");
  if (!path) {
    std::fputs("usage: --export-lut <out.cube> [--set id=value ...]\n", stderr);
    return kExitUsage;
  }
  if (auto ok = check_path_argument("--export-lut", *path); !ok) return refuse_command_line(ok.message());
  auto pairs = collect_set_pairs(args);
  if (!pairs) {
    std::fprintf(stderr, "%s\n", pairs.message().c_str());
    return kExitUsage;
  }
  // Names are resolved before the output is checked, so an unknown control is a usage error,
  // whereas a value refused later by `apply_controls` ends the job as failed.
  auto controls = resolve_set_pairs(*pairs);
  if (!controls) return refuse_command_line(controls.message());
  auto fail = [](const std::string& message) {
    std::fprintf(stderr, "--export-lut: %s\n", message.c_str());
    return kExitFailed;
  };
  // The output is checked before the bake rather than when the table is written, and
  // its refusal is worded as the writer words it: a folder that cannot be made, or a
  // file that cannot be written.
  WriteBlock block = WriteBlock::File;
  // On refusal `block` tells which obstacle was met, and that picks the wording: the parent folder
  // is named for a folder problem, the file itself otherwise.
  if (auto writable = check_writable(*path, true, &block); !writable) {
    if (block == WriteBlock::Folders)
      return fail(fmt::format("cannot create {}: {}", std::filesystem::path(*path).parent_path().string(),
                              writable.message()));
    return fail(fmt::format("cannot write {}: {}", *path, writable.message()));
  }
  look::DevelopState look = look::default_settings_snapshot();
  if (auto applied = apply_controls(look, look.modules.white_balance, *controls); !applied)
    return fail(applied.message());
  auto job = lut_bake::lut_bake_job(look.modules, look.stages);
  if (!job) return fail(job.message());
  // These steps are part of the look but not of the table. The export goes on without them, and
  // the line printed here tells the user what the file leaves out.
  const auto steps = lut_bake::active_steps(job->params.white_balance, look.stages);
  if (!steps.empty()) {
    std::string names;
    for (std::size_t i = 0; i < steps.size(); ++i)
      names += (i ? ", " : "") + std::string(lut_bake::step_name(steps[i]));
    std::printf("[lut] not in the LUT: %s\n", names.c_str());
  }
  const auto t0 = std::chrono::steady_clock::now();
  // The callback ignores what it is given and the shared flag stays false, since nothing else
  // holds it.
  auto nodes = lut_bake::bake_look_lut(
      *job, [](float) {}, std::make_shared<std::atomic<bool>>(false));
  if (!nodes) return fail(nodes.message());
  const std::uint32_t n = lut_bake::lut_points(job->params.lut_export.size);
  auto written = lut_export::write_cube(*path, lut_bake::job_title(*job, n), n, *nodes);
  if (!written) return fail(written.message());
  // The clock is read after `write_cube`, so the reported seconds cover both the bake and the
  // writing.
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::fputs(fmt::format("[lut] {} nodes in {:.2f} s -> {}\n", nodes->size(), seconds, *path).c_str(),
             stdout);
  return kExitOk;
}

int run_calibrate_neutral_filters(const std::vector<std::string>& args) {
  const bool write = has_flag(args, "--write-neutral-filters");
  std::optional<std::string> film;
  if (const std::string* f = option_value(args, "--film")) film = *f;
  bool analytic = false;
  if (const std::string* name = option_value(args, "--dichroic")) {
    auto set = parse_dichroic_set(*name);
    if (!set) {
      std::fprintf(stderr, "%s\n", set.message().c_str());
      return kExitUsage;
    }
    analytic = *set == DichroicSet::Analytic;
  }
  // Refused before calibrating, since this combination would otherwise do the whole calibration
  // for a set that must not be stored.
  if (write && analytic) {
    std::fputs("--write-neutral-filters only writes the set the application renders with\n", stderr);
    return kExitUsage;
  }
  const auto results = calibrate_neutral_filters("TH-KG3-L", write, film, analytic);
  // No results means nothing was calibrated, which counts as a failure. The message depends on
  // whether `--film` narrowed the choice.
  if (results.empty()) {
    std::fprintf(stderr, "ERROR: no film to calibrate: %s\n",
                 film ? fmt::format("--film {} names no negative camera film", *film).c_str()
                      : "the catalogue holds no negative camera film");
    return kExitFailed;
  }
  // The job failed when a pair did not converge or its filtration was not stored.
  std::size_t unwritten = 0, failed = 0;
  for (const auto& r : results) {
    failed += !r.converged;
    // A filtration counts as unwritten only if writing was asked for and it converged, so no
    // result lands in both counts. With ten results, two not converged and one of the others not
    // stored, the message reads "1 of 8" and the status is failed.
    unwritten += write && r.converged && !r.written;
  }
  if (unwritten > 0)
    std::fprintf(stderr, "ERROR: %zu of %zu filtrations could not be written\n", unwritten,
                 results.size() - failed);
  return failed > 0 || unwritten > 0 ? kExitFailed : kExitOk;
}

}  // namespace tintaver::cli
