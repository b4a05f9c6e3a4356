// The stages' kernels: GLSL files beside the stages, embedded as the group "kernels",
// preprocessed with their includes and macros, and added to the device context the
// pipeline runs on after the engine's.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "film_simulation/pipeline.hpp"
#include "gpu/context.hpp"
#include "gpu/registry.hpp"
#include "gpu/shaders.hpp"
#include "support/gpu_context.hpp"
#include "support/kernel_text.hpp"
#include "util/embedded_assets.hpp"

namespace tintaver::film_simulation {
namespace {

std::vector<gpu::KernelSource> stage_kernels(bool half, bool addresses) {
  std::vector<gpu::KernelSource> out;
  add_stage_kernels(out, half, addresses);
  return out;
}

TEST(StageKernels, TheGroupHoldsTheEnginesAndTheStagesGlslFilesOnly) {
  const auto names = assets::names(gpu::kKernelGroup);
  const auto has = [&](std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  for (std::string_view name :
       {"kernel.glsl", "element.glsl", "sharpen.glsl", "sharpen_apply.comp", "grain_mask.comp",
        "spectral_integrate.comp", "spectral_bake.comp", "scanner_histogram.comp"})
    EXPECT_TRUE(has(name)) << name;
  for (const auto& name : names) EXPECT_TRUE(name.ends_with(".comp") || name.ends_with(".glsl")) << name;
}

TEST(StageKernels, FollowTheStageOrder) {
  std::vector<std::string> labels;
  for (const auto& s : stage_kernels(true, true)) labels.push_back(s.label + (s.half ? " f16" : ""));
  const std::vector<std::string> expected = {
      // The HDR stage's exposure fusion: its two frame passes in both precisions, its grid
      // passes 32-bit only.
      "fusion reference", "fusion reference f16", "fusion expose", "fusion reduce", "fusion collapse init",
      "fusion collapse", "fusion gain", "fusion guide", "fusion coefficients", "fusion apply",
      "fusion apply f16", "grain draw", "grain draw f16", "grain luma", "grain luma f16", "grain extract",
      "grain extract f16", "grain recombine", "grain recombine f16", "grain mask", "grain mask f16",
      "grain totals", "grain finish", "grain finish f16", "grain defog", "grain defog f16",
      // The enlarger's spectral kernels, 32-bit only.
      "spectral integrate", "spectral bake",
      // The scanner's counts.
      "histogram", "histogram f16", "sharpen decode", "sharpen decode f16", "sharpen apply",
      "sharpen apply f16",
      // The film density stage's DIR couplers.
      "dir release", "dir release f16", "dir release fused", "dir release fused f16", "dir receive",
      "dir receive f16"};
  EXPECT_EQ(labels, expected);
}

TEST(StageKernels, IncludesAreResolvedAndArraysDeclaredByTheInterface) {
  for (bool addresses : {true, false}) {
    const auto sources = stage_kernels(false, addresses);
    const auto it = std::find_if(sources.begin(), sources.end(),
                                 [](const auto& s) { return s.label == "sharpen apply"; });
    ASSERT_NE(it, sources.end());
    const std::string& text = it->text;
    EXPECT_EQ(text.rfind("#version 450", 0), 0u);
    EXPECT_EQ(text.find("#include"), std::string::npos);
    EXPECT_NE(text.find("float table_read(uint which"), std::string::npos);  // from sharpen.glsl
    EXPECT_NE(text.find("vec3 toward_luma("), std::string::npos);            // its own
    EXPECT_EQ(text.find("ELEMENT_INDEX"), std::string::npos);
    EXPECT_EQ(text.find("texel"), std::string::npos);  // expanded to the precision's type
    if (addresses) {
      EXPECT_NE(text.find("GL_EXT_buffer_reference"), std::string::npos);
      EXPECT_NE(text.find("blurred_ref"), std::string::npos);
    } else {
      EXPECT_EQ(text.find("buffer_reference"), std::string::npos);
      EXPECT_NE(text.find("binding = 12"), std::string::npos);  // the fifth array, "encode"
    }
  }
}

TEST(StageKernels, SixteenBitTextsDifferOnlyInTheirTexelType) {
  const std::size_t families = testing::expect_families_differ_in_precision_only(stage_kernels(true, true));
  // The fusion's two frame passes, seven grain passes on frames, the scanner's histogram,
  // the two sharpen passes and the three DIR coupler passes.
  EXPECT_EQ(families, 15u);
  for (const auto& s : stage_kernels(false, true)) {
    EXPECT_FALSE(s.half) << s.label;
    EXPECT_EQ(s.text.find("float16"), std::string::npos) << s.label;
  }
}

TEST(StageKernels, EveryStageKernelCompiles) {
  for (bool half : {false, true})
    for (const auto& s : stage_kernels(half, !half)) {
      const auto compiled = gpu::compile_glsl(s.text, s.label);
      EXPECT_TRUE(compiled) << s.label << ": " << compiled.message();
    }
}

TEST(StageKernelsDeathTest, AKernelFileThatIsNotBuiltInStops) {
  EXPECT_DEATH(gpu::kernel_file("missing", false, "no_such_kernel.comp", {}, true),
               "no kernel file 'no_such_kernel.comp' is built in");
}

TEST(GpuStageKernels, ThePipelinesContextHoldsTheStagesKernelsOnceAfterTheEngines) {
  TINTAVER_GPU_OR_FAIL(ctx);
  const auto registry = ctx->registry();
  const auto engine = gpu::registry_sources(ctx->half_precision(), ctx->device_addresses());
  const auto stages = stage_kernels(ctx->half_precision(), ctx->device_addresses());
  ASSERT_EQ(registry.size(), engine.size() + stages.size());
  for (std::size_t k = 0; k < engine.size(); ++k)
    EXPECT_EQ(registry[k], std::pair(engine[k].label, engine[k].half)) << k;
  for (std::size_t k = 0; k < stages.size(); ++k)
    EXPECT_EQ(registry[engine.size() + k], std::pair(stages[k].label, stages[k].half)) << k;
  // Asking again adds nothing.
  EXPECT_EQ(pipeline_gpu_context(), ctx);
  ctx->add_kernels("the stages", add_stage_kernels);
  EXPECT_EQ(ctx->registry().size(), registry.size());
  EXPECT_EQ(ctx->kernel("grain totals").label, "grain totals");
}

}  // namespace
}  // namespace tintaver::film_simulation
