// The layer check of CI: the real tree passes, and a tree with an include that
// climbs a layer, or crosses to a folder beside it, fails naming the include; so do
// two sub-folders that include each other, modules of one folder that include each
// other in a circle of three or more (mutual pairs counted), a stage module included where its settings
// header would do, a stage folder that reaches into another stage's own files, and a
// widget kit that reaches past util/.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "support/paths.hpp"
#include "support/temp_dir.hpp"

namespace tintaver {
namespace {

// The result of one run of the check script. A status of -1 means that no exit code was obtained:
// the pipe did not open, or the process did not exit normally.
struct Outcome {
  int status = -1;
  std::string output;
};

// Runs the script on the folder given as the root of a source tree and waits for it to end.
// Standard error is folded into the output, so a Python traceback shows up in the failure message
// of a test. Such a crash also exits with 1, which is why the tests that expect 1 look for the
// wording of the refusal too.
Outcome run_check(const std::string& src) {
  const std::string command =
      "python3 " + std::string(testing::kSourceDir) + "/scripts/check_layers.py '" + src + "' 2>&1";
  Outcome outcome;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return outcome;
  // fgets takes at most 511 characters at a time, so a longer line arrives in pieces; appending
  // them in order joins it again. Reading to the end before closing also keeps the script from
  // being cut off while it still writes.
  std::array<char, 512> chunk{};
  while (std::fgets(chunk.data(), chunk.size(), pipe)) outcome.output += chunk.data();
  // pclose returns a wait status and not the exit code, so the code has to be unpacked: an exit
  // with 1 would not compare equal to 1 in its raw form. A shell that cannot find python3 exits
  // with 127, which passes for neither a refusal nor a pass.
  const int raw = ::pclose(pipe);
  outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return outcome;
}

// Writes the given files, as pairs of relative path and text, into a temporary folder and checks
// that folder. The tree is a local that has to live until run_check returns; the outcome holds its
// own copy of the text and does not depend on the folder afterwards.
Outcome check_tree(const std::vector<std::pair<std::string, std::string>>& files) {
  profile_generator::TempDir tree;
  for (const auto& [file, text] : files) tree.write(file, text);
  return run_check(tree.path().string());
}

std::string includes(std::initializer_list<const char*> targets) {
  std::string text = "// a comment\n";
  for (const char* target : targets) text += std::string("#include ") + target + "\n";
  return text;
}

// A stage module with a function of its own beside its settings record.
const std::pair<std::string, std::string> kGrainModule{
    "film_simulation/stages/grain/grain_stage.hpp",
    "#pragma once\n#include \"film_simulation/stages/grain/grain_settings.hpp\"\nnamespace "
    "tintaver::film_simulation {\n"
    "float grain_radius(const GrainSettings& s);\nclass GrainStage : public StageBase<GrainSettings> {\n "
    "public:\n"
    "  void prepare();\n};\n}  // namespace tintaver::film_simulation\n"};
// The settings header that the refusal recommends in place of the stage module.
const std::pair<std::string, std::string> kGrainSettings{"film_simulation/stages/grain/grain_settings.hpp",
                                                         "#pragma once\nstruct GrainSettings {};\n"};

// Each tree holds just two files, one in each sub-folder. Some of the headers they include are
// never written, such as sidebar/controls/ctl.hpp, so the circle has to be found from the include
// paths alone.
TEST(CheckLayers, SubFoldersThatIncludeEachOtherFail) {
  struct Case {
    const char* file;
    const char* include;
    const char* back_file;
    const char* back_include;
    const char* says;
  };
  const Case cases[] = {
      {"sidebar/controls/ctl.cpp", "\"sidebar/panels/menu.hpp\"", "sidebar/panels/menu.hpp",
       "\"sidebar/controls/ctl.hpp\"",
       "'sidebar/controls' includes 'sidebar/panels', and 'sidebar/panels' includes"},
      // A file deeper down counts for the sub-folder that holds it.
      {"sidebar/controls/modules/card.cpp", "\"sidebar/kit/cards.hpp\"", "sidebar/kit/widgets/tabs.hpp",
       "\"sidebar/controls/modules/mod.hpp\"",
       "'sidebar/controls' includes 'sidebar/kit', and 'sidebar/kit' includes"},
      // The files directly in a layer folder are a part of their own.
      {"film_simulation/chemistry.cpp", "\"film_simulation/stages/density/density_settings.hpp\"",
       "film_simulation/stages/density/density_settings.hpp", "\"film_simulation/stage_settings.hpp\"",
       "'film_simulation' includes 'film_simulation/stages', and 'film_simulation/stages' includes"},
  };
  for (const auto& c : cases) {
    const auto outcome =
        check_tree({{c.file, includes({c.include})}, {c.back_file, includes({c.back_include})}});
    EXPECT_EQ(outcome.status, 1) << c.file;
    // The report opens its position with the first file, followed by a colon.
    EXPECT_NE(outcome.output.find(std::string(c.file) + ":2:"), std::string::npos) << outcome.output;
    // The second file's position is looked for without a colon after it, leaving open how the
    // sentence goes on.
    EXPECT_NE(outcome.output.find(std::string(c.back_file) + ":2"), std::string::npos) << outcome.output;
    EXPECT_NE(outcome.output.find(c.says), std::string::npos) << outcome.output;
    EXPECT_NE(outcome.output.find("an include circle between sub-folders"), std::string::npos)
        << outcome.output;
  }
  // One way only passes.
  const auto one_way =
      check_tree({{"sidebar/panels/menu.cpp", includes({"\"sidebar/controls/ctl.hpp\""})},
                  {"sidebar/controls/ctl.cpp", includes({"\"sidebar/kit/theme.hpp\""})},
                  {"sidebar/kit/theme.cpp", includes({"\"sidebar/kit/widgets/paint.hpp\""})},
                  {"sidebar/kit/widgets/paint.cpp", includes({"\"sidebar/kit/theme.hpp\""})}});
  // Panels include controls and controls include the kit, with nothing coming back. The theme and
  // paint files do include each other, but both lie under sidebar/kit, so no line between
  // sub-folders is crossed twice.
  EXPECT_EQ(one_way.status, 0) << one_way.output;
}

// A header and its source file count as one module: gpu/blur.hpp and gpu/blur.cpp are both
// 'gpu/blur'. A source that includes its own header therefore adds no step to a circle.
TEST(CheckLayers, ModulesOfOneFolderInACircleFail) {
  // A context that builds its kernels from a registry made of modules built on it.
  const auto circle =
      check_tree({{"gpu/context.cpp", includes({"\"gpu/context.hpp\"", "\"gpu/registry.hpp\""})},
                  {"gpu/registry.cpp", includes({"\"gpu/registry.hpp\"", "\"gpu/blur.hpp\""})},
                  {"gpu/blur.hpp", includes({"\"gpu/device_frame.hpp\""})},
                  {"gpu/blur.cpp", includes({"\"gpu/blur.hpp\"", "\"gpu/context.hpp\""})}});
  EXPECT_EQ(circle.status, 1);
  EXPECT_NE(circle.output.find("gpu/blur.cpp:3: 'gpu/blur' includes 'gpu/context', 'gpu/context' includes "
                               "'gpu/registry' at "),
            std::string::npos)
      << circle.output;
  EXPECT_NE(circle.output.find("gpu/context.cpp:3, 'gpu/registry' includes 'gpu/blur' at "),
            std::string::npos)
      << circle.output;
  // The last position closes the circle back to blur, and the rule that was broken ends the
  // message.
  EXPECT_NE(circle.output.find("gpu/registry.cpp:3: an include circle between modules of one folder"),
            std::string::npos)
      << circle.output;

  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;
  };
  // Trees close to the refused one that must still pass. In the first, registry includes blur and
  // context, and blur includes context, but context includes neither, so each path ends there. In
  // the last, c.cpp includes only its own header, which is no circle of one.
  const Case passing[] = {
      {"the circle cut: the caller hands the context its kernels",
       {{"gpu/context.cpp", includes({"\"gpu/context.hpp\""})},
        {"gpu/registry.cpp", includes({"\"gpu/registry.hpp\"", "\"gpu/blur.hpp\"", "\"gpu/context.hpp\""})},
        {"gpu/blur.cpp", includes({"\"gpu/blur.hpp\"", "\"gpu/context.hpp\""})}}},
      {"two modules that include each other are one piece",
       {{"gpu/context.cpp", includes({"\"gpu/image.hpp\""})},
        {"gpu/image.cpp", includes({"\"gpu/context.hpp\""})}}},
      {"three modules in a chain, the first also including the last",
       {{"app/a.cpp", includes({"\"app/b.hpp\"", "\"app/c.hpp\""})},
        {"app/b.cpp", includes({"\"app/c.hpp\""})},
        {"app/c.cpp", includes({"\"app/c.hpp\""})}}},
  };
  for (const auto& c : passing) {
    const auto outcome = check_tree(c.files);
    EXPECT_EQ(outcome.status, 0) << c.what << "\n" << outcome.output;
  }
}

TEST(CheckLayers, ThreeModulesJoinedByMutualIncludesFail) {
  // Pairs that include each other both ways are no excuse past two modules: a hub with
  // two partners, or a chain of pairs, is one circle of three.
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;
    // The count and the sorted module names, which directly follow the name of the rule in the
    // message.
    const char* names;
  };
  // In the chain, a and c never include each other, yet each reaches the other through b: a to b
  // to c, and back the same way. Being reachable both ways is what makes the three one circle.
  const Case refused[] = {
      {"a context that includes the two modules built on it",
       {{"gpu/context.cpp", includes({"\"gpu/context.hpp\"", "\"gpu/image.hpp\"", "\"gpu/passes.hpp\""})},
        {"gpu/image.cpp", includes({"\"gpu/image.hpp\"", "\"gpu/context.hpp\""})},
        {"gpu/passes.cpp", includes({"\"gpu/passes.hpp\"", "\"gpu/context.hpp\""})}},
       "(3 modules: 'gpu/context', 'gpu/image', 'gpu/passes')"},
      {"a chain of two mutual pairs",
       {{"util/a.cpp", includes({"\"util/b.hpp\""})},
        {"util/b.cpp", includes({"\"util/a.hpp\"", "\"util/c.hpp\""})},
        {"util/c.cpp", includes({"\"util/b.hpp\""})}},
       "(3 modules: 'util/a', 'util/b', 'util/c')"},
  };
  for (const auto& c : refused) {
    const auto outcome = check_tree(c.files);
    EXPECT_EQ(outcome.status, 1) << c.what << "\n" << outcome.output;
    EXPECT_NE(outcome.output.find(std::string("an include circle between modules of one folder ") + c.names),
              std::string::npos)
        << c.what << "\n"
        << outcome.output;
  }
}

