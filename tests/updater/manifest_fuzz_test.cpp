// Runs the committed seeds of the release manifest's fuzz target through it: the
// target builds and holds in the ordinary test build, each seed reads as its table
// says, and the signed sample is the one the target's signature was made for.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "support/fuzz_corpus.hpp"

#define TINTAVER_MANIFEST_FUZZ_NO_ENTRY
#include "fuzz/manifest_fuzz.cpp"

namespace tintaver::fuzz {
namespace {

TEST(ManifestFuzz, TheSeedsReadAsTheirTableSays) {
  const std::map<std::string, ManifestOutcome> expected = {
      {"duplicate-version.json", ManifestOutcome::Failed},
      {"missing-fields.json", ManifestOutcome::Failed},
      {"sequence.json", ManifestOutcome::Failed},
      {"signed-release.json", ManifestOutcome::ReadSigned},
      {"two-platforms.json", ManifestOutcome::Read},
  };
  testing::expect_seed_outcomes("manifest_fuzz", expected, read_manifest_bytes);
}

}  // namespace
}  // namespace tintaver::fuzz
