#include "render/render_core.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <thread>

namespace tintaver::render_core {
namespace {

TEST(SceneIlluminant, NamesFollowTheRoundedTemperature) {
  const std::pair<float, const char*> cases[] = {
      {5000, "D50"},     {6510, "D65"}, {3990, "D4000"}, {3980, "BB3975"},         {1000, "BB1800"},
      {13000, "D12000"}, {5512, "D55"}, {7490, "D75"},   {std::nanf(""), "BB1800"}};
  for (const auto& [k, name] : cases) EXPECT_EQ(illuminant_name_for_temperature(k), name) << k;
}

TEST(SceneIlluminant, StaysWhileInteractingAndFollowsOtherwise) {
  SceneIlluminantMemory memory;
  EXPECT_EQ(memory.scene_illuminant_name(true, 5000, "f", "p", "TH-KG3-L"), "D50");  // first use remembers
  EXPECT_EQ(memory.scene_illuminant_name(true, 6500, "f", "p", "TH-KG3-L"), "D50");
  EXPECT_EQ(memory.scene_illuminant_name(false, 6500, "f", "p", "TH-KG3-L"), "D65");
  EXPECT_EQ(memory.scene_illuminant_name(true, 5000, "f", "p", "TH-KG3-L"), "D65");
  EXPECT_EQ(memory.scene_illuminant_name(true, 5000, "other", "p", "TH-KG3-L"), "D50");
  // Another memory knows nothing of this one's: its first use takes the temperature.
  EXPECT_EQ(SceneIlluminantMemory().scene_illuminant_name(true, 6500, "f", "p", "TH-KG3-L"), "D65");
}

// A search's trial reaches the probes on its own thread only, and stands before the
// balance found until the search ends.
TEST(BalanceCache, TrialsBelongToTheSearchingThread) {
  probe::BalanceCache cache;
  const probe::SceneLightKey key{"f", "p", "TH-KG3-L", "BB3200"};
  EXPECT_FALSE(cache.find(key));
  cache.store(key, {10, 20, 0});
  cache.try_filtration(key, {1, 2, 3});
  EXPECT_EQ(cache.find(key), (probe::Filtration{1, 2, 3}));
  std::optional<probe::Filtration> elsewhere;
  std::thread([&] { elsewhere = cache.find(key); }).join();
  EXPECT_EQ(elsewhere, (probe::Filtration{10, 20, 0}));
  cache.end_trial(key);
  EXPECT_EQ(cache.find(key), (probe::Filtration{10, 20, 0}));
}

TEST(SceneIlluminant, UnknownNamesBecomeD50) {
  EXPECT_EQ(illuminant_name_or_d50("D65"), "D65");
  EXPECT_EQ(illuminant_name_or_d50("nonsense"), "D50");
}

}  // namespace
}  // namespace tintaver::render_core
