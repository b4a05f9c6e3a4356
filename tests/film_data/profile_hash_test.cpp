/*
 * Checks which edits of a small in-memory profile move profile_hash. Each case copies the same
 * starting profile, makes one edit and compares the hash with that of the untouched profile.
 */
#include "film_data/profile_hash.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

namespace tintaver::film_data {
namespace {

Profile small_profile() {
  Profile p;
  p.info.stock = "kodak_portra_400";
  p.info.name = "Portra 400";
  p.data.density_curves = {2, 2, {0.25f, 0.0f, 1.5f, 2.0f}};
  p.data.base_density = {0.1f, 0.2f, 0.3f};
  return p;
}

// The hash keys the stages' caches: it follows the stock id and the density curves'
// bit patterns, and nothing else of the profile.
TEST(ProfileHash, FollowsTheStockAndTheDensityCurvesBitsOnly) {
  const Profile base = small_profile();
  struct Case {
    const char* what;
    std::function<void(Profile&)> change;
    bool moves;
  };
  // Since -0.0f == 0.0f is true, the sign case passes only if the hash reads bits. The shape case
  // goes from 2 by 2 to 4 by 1, which still fits the four stored values.
  const Case cases[] = {
      {"another stock", [](Profile& p) { p.info.stock = "kodak_gold_200"; }, true},
      {"a curve value", [](Profile& p) { p.data.density_curves.values[2] = 1.25f; }, true},
      {"a zero of the other sign", [](Profile& p) { p.data.density_curves.values[1] = -0.0f; }, true},
      {"the display name", [](Profile& p) { p.info.name = "Another"; }, false},
      {"the base density", [](Profile& p) { p.data.base_density[0] = 0.5f; }, false},
      {"the curves' shape alone",
       [](Profile& p) { p.data.density_curves.rows = 4, p.data.density_curves.cols = 1; }, false},
  };
  for (const Case& c : cases) {
    Profile p = small_profile();
    c.change(p);
    // The hashes' inequality is itself compared with moves, so false demands equal hashes.
    EXPECT_EQ(profile_hash(p) != profile_hash(base), c.moves) << c.what;
  }
}

}  // namespace
}  // namespace tintaver::film_data
