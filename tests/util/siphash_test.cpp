/*
 * Pins the exact 64-bit results of siphash13 to fixed values, then uses that function as the
 * yardstick for HashStream. A stream must finish with the one-shot hash of the same bytes, however
 * they were fed in. Typed values are checked through the bytes or words they turn into, so a
 * changed encoding fails here even if hashing still works.
 */
#include "util/siphash.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace tintaver {
namespace {

std::vector<std::uint8_t> bytes_of(std::string_view s) {
  return {s.begin(), s.end()};
}

// Reference values from Python 3.11, whose bytes hash is SipHash-1-3 with zero
// keys under PYTHONHASHSEED=0 (printed as unsigned 64-bit).
TEST(SipHash13, MatchesIndependentOracle) {
  struct Case {
    std::vector<std::uint8_t> input;
    std::uint64_t expected;
  };
  std::vector<std::uint8_t> range15, range64;
  for (int i = 0; i < 15; ++i) range15.push_back(static_cast<std::uint8_t>(i));
  for (int i = 0; i < 64; ++i) range64.push_back(static_cast<std::uint8_t>(i));
  // Lengths 8, 24 and 64 fill whole 8-byte words; 1, 3, 15 and 17 leave a partial last word.
  const Case cases[] = {
      {bytes_of("a"), 0x407448d2b89b1813ULL},
      {bytes_of("abc"), 0xc03bc3a0042630f2ULL},
      {bytes_of("12345678"), 0x3489982430560a87ULL},
      {bytes_of("123456789abcdefgh"), 0x01169e459994df16ULL},
      {bytes_of("Tintaver film simulation"), 0x544611a881f248f4ULL},
      {range15, 0xf30eb725bb91c9eaULL},
      {range64, 0x75e05fd5bbc870c6ULL},
  };
  for (const auto& c : cases) EXPECT_EQ(siphash13(c.input), c.expected);
}

TEST(SipHash13, StreamingEqualsOneShotAtEverySplit) {
  const auto data = bytes_of("a stream split at every possible point");
  const std::uint64_t whole = siphash13(data);
  // Both ends are included, so one piece is empty at splits 0 and 38; a split such as 5 leaves a
  // partial word to carry into the second call.
  for (std::size_t split = 0; split <= data.size(); ++split) {
    HashStream h;
    h.bytes(data.data(), split).bytes(data.data() + split, data.size() - split);
    EXPECT_EQ(h.finish(), whole) << split;
  }
}

TEST(HashStream, FloatWordsIgnoreZeroSignAndNanPayload) {
  EXPECT_EQ(f32_hash_word(0.0f), f32_hash_word(-0.0f));
  // Both patterns are NaN, with different signs and fractions, yet must give one word.
  const float nan_a = std::bit_cast<float>(0x7FC00001u);
  const float nan_b = std::bit_cast<float>(0xFFC12345u);
  EXPECT_EQ(f32_hash_word(nan_a), 0x7FF8000000000000ULL);
  EXPECT_EQ(f32_hash_word(nan_a), f32_hash_word(nan_b));
  EXPECT_NE(f32_hash_word(1.0f), f32_hash_word(-1.0f));
  EXPECT_NE(f32_hash_word(1.0f), f32_hash_word(std::nextafter(1.0f, 2.0f)));
  // 1.0: mantissa 0x800000, exponent 127 - 150 = -23 (mod 2048), sign bit set for non-negative.
  EXPECT_EQ(f32_hash_word(1.0f), 0x800000ULL | (std::uint64_t((127 - 150) & 2047) << 52) | (1ULL << 63));
  // Subnormals shift the fraction left by one.
  EXPECT_EQ(f32_hash_word(std::numeric_limits<float>::denorm_min()),
            2ULL | (std::uint64_t((0 - 150) & 2047) << 52) | (1ULL << 63));
}

TEST(HashStream, EncodesValuesLittleEndianWithTextTerminator) {
  HashStream a;
  a.u32(0x04030201).text("ab").boolean(true);
  // The integer goes lowest byte first; 0xFF, which never occurs in UTF-8, ends the text.
  const std::uint8_t raw[] = {1, 2, 3, 4, 'a', 'b', 0xFF, 1};
  EXPECT_EQ(a.finish(), siphash13(raw));
}

}  // namespace
}  // namespace tintaver
