/*
 * Turns embedded kernel files into finished GLSL texts, and such texts into SPIR-V. `kernel_file`
 * writes the array declarations for the chosen way of reaching buffers, then preprocesses the file
 * with its macros while `KernelIncluder` answers the includes. `add_file_family` does this once or
 * twice, depending on 16-bit support. `compile_glsl` is a separate later step, and unlike
 * `kernel_file` it returns a failure to its caller instead of stopping the program.
 */
#include "gpu/shaders.hpp"

#include <fmt/format.h>

#include <memory>
#include <mutex>
#include <shaderc/shaderc.hpp>

#include "util/embedded_assets.hpp"
#include "util/stop.hpp"

namespace tintaver::gpu {

// Traced: 1e-06 splits into "1" and "-06", loses the sign and the padding zero, and is joined
// again as "1e-6".
std::string print_f32(float v) {
  std::string s = fmt::format("{}", v);
  const std::size_t e = s.find('e');
  if (e != std::string::npos) {
    // fmt writes "1e-06": GLSL takes the exponent without padding zeros or a plus.
    std::string mantissa = s.substr(0, e);
    std::string exponent = s.substr(e + 1);
    bool negative = false;
    if (!exponent.empty() && (exponent[0] == '-' || exponent[0] == '+')) {
      negative = exponent[0] == '-';
      exponent.erase(0, 1);
    }
    while (exponent.size() > 1 && exponent[0] == '0') exponent.erase(0, 1);
    return mantissa + "e" + (negative ? "-" : "") + exponent;
  }
  // A whole value such as 16 prints without a point, and GLSL would read that as an integer
  // literal; it becomes "16.0".
  if (s.find('.') == std::string::npos) s += ".0";
  return s;
}

std::string print_u32(std::uint32_t v) {
  return fmt::format("{}u", v);
}

namespace {

// The array declarations of a kernel: addresses in the push constants, or bindings.
std::string buffer_declarations(const std::vector<BufferDecl>& buffers, bool device_addresses) {
  // No arrays means no text at all, so such a kernel gets no push-constant block either.
  if (buffers.empty()) return {};
  std::string text;
  if (device_addresses) {
    for (const auto& b : buffers)
      text += fmt::format("layout(buffer_reference, std430) {}buffer {}_ref {{ {} v[]; }};\n",
                          b.readonly ? "readonly " : "", b.name, b.element);
    text += "layout(push_constant, std430) uniform Addresses {";
    // Addresses lie in the block in list order, so whoever fills the push constants must follow
    // the order of `buffers`.
    for (const auto& b : buffers) text += fmt::format(" {}_ref {}_at;", b.name, b.name);
    text += " } addresses;\n";
    // The macro lets a kernel write `src[i]` in both modes: here it expands to
    // `addresses.src_at.v[i]`, while with bindings `src` is the array itself.
    for (const auto& b : buffers) text += fmt::format("#define {} addresses.{}_at.v\n", b.name, b.name);
  } else {
    // The binding follows the position in the list: the third array gets 8 + 2 = 10.
    for (std::size_t k = 0; k < buffers.size(); ++k)
      text += fmt::format("layout(set = 0, binding = {}, std430) {}buffer {}_block {{ {} {}[]; }};\n",
                          kFirstBufferBinding + k, buffers[k].readonly ? "readonly " : "", buffers[k].name,
                          buffers[k].element, buffers[k].name);
  }
  return text;
}

// Resolves a kernel file's includes: <buffers> to its array declarations, a quoted
// name to the file of that name in the group "kernels".
class KernelIncluder : public shaderc::CompileOptions::IncluderInterface {
 public:
  explicit KernelIncluder(std::string buffers) : buffers_(std::move(buffers)) {}

