// Where the source tree and the built programs lie. One object (paths.cpp) is built
// with them, so that no other test's compile line names the checkout and every other
// object is the same in any clone of it.
#pragma once

namespace tintaver::testing {

extern const char* const kSourceDir;       // the source tree's root
extern const char* const kTintaverBinary;  // the program the command-line and window tests start
extern const char* const
    kEnvUpdatesBinary;  // the program built to take its update server from the environment

}  // namespace tintaver::testing
