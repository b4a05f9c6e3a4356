// Command-line dispatch: the one-shot modes are tried in this order, and the first
// whose trigger holds runs: --raw-to-tiff (only as argument 1, with an input and an
// output), --export-lut, --make-profiles, --calibrate-neutral-filters, --render,
// --fit-density-curves-model; otherwise the window.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/options.hpp"

namespace tintaver::cli {

enum class Mode {
  RawToTiff,
  ExportLut,
  MakeProfiles,
  CalibrateNeutralFilters,
  Render,
  FitDensityCurvesModel,
  Window
};

Mode choose_mode(const std::vector<std::string>& args);

// Opens the window with the whole argument list and returns the exit status; the
// window sits in a layer above this one, so the entry point hands it in.
using WindowRunner = std::function<int(const std::vector<std::string>&)>;

// Runs the chosen mode and returns the process exit status; with no one-shot mode,
// `open_window`. The flags of other modes given as well are named in one warning; an
// exception that leaves the mode (memory running out, say) ends it with an "ERROR: "
// line and status 1.
int dispatch(const std::vector<std::string>& args, const WindowRunner& open_window);

}  // namespace tintaver::cli
