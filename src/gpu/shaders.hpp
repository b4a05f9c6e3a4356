// GPU kernel texts: GLSL 4.5 compute shaders built into the executable and completed
// at start, and their compilation to SPIR-V. A kernel is a file of the embedded group
// "kernels" (`.comp`, with shared `.glsl` include files) run through the preprocessor
// with its macros (the precision, the array access, the CPU code's constants). The
// engine's registry of pipelines is in `registry`.
#pragma once

#include <vulkan/vulkan.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace tintaver::gpu {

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

// A 32-bit float in the shortest decimal form that reads back to it, always with a
// fraction or an exponent (16.0, 1e-6).
std::string print_f32(float v);
// An unsigned integer as its digits and "u" (64u).
std::string print_u32(std::uint32_t v);

// The shared image kernels of the stages (sub rect, combine, channel scale, curves
// apply, lut3d apply), appended to the registry.
void add_image_kernels(std::vector<KernelSource>& out, bool half_precision, bool device_addresses);

// Compiles a kernel text to SPIR-V for Vulkan 1.2, or the compiler's message.
Result<std::vector<std::uint32_t>> compile_glsl(const std::string& text, std::string_view label);

}  // namespace tintaver::gpu
