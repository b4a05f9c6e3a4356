# Libraries of the headless core, found through pkg-config.
pkg_check_modules(TV_DEPS REQUIRED IMPORTED_TARGET
  libraw libpng libjpeg libtiff-4 tomlplusplus fftw3f fftw3 eigen3 lmdb libxxhash
  libcurl openssl libarchive)
target_link_libraries(tintaver_core PUBLIC PkgConfig::TV_DEPS)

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
