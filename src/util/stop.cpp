/*
 * Prints by explicit length, since a string_view need not end in a null, then aborts.
 */
#include "util/stop.hpp"

#include <cstdio>
#include <cstdlib>

namespace tintaver {

void stop(std::string_view sentence) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(sentence.size()), sentence.data());
  std::fflush(stderr);
  std::abort();
}

}  // namespace tintaver
