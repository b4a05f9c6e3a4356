// Fuzz target of the look and preset readers. Any bytes, read as a look and as a
// preset file, either fail with a text or give a look or preset that writes and reads
// back equal and writes the same text again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "look/look.hpp"
#include "presets/presets.hpp"
#include "util/utf8.hpp"

namespace tintaver::fuzz {

inline void require_look(bool holds) {
  if (!holds) std::abort();
}

// Whether the bytes read as a look.
inline bool read_look_text(std::string_view text) {
  auto look = look::read_look(text);
  if (!look) {
    require_look(!look.message().empty());
    return false;
  }
  const std::string written = look::write_look(*look);
  auto again = look::read_look(written);
  require_look(again.ok() && *again == *look && look::write_look(*again) == written);
  return true;
}

// Whether the bytes read as a preset file. The preset folder's reader takes UTF-8
// text only, and so does this.
inline bool read_preset_text(std::string_view text) {
  if (!is_utf8(text)) return false;
  auto preset = presets::parse_preset(text);
  if (!preset) {
    require_look(!preset.message().empty());
    return false;
  }
  const std::string written = presets::preset_text(*preset);
  auto again = presets::parse_preset(written);
  require_look(again.ok() && *again == *preset && presets::preset_text(*again) == written);
  return true;
}

struct LookOutcome {
  bool look = false;
  bool preset = false;
  bool operator==(const LookOutcome&) const = default;
};

inline LookOutcome read_look_bytes(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  return {read_look_text(text), read_preset_text(text)};
}

}  // namespace tintaver::fuzz

// The test suite includes this file to run the committed seeds through the target,
// and brings its own entry point.
#ifndef TINTAVER_LOOK_FUZZ_NO_ENTRY
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)tintaver::fuzz::read_look_bytes(data, size);
  return 0;
}
#endif
