// Byte counts as the update cards write them.
#include "app/update_cards.hpp"

#include <gtest/gtest.h>

namespace tintaver::app {
namespace {

// Compares format_byte_size with fixed texts for counts on and near the unit steps, printing the
// count that fails.
TEST(UpdateCards, ByteSizesStepAtEachPowerOf1024) {
  // 1'048'575 is one byte short of the MB step, so it stays in KB, where 1023.999 rounds to
  // 1024.0.
  const std::pair<std::uint64_t, std::string> cases[] = {
      {0, "0 bytes"},
      {512, "512 bytes"},
      {1023, "1023 bytes"},
      {1024, "1.0 KB"},
      {1536, "1.5 KB"},
      {1'048'575, "1024.0 KB"},
      {1'048'576, "1.0 MB"},
      {52'428'800, "50.0 MB"},
      {1'073'741'824, "1.0 GB"},
      {5'368'709'120, "5.0 GB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(format_byte_size(bytes), text) << bytes;
}

}  // namespace
}  // namespace tintaver::app
