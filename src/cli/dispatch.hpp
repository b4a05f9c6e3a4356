// Command-line dispatch: the one-shot modes are tried in this order, and the first
// whose trigger holds runs: --raw-to-tiff (only as argument 1, with an input and an
// output), --export-lut, --make-profiles, --calibrate-neutral-filters, --render,
// --fit-density-curves-model; otherwise the window.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tintaver::cli {

// Exit statuses of the command-line modes.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

enum class Mode { RawToTiff, ExportLut, MakeProfiles, CalibrateNeutralFilters, Render, FitDensityCurvesModel, Window };

Mode choose_mode(const std::vector<std::string>& args);

// Runs the chosen mode and returns the process exit status. The flags of other modes
// given as well are named in one warning; an exception that leaves the mode (memory
// running out, say) ends it with an "ERROR: " line and status 1.
int dispatch(const std::vector<std::string>& args);

// Option helpers shared by every mode: exact, case-sensitive matches scanned over
// the whole list; the first occurrence counts; the value is the next argument.
bool has_flag(const std::vector<std::string>& args, std::string_view name);
const std::string* option_value(const std::vector<std::string>& args, std::string_view name);

}  // namespace tintaver::cli
