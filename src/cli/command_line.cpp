/*
 * Checks path arguments before a mode starts work and reports a refused command line in one form.
 */
#include "cli/command_line.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cstdio>

#include "cli/options.hpp"

namespace tintaver::cli {

int refuse_command_line(std::string_view message) {
  fmt::print(stderr, "ERROR: {}\n", message);
  return kExitUsage;
}

Status check_path_argument(std::string_view mode, const std::string& path) {
  if (path.rfind("--", 0) == 0) return error("{}: expected a path, got the option {}", mode, path);
  return success();
}

Status check_output_is_not_input(const std::filesystem::path& input, const std::filesystem::path& output) {
  struct stat in {
  }, out{};
  // When either path cannot be examined the check passes; that is the usual case for an output
  // that does not exist yet.
  if (stat(input.c_str(), &in) != 0 || stat(output.c_str(), &out) != 0) return success();
  if (in.st_dev == out.st_dev && in.st_ino == out.st_ino)
    return error("the output {} is the input file; choose another output", output.string());
  return success();
}

}  // namespace tintaver::cli
