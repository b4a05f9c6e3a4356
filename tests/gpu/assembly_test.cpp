// The parts of the GPU layer that need no device: kernel texts, dispatch
// geometry, switches, the run counters' line, pool bookkeeping, size routes and the
// on-disk cache.
#include <gtest/gtest.h>
#include <tbb/parallel_for.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

#include "gpu/context.hpp"
#include "gpu/image.hpp"
#include "gpu/passes.hpp"
#include "gpu/pipeline_cache.hpp"
#include "gpu/registry.hpp"
#include "gpu/shaders.hpp"
#include "gpu/texture.hpp"
#include "support/kernel_text.hpp"
#include "support/temp_dir.hpp"

namespace tintaver::gpu {
namespace {

// The text must be a float literal in GLSL, so a whole number gets ".0" (16 gives "16.0"), while
// "1e-6" needs no point because its exponent already makes it one.
TEST(ShaderAssembly, ConstantsPrintInTheirShortestFormWithAFractionOrExponent) {
  const std::pair<float, const char*> cases[] = {{16.0f, "16.0"},   {1e-6f, "1e-6"},      {3.0f, "3.0"},
                                                 {-0.95f, "-0.95"}, {1e-12f, "1e-12"},    {0.02f, "0.02"},
                                                 {0.184f, "0.184"}, {0.18f, "0.18"},      {8.0f, "8.0"},
                                                 {1.125f, "1.125"}, {65535.0f, "65535.0"}};
  for (const auto& [v, text] : cases) EXPECT_EQ(print_f32(v), text);
  EXPECT_EQ(print_u32(64), "64u");
}

// A family's texts, both preprocessed from one kernel file, differ in the 16-bit
// extension lines and the texel type the preprocessor expanded.
TEST(ShaderAssembly, SixteenBitTextsDifferOnlyInTheirPrecision) {
  // The helper returns how many families it compared; adding or removing a kernel with a 16-bit
  // twin changes the expected count.
  const std::size_t families =
      testing::expect_families_differ_in_precision_only(registry_sources(true, true));
  // quantise, quantise to texture, stride sample, the image kernels (sub rect, boost,
  // combine, the print diffusion's two, channel scale, curves apply, lut3d apply), the four chain outputs on
  // frames, decimate, decimate x, metering, the two blur passes and upsample
  EXPECT_EQ(families, 21u);
}

// A text without its blanks, which the preprocessor puts around the tokens it expands.
std::string without_blanks(std::string_view text) {
  // Words run together too: "float curve_a(uint c" becomes "floatcurve_a(uintc", which is why the
  // search strings below look as they do. Only spaces and newlines are dropped.
  std::string out;
  for (char c : text)
    if (c != ' ' && c != '\n') out += c;
  return out;
}

// The chain's reads are one include file each, taken once a slot: every slot's
// function reads its own arrays and fields, and no macro of the include is left.
TEST(ShaderAssembly, TheChainReadsEachSlotThroughItsOwnArraysAndFields) {
  for (bool addresses : {true, false}) {
    const auto sources = registry_sources(false, addresses);
    // An unknown label gives an empty text. The assertion on the chain matters because the later
    // searches for leftover macros would all succeed on an empty string.
    const auto text_of = [&](std::string_view label) {
      const auto it =
          std::find_if(sources.begin(), sources.end(), [&](const auto& s) { return s.label == label; });
      return it == sources.end() ? std::string() : without_blanks(it->text);
    };
    const std::string chain = text_of("pointwise chain");
    ASSERT_FALSE(chain.empty());
    for (std::string_view part :
         {"floatcurve_a(uintc,floatq)", "floatcurve_b(uintc,floatq)", "uintoff=params.ca_offset[c];",
          "uintoff=params.cb_offset[c];", "vec3table_read_a(vec3v)", "vec3table_read_b(vec3v)",
          "floattable_read_a_coordinate(uintc", "floattable_read_b_coordinate(uintc", "texelFetch(table_a,",
          "texelFetch(table_b,", "(v-params.a_input_min[c])", "(v-params.b_input_min[c])",
          "vec3dir_release(vec3density"})
      EXPECT_NE(chain.find(part), std::string::npos) << part;
    for (std::string_view macro : {"CURVE_", "TABLE_", "CHAIN_", "CLIP_KNEE", "#include"})
      EXPECT_EQ(chain.find(macro), std::string::npos) << macro;
    // The kernel with a single curve takes the same read without a slot prefix on its field.
    EXPECT_NE(text_of("curves apply").find("uintoff=params.offset[c];"), std::string::npos);
  }
}

// The list is compared as a whole, so a new kernel needs its label at the right place here. A
// 16-bit twin shares its sibling's label and comes right after it; the suffix is added by this
// test.
TEST(ShaderAssembly, RegistryFollowsTheConstructionOrder) {
  std::vector<std::string> labels;
  for (const auto& s : registry_sources(true, true)) labels.push_back(s.label + (s.half ? " f16" : ""));
  const std::vector<std::string> expected = {
      "quantise", "quantise f16", "quantise to texture", "quantise to texture f16", "reduce for the viewport",
      "stride sample", "stride sample f16", "box mean 6", "box mean 4", "precision f16 to f32",
      "precision f32 to f16", "box mean 2", "sub rect", "sub rect f16", "boost", "boost f16", "combine",
      "combine f16", "print diffusion into linear", "print diffusion into linear f16",
      "print diffusion out of linear", "print diffusion out of linear f16", "channel scale",
      "channel scale f16", "curves apply", "curves apply f16", "lut3d apply", "lut3d apply f16",
      "pointwise chain", "pointwise chain f16", "pointwise chain (banded)", "pointwise chain (banded) f16",
      "pointwise chain (bytes)", "pointwise chain (bytes) f16", "pointwise chain (texture)",
      "pointwise chain (texture) f16", "chain bake", "decimate", "decimate f16", "decimate x",
      "decimate x f16", "metering", "metering f16", "blur fir", "blur fir f16", "blur fir rgb",
      "blur fir rgb f16", "upsample", "upsample f16",
      // The raw develop kernels, 32-bit only.
      "demosaic populate", "demosaic vh", "demosaic lpf", "demosaic green", "demosaic pq diff",
      "demosaic pq dir", "demosaic rb at rb", "demosaic rb at g", "demosaic finish", "demosaic half",
      "demosaic half recovered", "highlights balance", "highlights dilate", "highlights votes",
      "highlights finalize", "highlights apply", "highlights apply plane", "denoise estimate",
      "denoise analyse", "denoise solve", "denoise apply", "capture luma", "capture mask", "capture blur",
      "capture blur ratio", "capture blur multiply", "capture apply"};
  EXPECT_EQ(labels, expected);
}

// With half precision off, a device lacking the 16-bit extensions must not meet even their names
// in a text.
TEST(ShaderAssembly, NoHalfPrecisionTextWithoutHalfPrecision) {
  for (bool addresses : {true, false})
    for (const auto& s : registry_sources(false, addresses)) {
      EXPECT_FALSE(s.half) << s.label;
      EXPECT_EQ(s.text.find("float16"), std::string::npos) << s.label;
    }
}

// Looks at the first kernel of the registry in both forms: arrays reached through addresses passed
// as push constants, or arrays bound to numbered slots.
TEST(ShaderAssembly, ArraysAreAddressedOrBound) {
  const auto with = registry_sources(false, true).front().text;
  const auto without = registry_sources(false, false).front().text;
  EXPECT_NE(with.find("buffer_reference"), std::string::npos);
  EXPECT_NE(with.find("push_constant"), std::string::npos);
  EXPECT_EQ(without.find("buffer_reference"), std::string::npos);
  EXPECT_NE(without.find("binding = 8"), std::string::npos);
}

TEST(ShaderAssembly, BoxMeanHasOneAccumulatorAPairOfBands) {
  for (unsigned bands : {2u, 4u, 6u, 8u}) {
    SCOPED_TRACE(bands);
    const KernelSource kernel = box_mean_kernel(bands, false);
    EXPECT_EQ(kernel.label, "box mean " + std::to_string(bands));
    const std::string& text = kernel.text;
    // Six bands make three pairs: accumulators a0 to a2, a step of uint(3) between pixels, and no
    // a3 anywhere in the text.
    const unsigned pairs = bands / 2;
    EXPECT_NE(text.find("* uint(" + std::to_string(pairs) + ")"), std::string::npos);
    for (unsigned j = 0; j < pairs; ++j) {
      const std::string a = "a" + std::to_string(j), at = "uint(" + std::to_string(j) + ")";
      EXPECT_NE(text.find("precise vec2 " + a + " = vec2(0.0);"), std::string::npos) << a;
      EXPECT_NE(text.find(a + " += src[p + " + at + "];"), std::string::npos) << a;
      // The searched strings follow the preprocessor's spacing exactly, including the missing
      // blank before the equals sign.
      EXPECT_NE(text.find("dst[o + " + at + "]= " + a + " * inv;"), std::string::npos) << a;
    }
    EXPECT_EQ(text.find("a" + std::to_string(pairs)), std::string::npos);
    const auto compiled = compile_glsl(text, kernel.label);
    EXPECT_TRUE(compiled) << compiled.message();
  }
}

// Odd and zero counts are stopped by the host's own check. Ten bands are even and pass it, but
// make five pairs, which the kernel file itself rejects while it is preprocessed.
TEST(ShaderAssemblyDeathTest, BoxMeanOfAnOddZeroOrTooLargeBandCountStops) {
  EXPECT_DEATH(box_mean_kernel(3, false), "a field read in pairs carries an even number of bands, not 3");
  EXPECT_DEATH(box_mean_kernel(0, false), "a field read in pairs carries an even number of bands, not 0");
  EXPECT_DEATH(box_mean_kernel(10, true),
               "the kernel file 'box_mean.comp' does not preprocess: .*1 to 4 pairs");
}

// A kernel of one lane an element takes its count and fold from the same first two
// fields of its record, which the host's records lay out alike.
TEST(ShaderAssembly, ElementKernelsShareOneHead) {
  std::size_t element_kernels = 0;
  for (const auto& s : registry_sources(false, false)) {
    const std::string text = without_blanks(s.text);
    // Kernels are picked by their index expression, y times the row stride plus x; others are
    // passed over.
    if (text.find("gl_GlobalInvocationID.y*params.row_stride+gl_GlobalInvocationID.x") == std::string::npos)
      continue;
    ++element_kernels;
    EXPECT_NE(text.find("uniformParams{uintn;uintrow_stride;"), std::string::npos) << s.label;
  }
  // Without a lower bound, a change in how the index is written would match no kernel and the test
  // would pass having checked nothing.
  EXPECT_GE(element_kernels, 20u);
}

TEST(ShaderAssembly, EveryKernelCompilesWithAndWithoutDeviceAddresses) {
  // Both forms of the registry go into one list, so a kernel that compiles only with addresses, or
  // only with bindings, is caught.
  std::vector<KernelSource> sources = registry_sources(true, false);
  for (auto& s : registry_sources(true, true)) sources.push_back(std::move(s));
  // Each compilation has a compiler of its own, so they run side by side.
  std::vector<std::string> failures(sources.size());
  // Each task writes only the slot of its own index, so no lock is needed; the results are checked
  // after the loop, in registry order.
  tbb::parallel_for(std::size_t{0}, sources.size(), [&](std::size_t i) {
    auto spirv = compile_glsl(sources[i].text, sources[i].label);
    if (!spirv) failures[i] = spirv.message();
  });
  for (const auto& f : failures) EXPECT_EQ(f, "");
}

// Groups hold 64 lanes. 70,000 elements need 1093.75 groups, rounded up to 1094, and 1094 x 64 =
// 70,016 lanes a row. 6,100,000 need 95,313 groups, more than the 65,535 allowed in one dimension,
// so they fold into two rows of 65,535 x 64 = 4,194,240 lanes.
TEST(DispatchGeometry, FoldsLargeCountsOverTwoDimensions) {
  const auto small = workgroups_1d(70'000, 65535);
  EXPECT_EQ(small.x, 1094u);
  EXPECT_EQ(small.y, 1u);
  EXPECT_EQ(small.row_stride, 70'016u);
  const auto large = workgroups_1d(6'100'000, 65535);
  EXPECT_EQ(large.x, 65535u);
  EXPECT_EQ(large.y, 2u);
  EXPECT_EQ(large.row_stride, 4'194'240u);
}

// Being set is what counts, so "0" and the empty string switch timing on as well. A null pointer
// stands for an unset variable, and the byte 0xff is not valid UTF-8.
TEST(DeviceSwitches, SyncTimingIsOnForAnyUtf8ValueAndSoftwareOnlyWhenAllowed) {
  EXPECT_TRUE(sync_switch_on("0"));
  EXPECT_TRUE(sync_switch_on("1"));
  EXPECT_TRUE(sync_switch_on(""));
  EXPECT_FALSE(sync_switch_on(nullptr));
  EXPECT_FALSE(sync_switch_on("\xff"));
  EXPECT_FALSE(device_type_usable(VK_PHYSICAL_DEVICE_TYPE_CPU, false));
  EXPECT_TRUE(device_type_usable(VK_PHYSICAL_DEVICE_TYPE_CPU, true));
  EXPECT_TRUE(device_type_usable(VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU, false));
}

// The device folder's entries, each a made file, and whether a hardware driver's node
// is among them.
TEST(DeviceSwitches, AHardwareDeviceIsLookedForOnlyWhereTheSystemShowsItsNode) {
  // Entries are paths below the device folder. The second case holds a dri folder without a card
  // or render node, which must not count.
  struct Case {
    std::vector<std::string> entries;
    bool hardware;
  };
  const Case cases[] = {
      {{}, false},
      {{"null", "zero", "kvm", "dri/by-path/x"}, false},
      {{"dri/renderD128"}, true},
      {{"dri/card0"}, true},
      {{"nvidia0", "nvidiactl"}, true},
      {{"dxg"}, true},
      {{"renderD128"}, false},  // a render node outside dri/ is not one
  };
  for (const Case& c : cases) {
    // A fresh folder for each case keeps the nodes of one from answering for the next.
    const profile_generator::TempDir dev;
    for (const std::string& entry : c.entries) dev.write(entry, "");
    EXPECT_EQ(hardware_device_nodes_in(dev.path()), c.hardware) << ::testing::PrintToString(c.entries);
  }
  // A missing folder means no device, not an error.
  EXPECT_FALSE(hardware_device_nodes_in("/no/such/folder"));
}

// The result is empty when the device is accepted, so a value means refusal. The bound is
// inclusive: 8191 is refused and 8192 passes.
TEST(DeviceSwitches, ADeviceWithTexturesBelow8192PxIsRefusedWithOneLine) {
  EXPECT_EQ(
      texture_side_refusal("small", 4096),
      "small draws textures of at most 4096 px, below the 8192 px the viewer needs; rendering on the CPU");
  EXPECT_EQ(texture_side_refusal("small", 8191).has_value(), true);
  EXPECT_FALSE(texture_side_refusal("enough", 8192));
  EXPECT_FALSE(texture_side_refusal("enough", 16384));
}

// Times are kept in microseconds and shown in milliseconds with one decimal: 1260 gives 1.3, 40
// gives 0.0 and 3960 gives 4.0. A megabyte is a million bytes here.
TEST(RunCounters, TheLineShowsTheRunAndResetKeepsTheHeldBytes) {
  RunCounters c;
  c.submissions = 7;
  c.uploads = 2;
  c.downloads = 1;
  c.upload_us = 1260;
  c.drain_us = 40;
  c.copy_us = 3960;
  c.pool_hits = 5;
  c.pool_misses = 3;
  c.bytes_allocated = 288'000'000;
  c.bytes_held = 1'499'999;
  EXPECT_EQ(
      c.line(),
      "GPU: 7 submissions | 2 up / 1 down | upload 1.3 ms | drain 0.0 ms | copy 4.0 ms | pool 5 hit / 3 miss "
      "(288 MB fresh, 1 MB held)");
  // Bytes held describe idle buffers that outlive a run, so they stay at 1 MB while the fresh
  // bytes go back to 0.
  c.reset_run();
  EXPECT_EQ(
      c.line(),
      "GPU: 0 submissions | 0 up / 0 down | upload 0.0 ms | drain 0.0 ms | copy 0.0 ms | pool 0 hit / 0 miss "
      "(0 MB fresh, 1 MB held)");
}

// Sets just the size and usage, the pair the pool files buffers under, so its bookkeeping can run
// without a device.
std::unique_ptr<GpuBuffer> fake_buffer(std::uint64_t size, std::uint32_t usage) {
  auto b = std::make_unique<GpuBuffer>();
  b->size = size;
  b->usage = usage;
  return b;
}

// A buffer the pool will not keep comes back in the returned list, for the caller to dispose of,
// with kept set to false. A request must match both size and usage: 64-byte frame buffers serve
// neither a 128-byte request nor a readback one. After one is taken, 11 x 64 bytes remain counted.
TEST(BufferPool, KeepsTwelveOfAKeyAndNeverHandsOutAnotherSize) {
  BufferPool pool;
  std::uint64_t freed = 0;
  bool kept = false;
  for (int i = 0; i < 12; ++i) {
    EXPECT_TRUE(pool.give(fake_buffer(64, kFrameUsage), freed, kept).empty());
    EXPECT_TRUE(kept);
  }
  auto thirteenth = pool.give(fake_buffer(64, kFrameUsage), freed, kept);
  EXPECT_FALSE(kept);
  EXPECT_EQ(thirteenth.size(), 1u);
  EXPECT_EQ(pool.idle(64, kFrameUsage), 12u);
  EXPECT_EQ(pool.take(128, kFrameUsage), nullptr);
  EXPECT_EQ(pool.take(64, kReadbackUsage), nullptr);
  EXPECT_NE(pool.take(64, kFrameUsage), nullptr);
  EXPECT_EQ(pool.held_bytes(), 11u * 64);
}

TEST(BufferPool, TrimsWholeLeastRecentKeysToTheBound) {
  BufferPool pool;
  std::uint64_t freed = 0;
  bool kept = false;
  (void)pool.give(fake_buffer(600'000'000, kFrameUsage), freed, kept);
  (void)pool.give(fake_buffer(600'000'000, kFrameUsage), freed, kept);
  (void)pool.give(fake_buffer(500'000'000, kFrameUsage), freed, kept);
  EXPECT_EQ(pool.held_bytes(), 1'700'000'000u);
  // The total would reach 2.1 GB, past the bound. Dropping one 600 MB buffer would leave 1.5 GB,
  // less than the 1.7 GB accepted before, yet both go because trimming works on whole keys. That
  // frees 1.2 GB and leaves 500 + 400 = 900 MB.
  auto dropped = pool.give(fake_buffer(400'000'000, kFrameUsage), freed, kept);
  EXPECT_TRUE(kept);
  EXPECT_EQ(dropped.size(), 2u);  // the whole 600 MB key, the oldest
  EXPECT_EQ(freed, 1'200'000'000u);
  EXPECT_EQ(pool.held_bytes(), 900'000'000u);
  EXPECT_EQ(pool.idle(400'000'000, kFrameUsage), 1u);
}

TEST(BufferRoute, RefusesWhatTheDeviceCannotAllocateOrBind) {
  // The last two numbers are the binding limit, 1000 bytes, and the allocation limit, 5000 bytes.
  // Both are inclusive, and the binding limit applies only when the final argument of
  // buffer_refusal is false.
  const Limits lowered{8192, 65535, 1000, 5000};
  EXPECT_FALSE(buffer_refusal(5000, lowered, true));
  EXPECT_EQ(
      *buffer_refusal(5001, lowered, true),
      "a buffer of 5001 bytes exceeds the device's 5000 byte allocation limit; this step runs on the CPU");
  EXPECT_FALSE(buffer_refusal(1001, lowered, true));
  EXPECT_EQ(*buffer_refusal(1001, lowered, false),
            "a buffer of 1001 bytes exceeds the device's 1000 byte binding limit; this step runs on the CPU");
  EXPECT_EQ(*frame_buffer_bytes(1, 1, true), 8u);
  // 24,000,000 pixels at 12 bytes each, three 32-bit floats.
  EXPECT_EQ(*frame_buffer_bytes(6000, 4000, false), 288'000'000u);
  // Half the 64-bit range times three does not fit, so the result must be empty and not a small
  // wrapped size that would pass the limits.
  EXPECT_FALSE(frame_buffer_bytes(std::numeric_limits<std::uint64_t>::max() / 2, 3, false));
}

// Levels halve the longer side down to 1: 4096 gives 13, 4095 only 12. A 4 x 2 texture has 8 + 2 +
// 1 = 11 texels over its levels, at 4 bytes each 44.
TEST(DisplayTexture, MipCountsBytesAndWeights) {
  EXPECT_EQ(mip_level_count(1, 1), 1u);
  EXPECT_EQ(mip_level_count(6000, 4000), 13u);
  EXPECT_EQ(mip_level_count(4096, 4096), 13u);
  EXPECT_EQ(mip_level_count(4095, 10), 12u);
  EXPECT_EQ(texture_bytes(4, 2), 44u);
  // Five texels shrink to two, so each output covers 2.5. The first takes texels 0 and 1 whole and
  // half of 2: 1 / 2.5 = 0.4 twice, then 0.2. The second starts at texel 2 with its other half,
  // giving the same weights mirrored.
  const auto w0 = mip_axis_weights(0, 5, 2), w1 = mip_axis_weights(1, 5, 2);
  EXPECT_EQ(w0.base, 0u);
  EXPECT_EQ(w1.base, 2u);
  EXPECT_FLOAT_EQ(w0.w[0], 0.4f);
  EXPECT_FLOAT_EQ(w0.w[1], 0.4f);
  EXPECT_FLOAT_EQ(w0.w[2], 0.2f);
  EXPECT_FLOAT_EQ(w1.w[0], 0.2f);
  EXPECT_FLOAT_EQ(w1.w[1], 0.4f);
  EXPECT_FLOAT_EQ(w1.w[2], 0.4f);
  // A side already at one texel is copied, with the whole weight on the first texel.
  const auto copy = mip_axis_weights(0, 1, 1);
  EXPECT_EQ(copy.w, (std::array<float, 3>{1, 0, 0}));
}

TEST(PipelineDiskCache, IgnoresAndRewritesDamagedOrForeignFiles) {
  // The process id keeps test processes running at once apart; the removal clears what an earlier
  // process with the same id may have left.
  const auto folder = std::filesystem::temp_directory_path() / ("tv_gpu_cache_" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  const DiskCache cache(folder);
  // The first word is the SPIR-V magic number.
  const std::vector<std::uint32_t> words = {0x07230203u, 1, 2, 3};
  EXPECT_FALSE(cache.load_spirv("text"));
  cache.store_spirv("text", words);
  EXPECT_EQ(cache.load_spirv("text"), words);
  EXPECT_FALSE(cache.load_spirv("other text"));
  // Overwrites the last byte of each stored file and leaves its length alone, so a check of the
  // size would not notice the damage.
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::fstream f(entry.path(), std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(-1, std::ios::end);
    f.put('\x55');
  }
  EXPECT_FALSE(cache.load_spirv("text"));
  // Storing again has to replace the damaged file, or the cache would miss on this text for good.
  cache.store_spirv("text", words);
  EXPECT_EQ(cache.load_spirv("text"), words);
  const std::vector<std::uint8_t> data = {1, 2, 3};
  cache.store_pipelines(7, data);
  EXPECT_EQ(cache.load_pipelines(7), data);
  EXPECT_TRUE(cache.load_pipelines(8).empty());
  // The names spell out the key padded to sixteen digits, so this test depends on the cache's
  // naming scheme.
  std::filesystem::rename(folder / "pipelines-0000000000000007.bin",
                          folder / "pipelines-0000000000000008.bin");
  EXPECT_TRUE(cache.load_pipelines(8).empty());  // a file whose key is another driver's
  // The checks above do not stop the test when they fail, so the folder is removed in that case
  // too.
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace tintaver::gpu
