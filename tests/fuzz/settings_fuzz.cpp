// Fuzz target of the settings file's reader. Any bytes that the loader would parse
// (UTF-8 text) either fail with a text or give settings whose written text reads
// back as the same settings and writes again as the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "settings/settings.hpp"
#include "util/log.hpp"
#include "util/utf8.hpp"

namespace tintaver::fuzz {

inline void require_settings(bool holds) {
  if (!holds) std::abort();
}

// Whether the bytes read as a settings file.
inline bool read_settings_bytes(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!is_utf8(text)) return false;
  auto settings = parse_settings(text);
  if (!settings) {
    require_settings(!settings.message().empty());
    return false;
  }
  auto written = serialize_settings(*settings);
  require_settings(written.ok());
  auto again = parse_settings(*written);
  require_settings(again.ok() && *again == *settings);
  auto rewritten = serialize_settings(*again);
  require_settings(rewritten.ok() && *rewritten == *written);
  return true;
}

}  // namespace tintaver::fuzz

// The test suite includes this file to run the committed seeds through the target,
// and brings its own entry point.
#ifndef TINTAVER_SETTINGS_FUZZ_NO_ENTRY
// A layout that does not read is logged as a warning; a run logs nothing.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tintaver::log::set_filter(*tintaver::log::Filter::parse("off", false));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)tintaver::fuzz::read_settings_bytes(data, size);
  return 0;
}
#endif
