/*
 * Runs the DEFLATE compressor and its code-length builder over synthetic data and checks the
 * results from outside. Generators make filtered-looking or random bytes, deflate_piece appends
 * each piece to a shared stream, and zlib, as an independent decoder, turns that stream back into
 * bytes for comparison. Pieces have to be appended in order with the last one marked final, since
 * the decoder expects one unbroken stream. The code-length tests need no stream: they check the
 * lengths as numbers, through the limit, the Kraft sum and the order of frequencies.
 */
#include "export/png_deflate.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace tintaver::png_deflate {
namespace {

// The bytes zlib inflates a raw DEFLATE stream to, and whether the stream ended with
// its final block exactly at its last byte.
struct Inflated {
  std::vector<std::uint8_t> bytes;
  bool ended = false;
};

Inflated inflate_raw(const DeflatedBytes& stream, std::size_t expected) {
  Inflated out;
  // The 64 spare bytes let a stream that yields too much data show up as a longer result, and give
  // zlib a real output buffer even when nothing is expected.
  out.bytes.resize(expected + 64);
  z_stream z{};
  // Negative window bits tell zlib to expect raw DEFLATE with a 32 KiB window, without the zlib
  // header or checksum.
  EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
  z.next_in = const_cast<Bytef*>(stream.data());
  z.avail_in = static_cast<uInt>(stream.size());
  z.next_out = out.bytes.data();
  z.avail_out = static_cast<uInt>(out.bytes.size());
  // One call with Z_FINISH is enough because all input and the whole output buffer are present.
  // Input left over after the final block leaves avail_in above 0, so ended stays false.
  const int status = inflate(&z, Z_FINISH);
  out.ended = status == Z_STREAM_END && z.avail_in == 0;
  out.bytes.resize(z.total_out);
  inflateEnd(&z);
  return out;
}

// Bytes as a Sub-filtered photograph gives them: small differences, mostly near 0,
// with flat stretches.
std::vector<std::uint8_t> filtered_like(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> noise(0.0f, 6.0f);
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) {
    // The first 700 of every 5000 bytes are zero, so 14% of the data is flat.
    if (i % 5000 < 700)
      v[i] = 0;  // a flat area
    else
      v[i] = static_cast<std::uint8_t>(static_cast<int>(std::lround(noise(rng))));
  }
  return v;
}

std::vector<std::uint8_t> random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> v(n);
  // Keeps the low 8 bits of each 32-bit draw, so the bytes have no skew for a Huffman code to use.
  for (auto& b : v) b = static_cast<std::uint8_t>(rng());
  return v;
}

