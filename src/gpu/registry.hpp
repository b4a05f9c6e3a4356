// The engine's compute pipelines: its own kernel files (quantise, the viewport
// reduction, stride sample, the precision conversions, box means) and the kernels of the
// modules of gpu/ (image kernels, chain, resample, blur, and the raw develop's demosaic,
// denoise and capture sharpening), in the order the context builds them. The stages'
// kernels are not here: the pipeline adds them to a context with `GpuContext::add_kernels`.
// It also builds the contexts: headless ones and the one the process shares.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "gpu/context.hpp"
#include "gpu/shaders.hpp"

namespace tintaver::gpu {

// The "box mean {k}" kernel for an even, non-zero band count k (up to 8), one
// accumulator a pair of bands; any other count stops the program.
KernelSource box_mean_kernel(unsigned bands, bool device_addresses);

// The registry's kernel texts in construction order: each family's 32-bit text, then
// its 16-bit text when `half_precision` holds (the precision conversions only then).
std::vector<KernelSource> registry_sources(bool half_precision, bool device_addresses);

// A context of the program's own on the preferred device with the registry's
// pipelines, or nothing.
std::shared_ptr<GpuContext> headless_gpu_context(const ContextOptions& options = {});
// The process-wide context, created on the first call (one device even when several
// threads ask at once); nothing when no device can be had.
std::shared_ptr<GpuContext> shared_gpu_context();
// Whether the process-wide context has been created or found impossible, so that
// asking for it returns at once.
bool shared_gpu_context_settled();

}  // namespace tintaver::gpu
