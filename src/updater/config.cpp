/*
 * Fills in the update address and release key from the build settings or, under
 * TINTAVER_UPDATE_FROM_ENV, from the environment, where an unset address or key reads as empty and
 * leaves enabled() false.
 */
#include "updater/config.hpp"

#include <cstdlib>

namespace tintaver::updater {

#ifdef TINTAVER_UPDATE_FROM_ENV
namespace {

std::string env_text(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

}  // namespace
#endif

UpdateConfig built_in_config() {
  UpdateConfig config;
#ifdef TINTAVER_UPDATE_FROM_ENV
  config.base_address = env_text("TINTAVER_UPDATE_URL");
  config.ca_file = env_text("TINTAVER_UPDATE_CA");
  config.public_key_hex = env_text("TINTAVER_UPDATE_KEY");
#else
  config.base_address = TINTAVER_UPDATE_URL;
  config.public_key_hex = TINTAVER_UPDATE_PUBLIC_KEY;
#endif
  return config;
}

}  // namespace tintaver::updater
