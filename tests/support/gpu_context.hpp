// The one GPU context of a test process: Mesa's software device is taken
// (TINTAVER_GPU_SOFTWARE=1) and the synchronous timing table is on
// (TINTAVER_GPU_SYNC=0). A test without a device fails: CI runs every GPU path.
// The GPU tests' suites begin with "Gpu"; CTest runs them together in one process.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "gpu/context.hpp"

namespace tintaver::gpu {

inline std::shared_ptr<GpuContext> test_gpu_context() {
  ::setenv("TINTAVER_GPU_SOFTWARE", "1", 1);
  ::setenv("TINTAVER_GPU_SYNC", "0", 1);
  return shared_gpu_context();
}

// Fails the test (and returns from it) when no Vulkan device can be had.
#define TINTAVER_GPU_OR_FAIL(name)                                              \
  auto name = ::tintaver::gpu::test_gpu_context();                              \
  ASSERT_TRUE(name) << "no Vulkan device: install mesa-vulkan-drivers (lavapipe)"

}  // namespace tintaver::gpu
