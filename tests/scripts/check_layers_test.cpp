// The layer check of CI: the real tree passes, and a tree with an include that
// climbs a layer, or crosses to a folder beside it, fails naming the include.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>

#include "support/paths.hpp"
#include "support/temp_dir.hpp"

namespace tintaver {
namespace {

struct Outcome {
  int status = -1;
  std::string output;
};

Outcome run_check(const std::string& src) {
  const std::string command =
      "python3 " + std::string(testing::kSourceDir) + "/scripts/check_layers.py '" + src + "' 2>&1";
  Outcome outcome;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return outcome;
  std::array<char, 512> chunk{};
  while (std::fgets(chunk.data(), chunk.size(), pipe)) outcome.output += chunk.data();
  const int raw = ::pclose(pipe);
  outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return outcome;
}

TEST(CheckLayers, TheSourceTreeKeepsItsLayers) {
  const auto outcome = run_check(std::string(testing::kSourceDir) + "/src");
  EXPECT_EQ(outcome.status, 0) << outcome.output;
}

TEST(CheckLayers, AnUpwardOrSidewaysIncludeFails) {
  struct Case {
    const char* file;
    const char* include;
    const char* says;
  };
  const Case cases[] = {
      {"film_data/profile.hpp", "film_simulation/pipeline.hpp", "from a higher layer"},
      {"util/log.cpp", "settings/settings.hpp", "from a higher layer"},
      {"settings/settings.cpp", "render/worker.hpp", "from a higher layer"},
      {"render/render_core.cpp", "profile_generator/processing.hpp", "from a folder beside it"},
  };
  for (const auto& c : cases) {
    profile_generator::TempDir tree;
    tree.write("spectral/ok.cpp", "#include \"util/result.hpp\"\n#include <vector>\n");
    tree.write(c.file, std::string("// a comment\n#include \"") + c.include + "\"\n");
    const auto outcome = run_check(tree.path().string());
    EXPECT_EQ(outcome.status, 1) << c.file;
    EXPECT_NE(outcome.output.find(std::string(c.file) + ":2:"), std::string::npos) << outcome.output;
    EXPECT_NE(outcome.output.find(c.says), std::string::npos) << outcome.output;
    EXPECT_NE(outcome.output.find(c.include), std::string::npos) << outcome.output;
  }
}

TEST(CheckLayers, DownwardIncludesPass) {
  profile_generator::TempDir tree;
  tree.write("cli/dispatch.cpp", "#include \"render/worker.hpp\"\n#include \"util/log.hpp\"\n");
  tree.write("film_simulation/stages/grain_stage.cpp", "#include \"film_simulation/grain.hpp\"\n");
  tree.write("presets/presets.cpp", "#include \"settings/settings.hpp\"\n");
  tree.write("settings/settings.cpp", "#include \"raw/picture_paths.hpp\"\n#include \"look/params.hpp\"\n");
  const auto outcome = run_check(tree.path().string());
  EXPECT_EQ(outcome.status, 0) << outcome.output;
}

}  // namespace
}  // namespace tintaver