// Pieces made apart and joined, the last one final, inflate to the data joined; runs,
// block and stored-block edges and incompressible data among them.
TEST(PngDeflate, PiecesJoinIntoOneStreamThatInflatesToTheirData) {
  struct Case {
    std::string name;
    std::vector<std::vector<std::uint8_t>> pieces;
  };
  const std::vector<Case> cases = {
      {"one empty piece", {{}}},
      {"an empty piece between others", {filtered_like(1000, 1), {}, filtered_like(3000, 2)}},
      {"one byte", {{42}}},
      {"a run longer than a match, across block edges", {std::vector<std::uint8_t>(200'000, 7)}},
      {"runs of every length from 1 to 300",
       [] {
         std::vector<std::uint8_t> v;
         // The value wraps at 256 (length 256 writes 0, 257 writes 1), yet neighbouring runs still
         // differ, so each run keeps its exact length. Together they make 45,150 bytes.
         for (unsigned len = 1; len <= 300; ++len) v.insert(v.end(), len, static_cast<std::uint8_t>(len));
         return std::vector<std::vector<std::uint8_t>>{v};
       }()},
      {"a photograph's differences in three pieces",
       {filtered_like(65535, 3), filtered_like(65536, 4), filtered_like(300'001, 5)}},
      {"incompressible bytes, stored", {random_bytes(131'071, 6), random_bytes(65'535, 7)}},
      {"a run ending exactly at a block's end",
       [] {
         // 65,435 bytes and then 100 nines end at 65,535, the most a stored block can hold. The
         // bytes on both sides of the nines fall in flat areas, so the run is exactly 100 long.
         std::vector<std::uint8_t> v = filtered_like(65535 - 100, 8);
         v.insert(v.end(), 100, 9);
         auto more = filtered_like(5000, 9);
         v.insert(v.end(), more.begin(), more.end());
         return std::vector<std::vector<std::uint8_t>>{v};
       }()},
  };
  for (const Case& c : cases) {
    DeflatedBytes stream;
    std::vector<std::uint8_t> joined;
    for (std::size_t k = 0; k < c.pieces.size(); ++k) {
      const std::size_t before = stream.size();
      deflate_piece(c.pieces[k], k + 1 == c.pieces.size(), stream);
      // The bound is checked on the growth from this piece alone, as the stream still holds the
      // earlier ones.
      EXPECT_LE(stream.size() - before, piece_bound(c.pieces[k].size())) << c.name;
      joined.insert(joined.end(), c.pieces[k].begin(), c.pieces[k].end());
    }
    const Inflated back = inflate_raw(stream, joined.size());
    EXPECT_TRUE(back.ended) << c.name;
    EXPECT_EQ(back.bytes, joined) << c.name;
  }
}

TEST(PngDeflate, CompressesAPhotographsDifferencesAndFlatAreas) {
  const auto photo = filtered_like(1 << 20, 11);
  DeflatedBytes stream;
  // At 14% flat, about 4.6 bits over the other 86% averages near 4 bits a byte, or half the input.
  // The 60% limit leaves room for headers and imperfect codes.
  deflate_piece(photo, true, stream);
  // Entropy of the differences is about 4.6 bits a byte outside the flat areas.
  EXPECT_LT(stream.size(), photo.size() * 6 / 10);
  const std::vector<std::uint8_t> flat(1 << 20, 0);
  // deflate_piece appends, so without this the first stream would count towards the size of the
  // second.
  stream.clear();
  deflate_piece(flat, true, stream);
  EXPECT_LT(stream.size(), flat.size() / 100);
}

// Each length within its limit, the code complete (its Kraft sum exactly 1, as the
// inflaters demand), and a more frequent symbol never longer.
TEST(PngDeflate, CodeLengthsMakeACompleteCodeWithinTheLimit) {
  struct Case {
    std::string name;
    std::vector<std::uint32_t> counts;
    unsigned limit;
  };
  // Fibonacci counts give the deepest Huffman tree: 40 symbols would reach depth 39 without a
  // limit, so the limiter has to shorten codes and rebalance the rest.
  std::vector<std::uint32_t> fibonacci(40);
  fibonacci[0] = fibonacci[1] = 1;
  for (std::size_t k = 2; k < fibonacci.size(); ++k) fibonacci[k] = fibonacci[k - 1] + fibonacci[k - 2];
  std::vector<std::uint32_t> skewed(286, 0);
  for (std::size_t k = 0; k < 30; ++k) skewed[k * 9] = fibonacci[k];
  std::vector<std::uint32_t> lone(19, 0);
  lone[5] = 12;
  std::vector<std::uint32_t> lone_zero(19, 0);
  lone_zero[0] = 3;
  const std::vector<Case> cases = {
      {"two symbols", {5, 0, 9}, 15},
      {"uniform", std::vector<std::uint32_t>(256, 100), 15},
      {"Fibonacci counts, far deeper than 15", fibonacci, 15},
      {"Fibonacci counts for the code-length code", {fibonacci.begin(), fibonacci.begin() + 19}, 7},
      {"skewed with gaps", skewed, 15},
      {"one symbol", lone, 7},
      {"one symbol, the first", lone_zero, 7},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> lengths(c.counts.size());
    code_lengths(c.counts, c.limit, lengths);
    double kraft = 0;
    for (std::size_t s = 0; s < lengths.size(); ++s) {
      EXPECT_LE(lengths[s], c.limit) << c.name;
      if (c.counts[s] > 0) {
        EXPECT_GT(lengths[s], 0) << c.name << " symbol " << s;
      }
      // Unused symbols count here too. A lone used symbol needs a length of at least 1 and so adds
      // at most 1/2; the sum reaches 1 only if an unused symbol also gets a code.
      if (lengths[s] > 0) kraft += std::ldexp(1.0, -lengths[s]);
      for (std::size_t o = 0; o < lengths.size(); ++o)
        if (c.counts[s] > c.counts[o] && c.counts[o] > 0) {
          // Equal counts may get different lengths; just a strictly larger count is compared, and
          // unused symbols are left out.
          EXPECT_LE(lengths[s], lengths[o]) << c.name;
        }
    }
    // Each term is a power of two no smaller than 2^-15, so the double sum is exact.
    EXPECT_DOUBLE_EQ(kraft, 1.0) << c.name;
  }
}

}  // namespace
}  // namespace tintaver::png_deflate
