// The entry point: the arguments checked, logging first, then the one-shot
// command-line modes in their fixed order, else the window.
#include <fmt/format.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "cli/dispatch.hpp"
#include "util/log.hpp"
#include "util/utf8.hpp"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  // Every mode reads its arguments as UTF-8 text: one that is not is a bad command
  // line, refused before anything starts.
  for (std::size_t i = 0; i < args.size(); ++i)
    if (auto fault = tintaver::utf8_error(args[i])) {
      fmt::print(stderr, "ERROR: argument {} is not valid UTF-8: {}\n", i, *fault);
      return tintaver::cli::kExitUsage;
    }
  tintaver::log::install(args);
  return tintaver::cli::dispatch(args, tintaver::app::run_window_mode);
}