TEST(CheckLayers, AStageModuleIsIncludedOnlyForWhatItDeclares) {
  struct Case {
    const char* file;
    // Code placed after the include of the stage module. What it uses decides whether that include
    // is justified.
    const char* text;
    bool refused;
  };
  // Using the free function grain_radius or the class GrainStage justifies the include, while
  // GrainSettings alone does not. The second case names GrainStage only in a comment, which must
  // not count as a use.
  const Case cases[] = {
      // Only the settings record is used: the settings header suffices.
      {"render/job.cpp", "GrainSettings settings;\n", true},
      {"sidebar/controls/modules/bodies.cpp", "// the GrainStage draws no row here\nGrainSettings s;\n",
       true},
      {"render/probe.cpp", "float r = grain_radius(s);\n", false},
      {"export/bake.cpp", "GrainStage stage;\n", false},
      // Inside film_simulation/ the stage modules are the pipeline's to include.
      {"film_simulation/pipeline.cpp", "GrainSettings s;\n", false},
  };
  for (const auto& c : cases) {
    // The tree holds the stage module and its settings header as well, so the declarations of
    // grain_radius and GrainStage are there to be compared with the text of the file under test.
    const auto outcome =
        check_tree({kGrainModule,
                    kGrainSettings,
                    {c.file, includes({"\"film_simulation/stages/grain/grain_stage.hpp\""}) + c.text}});
    if (!c.refused) {
      EXPECT_EQ(outcome.status, 0) << c.file << outcome.output;
      continue;
    }
    EXPECT_EQ(outcome.status, 1) << c.file;
    EXPECT_NE(outcome.output.find(std::string(c.file) + ":2: includes the stage module "
                                                        "'film_simulation/stages/grain/grain_stage.hpp'"),
              std::string::npos)
        << outcome.output;
    // The refusal also names the header to include instead.
    EXPECT_NE(outcome.output.find("include 'film_simulation/stages/grain/grain_settings.hpp'"),
              std::string::npos)
        << outcome.output;
  }
}

