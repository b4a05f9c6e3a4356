// The committed seed corpora of the fuzz targets (tests/fuzz/corpus/<target>/), and a
// check that runs every seed through its target and compares what each gives with
// the table of the calling test, so that the seeds keep reading as they are meant to.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/paths.hpp"

namespace tintaver::testing {

// Each seed's file name and bytes, in name order. Throws, which fails the calling
// test at once, when the target has no corpus folder.
inline std::map<std::string, std::vector<std::uint8_t>> fuzz_corpus(const std::string& target) {
  const std::filesystem::path dir = std::filesystem::path(kSourceDir) / "tests" / "fuzz" / "corpus" / target;
  if (!std::filesystem::is_directory(dir)) throw std::runtime_error("no seed corpus at " + dir.string());
  std::map<std::string, std::vector<std::uint8_t>> seeds;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    seeds[entry.path().filename().string()] = {std::istreambuf_iterator<char>(in),
                                               std::istreambuf_iterator<char>()};
  }
  return seeds;
}

// Every seed of `target` is listed in `expected`, and `read` of its bytes gives what
// the table says.
template <typename Outcome, typename Read>
void expect_seed_outcomes(const std::string& target, const std::map<std::string, Outcome>& expected,
                          Read read) {
  const auto seeds = fuzz_corpus(target);
  std::vector<std::string> names, listed;
  for (const auto& [name, bytes] : seeds) names.push_back(name);
  for (const auto& [name, outcome] : expected) listed.push_back(name);
  EXPECT_EQ(names, listed) << "the seeds of " << target << " and the table of their outcomes";
  for (const auto& [name, bytes] : seeds) {
    const auto want = expected.find(name);
    if (want != expected.end()) {
      EXPECT_EQ(read(bytes.data(), bytes.size()), want->second) << target << "/" << name;
    }
  }
}

}  // namespace tintaver::testing
