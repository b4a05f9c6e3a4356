#include "util/half.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

namespace tintaver {
namespace {

// Every binary16 pattern, at every offset of the eight-wide conversion, widens to the
// f32 the single conversion gives: zeros and subnormals, infinities and NaNs with
// their payloads among them.
TEST(Half, WidenedRowsAreEachValueAsTheSingleConversionGivesIt) {
  std::vector<std::uint8_t> bytes;
  for (std::uint32_t h = 0; h < 65536; ++h) {
    bytes.push_back(static_cast<std::uint8_t>(h & 0xff));
    bytes.push_back(static_cast<std::uint8_t>(h >> 8));
  }
  for (const std::size_t skip : {std::size_t{0}, std::size_t{3}}) {
    const std::size_t n = 65536 - skip;
    std::vector<float> out(n);
    halves_to_floats(bytes.data() + 2 * skip, n, out.data());
    for (std::size_t i = 0; i < n; ++i) {
      const auto h = static_cast<std::uint16_t>(i + skip);
      ASSERT_EQ(std::bit_cast<std::uint32_t>(out[i]), std::bit_cast<std::uint32_t>(half_to_float(h)))
          << "half 0x" << std::hex << h;
    }
  }
}

}  // namespace
}  // namespace tintaver
