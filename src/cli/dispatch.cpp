#include "cli/dispatch.hpp"

#include <cstdio>

#include "cli/commands.hpp"
#include "cli/fit_density_curves.hpp"
#include "cli/make_profiles.hpp"
#include "cli/raw_to_tiff.hpp"
#include "cli/render_cli.hpp"

namespace tintaver::cli {

bool has_flag(const std::vector<std::string>& args, std::string_view name) {
  for (const auto& a : args)
    if (a == name) return true;
  return false;
}

const std::string* option_value(const std::vector<std::string>& args, std::string_view name) {
  for (std::size_t i = 0; i < args.size(); ++i)
    if (args[i] == name) return i + 1 < args.size() ? &args[i + 1] : nullptr;
  return nullptr;
}

Mode choose_mode(const std::vector<std::string>& args) {
  if (args.size() >= 4 && args[1] == "--raw-to-tiff") return Mode::RawToTiff;
  if (has_flag(args, "--export-lut")) return Mode::ExportLut;
  if (has_flag(args, "--make-profiles")) return Mode::MakeProfiles;
  if (has_flag(args, "--calibrate-neutral-filters")) return Mode::CalibrateNeutralFilters;
  if (has_flag(args, "--render")) return Mode::Render;
  if (has_flag(args, "--fit-density-curves-model")) return Mode::FitDensityCurvesModel;
  return Mode::Window;
}

int dispatch(const std::vector<std::string>& args) {
  switch (choose_mode(args)) {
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
  std::fputs(
      "ERROR: this build has no window yet; use one of the command-line modes: --render, --export-lut, "
      "--raw-to-tiff, --make-profiles, --calibrate-neutral-filters, --fit-density-curves-model\n",
      stderr);
  return kExitUsage;
}

}  // namespace tintaver::cli
