// `--render`: one picture developed from the command line, rendered one or more
// times through a pipeline of its own, timed, optionally checked region against whole
// frame, and written as a PNG.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/options.hpp"
#include "look/control_id.hpp"
#include "util/result.hpp"

namespace tintaver::render_cli {

struct Roi {
  cli::RoiRect rect;
  std::optional<std::uint32_t> margin;
};

enum class Verify { Off, On };

// One control swept linearly over the runs; with `gesture` every step but the last
// renders as an intermediate step of a drag.
struct Sweep {
  look::ControlId control;
  float from = 0, to = 0;
  bool gesture = false;
};

struct RenderCliOptions {
  std::optional<float> zoom;
  std::optional<Roi> roi;
  std::uint64_t repeat = 1;
  std::optional<Sweep> sweep;
  bool analyse = false;
  Verify verify = Verify::Off;
  std::optional<cli::Isolation> isolate;
};

// A render command that failed: its message and the exit status it ends with, 1 for
// a failed job and 2 for a command line that does not fit (a region outside the
// picture, say).
struct RenderFailure {
  RenderFailure(Error e) : message(std::move(e.message)) {}
  RenderFailure(std::string text, int exit_status) : message(std::move(text)), status(exit_status) {}
  std::string message;
  int status = 1;
};

// The whole command; nothing on success. An output named ".jpg" or ".jpeg" (any letter
// case) is written as a JPEG, any other as a PNG.
std::optional<RenderFailure> run_render_cli(const std::filesystem::path& input,
                                            const std::filesystem::path& output,
                                            const std::vector<cli::SetPair>& set_pairs, bool analytic,
                                            const RenderCliOptions& options);

// Parses the command line of the mode (the first `--render` and the options after the
// paths); prints its own messages and returns the exit status, 0 on success. The
// paths are checked first: neither may be an option, and the output may not be the
// input.
int run_render_command(const std::vector<std::string>& args);

}  // namespace tintaver::render_cli
