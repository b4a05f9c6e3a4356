// The entry point: logging first, then the one-shot command-line modes in their
// fixed order, else the window.
#include <cstdio>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "cli/dispatch.hpp"
#include "util/log.hpp"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  tintaver::log::install(args);
  return tintaver::cli::dispatch(args, tintaver::app::run_window_mode);
}
