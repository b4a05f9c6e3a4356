// GPU kernel texts: GLSL 4.5 compute shaders built into the executable and completed
// at start, and their compilation to SPIR-V. A kernel is a file of the embedded group
// "kernels" (`.comp`, with shared `.glsl` include files) run through the preprocessor
// with its macros (the precision, the array access, the CPU code's constants), or a
// text assembled here. The engine's registry of pipelines is in `registry`.
#pragma once

#include <vulkan/vulkan.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace tintaver::gpu {

// The GLSL version line every kernel text starts with.
inline constexpr std::string_view kVersionLine = "#version 450\n";
// The precision prefixes that follow it in kernels working on frames; the 16-bit one
// is the only difference between the two texts of a family.
inline constexpr std::string_view kPrefix32 = "#define texel float\n";
inline constexpr std::string_view kPrefix16 =
    "#extension GL_EXT_shader_explicit_arithmetic_types_float16 : require\n"
    "#extension GL_EXT_shader_16bit_storage : require\n"
    "#define texel float16_t\n";

// Per-channel rule of the byte finish: v x 255 clamped to 0..255 and truncated; NaN,
// which has no defined conversion, gives 0.
inline constexpr std::string_view kLevelGlsl = R"(
uint level(float v) {
  precise float scaled = v * 255.0;
  if (isnan(scaled)) return 0u;
  return uint(clamp(scaled, 0.0, 255.0));
}
)";

// The FIR loop that separable blurs share: four outputs a lane, a0 ... a3 of element
// type {T}, from a window of four samples that `fetch(m)` refills one sample a tap
// starting at {FIRST}; `tap(t)` reads tap t of {COUNT} (a multiple of four). The sums
// run in ascending tap order.
inline constexpr std::string_view kFirWindow = R"(
  {T} c0 = fetch({FIRST}), c1 = fetch({FIRST} + 1), c2 = fetch({FIRST} + 2), c3 = fetch({FIRST} + 3);
  precise {T} a0 = {T}(0.0), a1 = {T}(0.0), a2 = {T}(0.0), a3 = {T}(0.0);
  for (int k = 0; k < {COUNT}; k += 4) {
    {T} w0 = tap(k), w1 = tap(k + 1), w2 = tap(k + 2), w3 = tap(k + 3);
    a0 += c0 * w0; a1 += c1 * w0; a2 += c2 * w0; a3 += c3 * w0;
    c0 = fetch({FIRST} + k + 4);
    a0 += c1 * w1; a1 += c2 * w1; a2 += c3 * w1; a3 += c0 * w1;
    c1 = fetch({FIRST} + k + 5);
    a0 += c2 * w2; a1 += c3 * w2; a2 += c0 * w2; a3 += c1 * w2;
    c2 = fetch({FIRST} + k + 6);
    a0 += c3 * w3; a1 += c0 * w3; a2 += c1 * w3; a3 += c2 * w3;
    c3 = fetch({FIRST} + k + 7);
  }
)";
// The window loop for elements of `type` over `count` taps from `first`.
std::string fir_window(std::string_view type, std::string_view first, std::string_view count);

// A frame, field or scratch array a kernel reads or writes. With buffer device
// addresses it is reached through an address in the push constants, else through a
// storage-buffer binding.
struct BufferDecl {
  std::string name;
  std::string element;  // GLSL element type: texel, float, uint, vec2 ...
  bool readonly = false;
};

// An array a kernel only reads, and one it writes (elements float unless given).
inline BufferDecl input_array(std::string name, std::string element = "float") {
  return {std::move(name), std::move(element), true};
}
inline BufferDecl output_array(std::string name, std::string element = "float") {
  return {std::move(name), std::move(element), false};
}

// What a pipeline binds: the uniform record at binding 0, the images at 1 and up,
// and the arrays (by address, or as bindings from kFirstBufferBinding without).
struct KernelInterface {
  std::vector<BufferDecl> buffers;
  std::vector<VkDescriptorType> images;
};
inline constexpr std::uint32_t kFirstBufferBinding = 8;

struct KernelSource {
  std::string label;
  bool half = false;  // the 16-bit variant of its family
  std::string text;
  KernelInterface interface;
};

// The embedded group of the kernel files.
inline constexpr std::string_view kKernelGroup = "kernels";

// A macro a kernel file is preprocessed with: `#define name value`.
struct KernelMacro {
  std::string name;
  std::string value;
};

// A kernel file of the group "kernels" after the preprocessor: its `#include "x.glsl"`
// read from the group, `#include <buffers>` the array declarations of `interface`, and
// the macros TEXEL_F16 (the 16-bit variant), BUFFER_ADDRESSES (arrays reached by
// address) and `macros` defined. A file that does not preprocess stops the program.
KernelSource kernel_file(std::string label, bool half, std::string_view file, KernelInterface interface,
                         bool device_addresses, const std::vector<KernelMacro>& macros = {});
// A family of a kernel file: its 32-bit text and, with half precision, its 16-bit text.
void add_file_family(std::vector<KernelSource>& out, const std::string& label, std::string_view file,
                     const KernelInterface& interface, bool half_precision, bool device_addresses,
                     const std::vector<KernelMacro>& macros = {});

// What adds a set of kernel families to a registry; a module that runs kernels of its
// own hands one to `GpuContext::add_kernels`.
using KernelFamilies = void (*)(std::vector<KernelSource>& out, bool half_precision, bool device_addresses);

// Every non-overlapping occurrence of `from`, scanning left to right, replaced.
std::string replace_all(std::string text, std::string_view from, std::string_view to);
// A 32-bit float in the shortest decimal form that reads back to it, always with a
// fraction or an exponent (16.0, 1e-6).
std::string print_f32(float v);
// An unsigned integer as its digits and "u" (64u).
std::string print_u32(std::uint32_t v);

// A kernel of one lane an element, 64 lanes a group, the element index folded over
// two dispatch dimensions: the uniform record `params` at binding 0 holds the element
// count `n` and the `row_stride` of the fold, then `fields`; after the arrays come
// `declarations` (images, constants, functions), then a main that takes its element
// `i`, leaves past params.n and runs `body`.
std::string element_kernel(std::string_view fields, std::string_view declarations, std::string_view body);

// A kernel text: version line, precision prefix, the array declarations and the body
// with its {BUFFERS} and {INDEX} placeholders filled.
KernelSource assemble(std::string label, bool half, std::string_view prefix, std::string_view body,
                      KernelInterface interface, bool device_addresses);
// A family's 32-bit text and, with half precision, its 16-bit text.
void add_family(std::vector<KernelSource>& out, const std::string& label, std::string_view body,
                const KernelInterface& interface, bool half_precision, bool device_addresses);
// The shared image kernels of the stages (sub rect, combine, channel scale, curves
// apply, lut3d apply), appended to the registry.
void add_image_kernels(std::vector<KernelSource>& out, bool half_precision, bool device_addresses);

// Compiles a kernel text to SPIR-V for Vulkan 1.2, or the compiler's message.
Result<std::vector<std::uint32_t>> compile_glsl(const std::string& text, std::string_view label);

}  // namespace tintaver::gpu