  shaderc_include_result* GetInclude(const char* requested, shaderc_include_type type, const char*,
                                     std::size_t) override {
    // Allocated on the heap because the compiler keeps using the result after this call returns,
    // until it hands it to `ReleaseInclude`.
    auto* held = new Held;
    const std::string_view name(requested);
    if (type == shaderc_include_type_standard && name == "buffers") {
      held->name = "<buffers>";
      held->content = buffers_;
    } else if (const auto text = assets::text(kKernelGroup, name);
               text && type == shaderc_include_type_relative) {
      held->name = name;
      held->content = *text;
    } else {
      held->content = fmt::format("no kernel file '{}'", name);  // an empty name marks the failure
    }
    // The result points into the strings of its own Held, so these must be final by now. The last
    // field carries the Held itself for the release.
    held->result = {held->name.c_str(), held->name.size(), held->content.c_str(), held->content.size(), held};
    return &held->result;
  }

  void ReleaseInclude(shaderc_include_result* result) override {
    delete static_cast<Held*>(result->user_data);
  }

 private:
  struct Held {
    std::string name, content;
    shaderc_include_result result{};
  };
  std::string buffers_;
};

}  // namespace

KernelSource kernel_file(std::string label, bool half, std::string_view file, KernelInterface interface,
                         bool device_addresses, const std::vector<KernelMacro>& macros) {
  const auto text = assets::text(kKernelGroup, file);
  if (!text) stop("no kernel file '{}' is built in", file);
  shaderc::CompileOptions options;
  options.SetTargetEnvironment(shaderc_target_env_vulkan, shaderc_env_version_vulkan_1_2);
  if (half) options.AddMacroDefinition("TEXEL_F16");
  // Must agree with the form `buffer_declarations` chooses; a kernel without arrays has no
  // addresses to reach.
  if (device_addresses && !interface.buffers.empty()) options.AddMacroDefinition("BUFFER_ADDRESSES");
  for (const auto& m : macros) options.AddMacroDefinition(m.name, m.value);
  // The declarations are built from `interface` here, before it is moved into the returned source.
  options.SetIncluder(
      std::make_unique<KernelIncluder>(buffer_declarations(interface.buffers, device_addresses)));
  // A compiler's first use costs a fifth of a second of set-up: one serves every file.
  static std::mutex mutex;
  static const shaderc::Compiler compiler;
  const std::string name(file);
  // The lock covers only the use of the shared compiler; the result belongs to this call and is
  // read after unlocking.
  std::unique_lock lock(mutex);
  const auto result =
      compiler.PreprocessGlsl(std::string(*text), shaderc_compute_shader, name.c_str(), options);
  lock.unlock();
  if (result.GetCompilationStatus() != shaderc_compilation_status_success)
    stop("the kernel file '{}' does not preprocess: {}", file, result.GetErrorMessage());
  return KernelSource{std::move(label), half, std::string(result.cbegin(), result.cend()),
                      std::move(interface)};
}

void add_file_family(std::vector<KernelSource>& out, const std::string& label, std::string_view file,
                     const KernelInterface& interface, bool half_precision, bool device_addresses,
                     const std::vector<KernelMacro>& macros) {
  out.push_back(kernel_file(label, false, file, interface, device_addresses, macros));
  // Both variants carry the same label, so a lookup needs the `half` flag as well to tell them
  // apart.
  if (half_precision) out.push_back(kernel_file(label, true, file, interface, device_addresses, macros));
}

Result<std::vector<std::uint32_t>> compile_glsl(const std::string& text, std::string_view label) {
  // Each call has its own compiler, so it needs no lock, unlike the shared one in `kernel_file`.
  shaderc::Compiler compiler;
  shaderc::CompileOptions options;
  options.SetTargetEnvironment(shaderc_target_env_vulkan, shaderc_env_version_vulkan_1_2);
  options.SetOptimizationLevel(shaderc_optimization_level_performance);
  const std::string name(label);
  auto result = compiler.CompileGlslToSpv(text, shaderc_compute_shader, name.c_str(), options);
  if (result.GetCompilationStatus() != shaderc_compilation_status_success)
    return error("kernel '{}' does not compile: {}", label, result.GetErrorMessage());
  return std::vector<std::uint32_t>(result.cbegin(), result.cend());
}

}  // namespace tintaver::gpu