// Each tree holds only the including file and not its target, so the verdict has to follow from
// the two paths.
TEST(CheckLayers, AStageFolderIncludesTheFrameworkItselfAndOtherStagesSettingsOnly) {
  struct Case {
    const char* file;
    const char* include;
    const char* says;  // none: allowed
  };
  // Two includes of another stage's own files pass: the scanner's of enlarger_stage.hpp and the
  // selective stage's of bands/colour_fields.hpp. The paper stage is refused the very header that
  // the scanner may include, so a permission belongs to a pair of stages and not to the header.
  const Case cases[] = {
      {"film_simulation/stages/grain/grain_stage.cpp", "\"film_simulation/stages/density/couplers.hpp\"",
       "the stage folder 'grain' includes 'film_simulation/stages/density/couplers.hpp' of the stage "
       "'density'"},
      // A stage module is another stage's own file too; its settings header is not.
      {"film_simulation/stages/grain/grain_stage.hpp", "\"film_simulation/stages/density/density_stage.hpp\"",
       "the stage folder 'grain' includes 'film_simulation/stages/density/density_stage.hpp' of the stage "
       "'density'"},
      {"film_simulation/stages/grain/grain.cpp", "\"film_simulation/stages/density/density_settings.hpp\"",
       nullptr},
      // The files directly in stages/ put the stages together; no stage includes them.
      {"film_simulation/stages/grain/grain.cpp", "\"film_simulation/stages/pipeline_stages.hpp\"",
       "the stage folder 'grain' includes 'film_simulation/stages/pipeline_stages.hpp', which is no stage's"},
      // A crossing that stands for one stage stands for no other.
      {"film_simulation/stages/paper/paper_stage.cpp",
       "\"film_simulation/stages/enlarger/enlarger_stage.hpp\"",
       "the stage folder 'paper' includes 'film_simulation/stages/enlarger/enlarger_stage.hpp' of the stage"},
      {"film_simulation/stages/scanner/scanner_stage.cpp",
       "\"film_simulation/stages/enlarger/enlarger_stage.hpp\"", nullptr},
      {"film_simulation/stages/grain/grain.cpp", "\"film_simulation/stages/grain/grain_counts.hpp\"",
       nullptr},
      {"film_simulation/stages/selective/selective_stage.cpp",
       "\"film_simulation/stages/bands/colour_fields.hpp\"", nullptr},
      {"film_simulation/stages/grain/grain.cpp", "\"film_simulation/blur_engine.hpp\"", nullptr},
      {"film_simulation/stages/grain/grain.cpp", "\"gpu/context.hpp\"", nullptr},
      // Outside a stage folder the rule does not reach: the assembly includes every stage.
      {"film_simulation/stages/pipeline_stages.cpp", "\"film_simulation/stages/grain/grain_stage.hpp\"",
       nullptr},
  };
  for (const auto& c : cases) {
    const auto outcome = check_tree({{c.file, includes({c.include})}});
    if (c.says == nullptr) {
      EXPECT_EQ(outcome.status, 0) << c.file << " " << c.include << outcome.output;
      continue;
    }
    EXPECT_EQ(outcome.status, 1) << c.file << " " << c.include;
    // The reason has to follow the position at once, so this also fixes how the message begins.
    EXPECT_NE(outcome.output.find(std::string(c.file) + ":2: " + c.says), std::string::npos)
        << outcome.output;
  }
}

