# Libraries of the headless core, found through pkg-config.
pkg_check_modules(TV_DEPS REQUIRED IMPORTED_TARGET
  libraw libpng libjpeg libtiff-4 tomlplusplus fftw3f fftw3 eigen3 lmdb libxxhash)
target_link_libraries(tintaver_core PUBLIC PkgConfig::TV_DEPS)
