/*
 * Defines three build-time paths; the included header's extern declarations give these constants
 * external linkage.
 */
#include "support/paths.hpp"

namespace tintaver::testing {

const char* const kSourceDir = TINTAVER_SOURCE_DIR;
const char* const kTintaverBinary = TINTAVER_BINARY;
const char* const kEnvUpdatesBinary = TINTAVER_ENV_UPDATES_BINARY;

}  // namespace tintaver::testing
