// Runs the committed seeds of the look and preset fuzz target through it: the target
// builds and holds in the ordinary test build, and each seed reads as its table says.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "support/fuzz_corpus.hpp"

#define TINTAVER_LOOK_FUZZ_NO_ENTRY
#include "fuzz/look_fuzz.cpp"

namespace tintaver::fuzz {

std::ostream& operator<<(std::ostream& out, const LookOutcome& o) {
  return out << "{look " << o.look << ", preset " << o.preset << "}";
}

namespace {

TEST(LookFuzz, TheSeedsReadAsLooksAndPresetsAsTheirTableSays) {
  // A preset file is also an object of members, most of them named after no module.
  const std::map<std::string, LookOutcome> expected = {
      {"array-form.json", {.look = false, .preset = true}},
      {"bad-colour.json", {.look = true, .preset = false}},
      {"cut.json", {.look = false, .preset = false}},
      {"gold-grain.json", {.look = true, .preset = true}},
      {"look.json", {.look = true, .preset = false}},
      {"portra-scene.json", {.look = true, .preset = true}},
  };
  testing::expect_seed_outcomes("look_fuzz", expected, read_look_bytes);
}

}  // namespace
}  // namespace tintaver::fuzz
