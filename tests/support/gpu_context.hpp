// The one GPU context of a test process: Mesa's software device is taken
// (TINTAVER_GPU_SOFTWARE=1) and the synchronous timing table is on
// (TINTAVER_GPU_SYNC=0), which waits for every pass; with TINTAVER_TEST_GPU_UNSYNCED=1
// the table is off and passes are submitted as the program submits them by default
// (CTest runs the device agreement tests once more that way). A test without a
// device fails: CI runs every GPU path. The GPU tests' suites begin with "Gpu";
// CTest runs them together in one process.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string_view>

#include "film_simulation/pipeline.hpp"
#include "gpu/context.hpp"

namespace tintaver::gpu {

// Whether this process runs the device tests without the synchronous table.
inline bool unsynced_gpu_tests() {
  const char* v = std::getenv("TINTAVER_TEST_GPU_UNSYNCED");
  return v != nullptr && std::string_view(v) == "1";
}

inline std::shared_ptr<GpuContext> test_gpu_context() {
  ::setenv("TINTAVER_GPU_SOFTWARE", "1", 1);
  if (unsynced_gpu_tests()) {
    ::unsetenv("TINTAVER_GPU_SYNC");
  } else {
    ::setenv("TINTAVER_GPU_SYNC", "0", 1);
  }
  // The context the pipeline runs on: the engine's kernels and the stages'.
  return film_simulation::pipeline_gpu_context();
}

// Fails the test (and returns from it) when no Vulkan device can be had.
#define TINTAVER_GPU_OR_FAIL(name)                 \
  auto name = ::tintaver::gpu::test_gpu_context(); \
  ASSERT_TRUE(name) << "no Vulkan device: install mesa-vulkan-drivers (lavapipe)"

}  // namespace tintaver::gpu
