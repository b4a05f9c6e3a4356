// The checks every one-shot mode makes of its command line before any work, and the
// one way a bad command line is refused: "ERROR: " and the reason on standard error,
// exit status 2.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "cli/options.hpp"
#include "util/result.hpp"

namespace tintaver::cli {

// Prints "ERROR: {message}" on standard error and returns the status of a bad
// command line.
int refuse_command_line(std::string_view message);

// A path taken from the argument after a mode's flag: one that starts with "--" is
// the next option, so the path was left out: "{mode}: expected a path, got the
// option {arg}".
Status check_path_argument(std::string_view mode, const std::string& path);

// An output that names the input file, after links (the same device and inode):
// "the output {} is the input file; choose another output".
Status check_output_is_not_input(const std::filesystem::path& input, const std::filesystem::path& output);

}  // namespace tintaver::cli