// The including file lies in sidebar/kit/widgets, while sidebar/kit/icons.hpp lies one folder
// above it and is allowed: the kit is the whole of sidebar/kit.
TEST(CheckLayers, TheWidgetKitIncludesOnlyItselfUtilAndItsLibraries) {
  struct Case {
    const char* include;
    const char* says;  // none: allowed
  };
  // Library headers are judged one by one: imgui, librsvg, cairo and fmt pass, spdlog and GLFW do
  // not. Logging is still within reach through util/log.hpp. A refusal quotes a project path in
  // single quotes and a library header in its angle brackets.
  const Case cases[] = {
      {"\"look/control_id.hpp\"", "the widget kit includes 'look/control_id.hpp'"},
      {"\"sidebar/controls/ctl.hpp\"", "the widget kit includes 'sidebar/controls/ctl.hpp'"},
      {"\"sidebar/panels/menu.hpp\"", "the widget kit includes 'sidebar/panels/menu.hpp'"},
      {"<spdlog/spdlog.h>", "the widget kit includes <spdlog/spdlog.h>"},
      {"<GLFW/glfw3.h>", "the widget kit includes <GLFW/glfw3.h>"},
      {"\"util/log.hpp\"", nullptr},
      {"\"sidebar/kit/icons.hpp\"", nullptr},
      {"<imgui_internal.h>", nullptr},
      {"<librsvg/rsvg.h>", nullptr},
      {"<cairo.h>", nullptr},
      {"<fmt/format.h>", nullptr},
      {"<string_view>", nullptr},
  };
  for (const auto& c : cases) {
    const auto outcome = check_tree({{"sidebar/kit/widgets/pin.cpp", includes({c.include})}});
    if (c.says == nullptr) {
      EXPECT_EQ(outcome.status, 0) << c.include << outcome.output;
      continue;
    }
    EXPECT_EQ(outcome.status, 1) << c.include;
    EXPECT_NE(outcome.output.find(std::string("sidebar/kit/widgets/pin.cpp:2: ") + c.says), std::string::npos)
        << outcome.output;
  }
  // The same includes outside the kit are the layer order's business alone.
  const auto outside =
      check_tree({{"sidebar/controls/ctl.cpp", includes({"\"look/control_id.hpp\"", "<spdlog/spdlog.h>"})}});
  EXPECT_EQ(outside.status, 0) << outside.output;
}

