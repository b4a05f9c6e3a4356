# Libraries of the headless core, found through pkg-config.
pkg_check_modules(TV_DEPS REQUIRED IMPORTED_TARGET
  libraw libpng libjpeg libtiff-4 tomlplusplus fftw3f fftw3 eigen3 lmdb libxxhash)
target_link_libraries(tintaver_core PUBLIC PkgConfig::TV_DEPS)

# Vulkan compute, and shaderc's static libraries for compiling kernels at start
# (Debian's shared libshaderc is unusable). Order: shaderc, glslang's parts, SPIR-V Tools.
find_package(Vulkan REQUIRED)
set(TV_SHADERC_LIBS shaderc_combined glslang MachineIndependent OSDependent GenericCodeGen OGLCompiler SPIRV
  SPIRV-Tools-opt SPIRV-Tools glslang-default-resource-limits)
set(TV_SHADERC_PATHS)
foreach(lib ${TV_SHADERC_LIBS})
  find_library(TV_LIB_${lib} NAMES lib${lib}.a REQUIRED)
  list(APPEND TV_SHADERC_PATHS ${TV_LIB_${lib}})
endforeach()
target_link_libraries(tintaver_core PUBLIC Vulkan::Vulkan ${TV_SHADERC_PATHS})
