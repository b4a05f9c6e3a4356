#include "cli/dispatch.hpp"

#include <fmt/format.h>

#include <array>
#include <cstdio>
#include <exception>
#include <new>
#include <utility>

#include "cli/commands.hpp"
#include "cli/fit_density_curves.hpp"
#include "cli/make_profiles.hpp"
#include "cli/raw_to_tiff.hpp"
#include "cli/render_cli.hpp"

namespace tintaver::cli {

Mode choose_mode(const std::vector<std::string>& args) {
  if (args.size() >= 4 && args[1] == "--raw-to-tiff") return Mode::RawToTiff;
  if (has_flag(args, "--export-lut")) return Mode::ExportLut;
  if (has_flag(args, "--make-profiles")) return Mode::MakeProfiles;
  if (has_flag(args, "--calibrate-neutral-filters")) return Mode::CalibrateNeutralFilters;
  if (has_flag(args, "--render")) return Mode::Render;
  if (has_flag(args, "--fit-density-curves-model")) return Mode::FitDensityCurvesModel;
  return Mode::Window;
}

namespace {

// The flag of each one-shot mode, in dispatch order.
constexpr std::array<std::pair<Mode, std::string_view>, 6> kModeFlags{{
    {Mode::RawToTiff, "--raw-to-tiff"},
    {Mode::ExportLut, "--export-lut"},
    {Mode::MakeProfiles, "--make-profiles"},
    {Mode::CalibrateNeutralFilters, "--calibrate-neutral-filters"},
    {Mode::Render, "--render"},
    {Mode::FitDensityCurvesModel, "--fit-density-curves-model"},
}};

// One command runs one mode: the flags of the others that were given are named in one
// warning, so that a mode that did not run is not taken for one that ran.
void warn_of_modes_not_run(const std::vector<std::string>& args, Mode chosen) {
  std::string_view ran;
  std::string skipped;
  for (const auto& [mode, flag] : kModeFlags) {
    if (mode == chosen)
      ran = flag;
    else if (has_flag(args, flag))
      skipped += (skipped.empty() ? "" : ", ") + std::string(flag);
  }
  if (!skipped.empty())
    fmt::print(stderr, "WARNING: one mode runs per command: {} runs, not {}\n", ran, skipped);
}

int run_mode(Mode mode, const std::vector<std::string>& args, const WindowRunner& open_window) {
  switch (mode) {
    case Mode::RawToTiff:
      return run_raw_to_tiff(args[2], args[3]);
    case Mode::ExportLut:
      return run_export_lut(args);
    case Mode::MakeProfiles:
      return run_make_profiles(args, project_data_folder());
    case Mode::CalibrateNeutralFilters:
      return run_calibrate_neutral_filters(args);
    case Mode::Render:
      return render_cli::run_render_command(args);
    case Mode::FitDensityCurvesModel:
      return run_fit_density_curves_model(args);
    case Mode::Window:
      break;
  }
  // --raw-to-tiff is bound to its place; given elsewhere or without both paths it
  // triggers nothing, and says so.
  if (has_flag(args, "--raw-to-tiff")) {
    std::fputs("usage: --raw-to-tiff <input> <output.tif> (first, before any other argument)\n", stderr);
    return kExitUsage;
  }
  return open_window(args);
}

}  // namespace

int dispatch(const std::vector<std::string>& args, const WindowRunner& open_window) {
  const Mode mode = choose_mode(args);
  if (mode != Mode::Window) warn_of_modes_not_run(args, mode);
  // A job ends with a message and a status, never by an uncaught exception.
  try {
    return run_mode(mode, args, open_window);
  } catch (const std::bad_alloc&) {
    std::fputs("ERROR: out of memory: the job needs more memory than this process can have\n", stderr);
  } catch (const std::exception& e) {
    fmt::print(stderr, "ERROR: {}\n", e.what());
  }
  return kExitFailed;
}

}  // namespace tintaver::cli
