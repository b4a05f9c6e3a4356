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

// Whether the text reads; what it reads as writes and reads back equal, and writes
// the same text again.
template <typename Read, typename Write>
bool reads_and_round_trips(std::string_view text, Read read, Write write) {
  auto value = read(text);
  if (!value) {
    require_look(!value.message().empty());
    return false;
  }
  const std::string written = write(*value);
  auto again = read(written);
  require_look(again.ok() && *again == *value && write(*again) == written);
  return true;
}

struct LookOutcome {
  bool look = false;
  bool preset = false;
  bool operator==(const LookOutcome&) const = default;
};

// The bytes as a look, and as a preset file, which the preset folder's reader takes
// only when it is UTF-8 text.
inline LookOutcome read_look_bytes(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  return {reads_and_round_trips(text, look::read_look, look::write_look),
          is_utf8(text) && reads_and_round_trips(text, presets::parse_preset, presets::preset_text)};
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
