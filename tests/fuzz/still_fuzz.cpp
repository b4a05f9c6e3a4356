// Fuzz target of the still loader: any bytes either fail with a text or decode into a
// picture whose samples fill it and are all finite numbers a render can carry.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "raw/imageload.hpp"

namespace tintaver::fuzz {

inline void require_still(bool holds) {
  if (!holds) std::abort();
}

// Whether the bytes decode as a still.
inline bool decode_still_bytes(const std::uint8_t* data, std::size_t size) {
  using namespace tintaver::imageload;
  auto still = decode_still(std::span<const std::uint8_t>(data, size));
  if (!still) {
    require_still(!still.message().empty());
    return false;
  }
  require_still(still->width > 0 && still->height > 0);
  require_still(still->samples.size() == static_cast<std::size_t>(still->width) * still->height * 3);
  for (float v : still->samples) require_still(std::isfinite(v) && std::fabs(v) <= kLargestWorkingValue);
  return true;
}

}  // namespace tintaver::fuzz

// The test suite includes this file to drive the target with a bounded run, and
// brings its own entry point.
#ifndef TINTAVER_STILL_FUZZ_NO_ENTRY
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)tintaver::fuzz::decode_still_bytes(data, size);
  return 0;
}
#endif