TEST(CheckLayers, TheSourceTreeKeepsItsLayers) {
  // The root is src itself, since the layer names are the first folders of the include paths, as
  // in the small trees built here.
  const auto outcome = run_check(std::string(testing::kSourceDir) + "/src");
  EXPECT_EQ(outcome.status, 0) << outcome.output;
}

TEST(CheckLayers, AnUpwardOrSidewaysIncludeFails) {
  struct Case {
    const char* file;
    // A bare path, unlike in the other tests: the quotes are added when the file is written, and
    // the same string can then be searched for in the message.
    const char* include;
    const char* says;
  };
  // The first three climb to a higher layer. The last goes from render to profile_generator, which
  // lie side by side, and has a wording of its own.
  const Case cases[] = {
      {"film_data/profile.hpp", "film_simulation/pipeline.hpp", "from a higher layer"},
      {"util/log.cpp", "settings/settings.hpp", "from a higher layer"},
      {"settings/settings.cpp", "render/worker.hpp", "from a higher layer"},
      {"render/render_core.cpp", "profile_generator/processing.hpp", "from a folder beside it"},
  };
  for (const auto& c : cases) {
    profile_generator::TempDir tree;
    // A permitted file beside the offending one. It includes a lower layer and a standard header,
    // so the failure has to come from the case's own file.
    tree.write("spectral/ok.cpp", "#include \"util/result.hpp\"\n#include <vector>\n");
    tree.write(c.file, std::string("// a comment\n#include \"") + c.include + "\"\n");
    const auto outcome = run_check(tree.path().string());
    EXPECT_EQ(outcome.status, 1) << c.file;
    EXPECT_NE(outcome.output.find(std::string(c.file) + ":2:"), std::string::npos) << outcome.output;
    EXPECT_NE(outcome.output.find(c.says), std::string::npos) << outcome.output;
    EXPECT_NE(outcome.output.find(c.include), std::string::npos) << outcome.output;
  }
}

// Several allowed includes in one tree, so that a single wrongly refused one turns the status to
// 1; the output then names it.
TEST(CheckLayers, DownwardIncludesPass) {
  profile_generator::TempDir tree;
  tree.write("cli/dispatch.cpp", "#include \"render/worker.hpp\"\n#include \"util/log.hpp\"\n");
  // A stage may include a file that lies directly in film_simulation/. This passes because nothing
  // in the tree includes the stages from there; an include each way would be a circle between
  // sub-folders.
  tree.write("film_simulation/stages/grain/grain_stage.cpp",
             "#include \"film_simulation/blur_engine.hpp\"\n");
  tree.write("presets/presets.cpp", "#include \"settings/settings.hpp\"\n");
  // Together with the presets file this makes a chain of more than one step: presets to settings,
  // and settings on to raw and look.
  tree.write("settings/settings.cpp", "#include \"raw/picture_paths.hpp\"\n#include \"look/params.hpp\"\n");
  const auto outcome = run_check(tree.path().string());
  EXPECT_EQ(outcome.status, 0) << outcome.output;
}

}  // namespace
}  // namespace tintaver
