// Drives the JSON reader's fuzz target with a bounded number of mutated inputs, so
// that every test run exercises it without libFuzzer.
#include "fuzz/json_fuzz.cpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/fuzz_corpus.hpp"

namespace tintaver::look {
namespace {

// Applies one to four random edits to its own copy of the text. The alphabet mixes JSON
// punctuation, digits and the letters of the literals with a control byte and bytes that, picked
// singly, make broken UTF-8.
std::string mutated(std::string s, std::mt19937& rng) {
  static constexpr std::string_view kAlphabet = "{}[]\":,.-+eE0123456789 \n\\utrnfals\x01\xC3\xA9\xFF";
  const int edits = 1 + static_cast<int>(rng() % 4);
  for (int e = 0; e < edits; ++e) {
    // The position may equal the length, which means appending; overwriting and erasing therefore
    // check it first.
    const std::size_t at = s.empty() ? 0 : rng() % (s.size() + 1);
    const char c = kAlphabet[rng() % kAlphabet.size()];
    switch (rng() % 5) {
      case 0:
        s.insert(at, 1, c);
        break;
      case 1:
        if (at < s.size()) s[at] = c;
        break;
      case 2:
        if (at < s.size()) s.erase(at, 1 + rng() % 3);
        break;
      case 3:
        s = s.substr(0, at);
        break;
      case 4:
        // Repeats the second half of the text before the position: at 10, characters 5 to 9 are
        // inserted again. This grows nested or repeated structures.
        s.insert(at, s.substr(at / 2, at - at / 2));
        break;
    }
  }
  return s;
}

TEST(JsonFuzz, MutatedInputsFailCleanlyOrRoundTrip) {
  const std::vector<std::string> seeds = {
      R"({"white_balance": {"temperature_k": 6500, "tint": 1e-3, "red": -2}, "crop": {"aspect_preset": {"Square": null}}})",
      R"([true, false, null, 18446744073709551615, -9223372036854775808, 1.5e308, "\u00e9\ud83d\ude00"])",
      R"({"fade": "Slow", "iso_border_percent": 0.1, "gpu": true, "cache_entries_per_stage": 4, "gpu": false})",
      std::string(200, '[') + std::string(200, ']'),
      R"({"a": {"b": {"c": [1, 2, {"d": "e\n\t\"\\"}]}}})",
  };
  // The fixed seed gives the same inputs on each run, so a failure can be repeated.
  std::mt19937 rng(20261215);
  std::string input;
  for (int i = 0; i < 6000; ++i) {
    // Every third round starts again from a seed and the rounds between mutate the previous result
    // further, so an input carries at most twelve edits. Long inputs start over early.
    input = (i % 3 == 0 || input.size() > 4096) ? seeds[rng() % seeds.size()] : input;
    input = mutated(input, rng);
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
  }
  for (const std::string& seed : seeds) {
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(seed.data()), seed.size());
  }
}

// The committed seeds go through the target, and each parses as a tree or fails as
// its table says.
TEST(JsonFuzz, TheSeedsParseAsTheirTableSays) {
  const std::map<std::string, bool> expected = {
      {"cut.json", false},    {"nested.json", true},  {"preferences.json", true},
      {"records.json", true}, {"scalars.json", true},
  };
  // The target runs first, so a seed that ought to fail to parse still exercises it; the returned
  // flag is what the table is compared with.
  testing::expect_seed_outcomes("json_fuzz", expected, [](const std::uint8_t* data, std::size_t size) {
    LLVMFuzzerTestOneInput(data, size);
    return json::parse(std::string_view(reinterpret_cast<const char*>(data), size)).ok();
  });
}

}  // namespace
}  // namespace tintaver::look
