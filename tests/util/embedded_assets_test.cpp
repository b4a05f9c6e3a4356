/*
 * Looks up files built into the program by group and name; an unknown group or name gives an empty
 * result.
 */
#include "util/embedded_assets.hpp"

#include <gtest/gtest.h>

namespace tintaver {
namespace {

TEST(EmbeddedAssets, InflatesOnceAndServesByNameFromSortedTables) {
  auto hello = assets::text("test", "hello.txt");
  ASSERT_TRUE(hello);
  EXPECT_EQ(*hello, "hello, embedded world\n");
  // Equal data pointers show both calls serve the same bytes.
  EXPECT_EQ(assets::text("test", "hello.txt")->data(), hello->data());
  EXPECT_FALSE(assets::file("test", "missing.txt"));
  EXPECT_FALSE(assets::file("nogroup", "hello.txt"));
  const auto names = assets::names("test");
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0], "b.txt");
  EXPECT_EQ(names[1], "hello.txt");
}

}  // namespace
}  // namespace tintaver
