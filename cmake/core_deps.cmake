# Libraries of the headless core, found through pkg-config.
pkg_check_modules(TV_DEPS REQUIRED IMPORTED_TARGET
  libraw libpng libdeflate libjpeg libtiff-4 tomlplusplus fftw3f fftw3 eigen3 lmdb libxxhash)
target_link_libraries(tintaver_core PUBLIC PkgConfig::TV_DEPS ${CMAKE_DL_LIBS})
# libcurl, libcrypto and libarchive are opened by the updater when it first fetches,
# checks a signature or unpacks: only their headers are compiled against, so that a
# run that installs no update does not load them.
pkg_check_modules(TV_UPDATER_LIBS REQUIRED libcurl libcrypto libarchive)
target_include_directories(tintaver_core PRIVATE ${TV_UPDATER_LIBS_INCLUDE_DIRS})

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

# The release server and the release key of the updater; both empty by default,
# and then no update check runs. A test build reads them from the environment.
set(TINTAVER_UPDATE_URL "" CACHE STRING "HTTPS base address of the release server, ending in /updates")
set(TINTAVER_UPDATE_PUBLIC_KEY "" CACHE STRING "Ed25519 release public key, 64 hexadecimal digits")
option(TINTAVER_UPDATE_FROM_ENV
  "Test build: the updater reads TINTAVER_UPDATE_URL, TINTAVER_UPDATE_CA and TINTAVER_UPDATE_KEY" OFF)
set(TINTAVER_UPDATE_DEFINITIONS
  TINTAVER_UPDATE_URL="${TINTAVER_UPDATE_URL}" TINTAVER_UPDATE_PUBLIC_KEY="${TINTAVER_UPDATE_PUBLIC_KEY}")
if(TINTAVER_UPDATE_FROM_ENV)
  list(APPEND TINTAVER_UPDATE_DEFINITIONS TINTAVER_UPDATE_FROM_ENV)
endif()
set_source_files_properties(${CMAKE_SOURCE_DIR}/src/updater/config.cpp PROPERTIES
  COMPILE_DEFINITIONS "${TINTAVER_UPDATE_DEFINITIONS}")
