/*
 * Assembles the ordered list of kernel texts and creates the contexts that use it.
 * `headless_gpu_context` hands `GpuContext::create` a callback, which receives the precision and
 * addressing flags and fills the list through `registry_sources`; a context that comes back is
 * then given a small dummy table. `shared_gpu_context` runs the same path once and keeps the
 * outcome, and an atomic flag tells other threads that this outcome is known.
 */
#include "gpu/registry.hpp"

#include <fmt/format.h>

#include <atomic>
#include <mutex>
#include <tuple>

#include "gpu/blur.hpp"
#include "gpu/boxmean.hpp"
#include "gpu/capture.hpp"
#include "gpu/chain.hpp"
#include "gpu/context.hpp"
#include "gpu/demosaic.hpp"
#include "gpu/denoise.hpp"
#include "gpu/image.hpp"
#include "gpu/image_kernels.hpp"
#include "gpu/resample.hpp"
#include "gpu/shaders.hpp"
#include "gpu/texture.hpp"
#include "gpu/uniform_block.hpp"
#include "util/stop.hpp"

namespace tintaver::gpu {
namespace {

// The conversion of a frame's samples between the two precisions (built only where
// 16-bit storage is).
KernelSource precision_conversion(bool from_half, bool device_addresses) {
  const std::string from = from_half ? "float16_t" : "float";
  const std::string into = from_half ? "float" : "float16_t";
  // The element names are macros, not GLSL types: the array declarations are pasted in before
  // preprocessing finishes, so `from_t` and `into_t` become the types chosen above.
  KernelInterface interface {
    {{"src", "from_t", true}, {"dst", "into_t", false}}, {}
  };
  // Both directions pass false for the 16-bit variant, since the types come from the macros and
  // the label alone tells the two apart: `from_half` gives "precision f16 to f32".
  return kernel_file(fmt::format("precision {} to {}", from_half ? "f16" : "f32", from_half ? "f32" : "f16"),
                     false, "precision_convert.comp", std::move(interface), device_addresses,
                     {{"from_t", from}, {"into_t", into}, element_fields<PlainElementParams>()});
}

}  // namespace

KernelSource box_mean_kernel(unsigned bands, bool device_addresses) {
  if (bands == 0 || bands % 2 != 0)
    stop("a field read in pairs carries an even number of bands, not {}", bands);
  // Bands travel as vec2 elements, so 6 bands give BOX_PAIRS 3 under the label "box mean 6".
  return kernel_file(fmt::format("box mean {}", bands), false, "box_mean.comp",
                     KernelInterface{{{"src", "vec2", true}, {"dst", "vec2", false}}, {}}, device_addresses,
                     {{"BOX_PAIRS", std::to_string(bands / 2)}, element_fields<BoxMeanParams>()});
}

std::vector<KernelSource> registry_sources(bool half_precision, bool device_addresses) {
  const KernelInterface frame_to_frame{{{"src", "texel", true}, {"dst", "texel", false}}, {}};
  std::vector<KernelSource> out;
  add_file_family(out, "quantise", "quantise.comp", {{{"src", "texel", true}, {"dst", "uint", false}}, {}},
                  half_precision, device_addresses, {element_fields<PlainElementParams>()});
  add_file_family(out, "quantise to texture", "quantise_texture.comp",
                  {{{"src", "texel", true}}, {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE}}, half_precision,
                  device_addresses, {block_fields<QuantiseTextureParams>()});
  // This kernel binds images and no arrays, so it has no element precision to vary and one text is
  // enough.
  out.push_back(
      kernel_file("reduce for the viewport", false, "viewport_reduce.comp",
                  {{}, {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE}},
                  device_addresses, {block_fields<ViewportReduceParams>()}));
  add_file_family(out, "stride sample", "stride_sample.comp", frame_to_frame, half_precision,
                  device_addresses, {element_fields<StrideSampleParams>()});
  out.push_back(box_mean_kernel(6, device_addresses));
  out.push_back(box_mean_kernel(4, device_addresses));
  // Both conversion texts name float16_t, whichever way they go, so neither may be listed without
  // 16-bit storage.
  if (half_precision) {
    out.push_back(precision_conversion(true, device_addresses));
    out.push_back(precision_conversion(false, device_addresses));
  }
  out.push_back(box_mean_kernel(2, device_addresses));
  add_image_kernels(out, half_precision, device_addresses);
  add_chain_kernels(out, half_precision, device_addresses);
  add_resample_kernels(out, half_precision, device_addresses);
  add_blur_kernels(out, half_precision, device_addresses);
  // From here on the modules are not told the precision, so what they append cannot depend on it.
  add_demosaic_kernels(out, device_addresses);
  add_denoise_kernels(out, device_addresses);
  add_capture_kernels(out, device_addresses);
  return out;
}

std::shared_ptr<GpuContext> headless_gpu_context(const ContextOptions& options) {
  auto ctx = GpuContext::create(
      options, [](std::vector<KernelSource>& out, bool half_precision, bool device_addresses) {
        out = registry_sources(half_precision, device_addresses);
      });
  // The table image is made on the context, so this step needs one; a failed creation skips it and
  // returns the empty pointer.
  if (ctx) {
    const TableImage dummy = create_table_image(*ctx, 1);
    ctx->adopt_dummy_table(dummy.image, dummy.memory, dummy.view);
  }
  return ctx;
}

namespace {

// True also when creation gave no context: it says that the question is answered, not that a
// device exists.
std::atomic<bool> shared_settled{false};

}  // namespace

std::shared_ptr<GpuContext> shared_gpu_context() {
  // Created once and kept to the end of the process, like the device it holds.
  static std::once_flag once;
  // The pointer is never deleted, so static destruction at exit does not release this reference to
  // the context.
  static std::shared_ptr<GpuContext>* slot = nullptr;
  std::call_once(once, [] {
    // An empty result is stored like any other, so later calls return it without trying the device
    // again.
    slot = new std::shared_ptr<GpuContext>(headless_gpu_context());
    // Stored after the slot is filled; the release order pairs with the acquire load in
    // `shared_gpu_context_settled`.
    shared_settled.store(true, std::memory_order_release);
  });
  return *slot;
}

bool shared_gpu_context_settled() {
  return shared_settled.load(std::memory_order_acquire);
}

}  // namespace tintaver::gpu
