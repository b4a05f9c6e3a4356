#include "raw/zlib_pieces.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace tintaver {
namespace {

using imageload::inflate_zlib_in_pieces;

using Bytes = std::vector<std::uint8_t>;

// Rows of a picture as a PNG filter leaves them: small differences, with runs a match
// can copy and noise that only literals carry.
Bytes filtered_rows(std::size_t bytes, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out(bytes);
  for (std::size_t i = 0; i < bytes; ++i) {
    const std::size_t row = i / 3000;
    if (row % 5 == 2 && i >= 3000)
      out[i] = out[i - 3000];  // a row like the one above
    else
      out[i] = static_cast<std::uint8_t>((rng() % 23) + (i % 3000 < 1500 ? 0 : 200));
  }
  return out;
}

// How a case's stream is written: zlib's level and strategy, and, halfway, a flush or a
// change of level.
struct Writing {
  std::string name;
  int level;
  int strategy;
  int halfway_flush;
  int halfway_level;
};

Bytes deflate_with(const Bytes& data, const Writing& w) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, w.level, Z_DEFLATED, 15, 8, w.strategy), Z_OK);
  Bytes out(compressBound(data.size()) + 1024);
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const std::size_t half = data.size() / 2;
  z.next_in = const_cast<Bytes::value_type*>(data.data());
  z.avail_in = static_cast<uInt>(half);
  EXPECT_EQ(deflate(&z, w.halfway_flush), Z_OK);
  if (w.halfway_level != w.level) {
    EXPECT_EQ(deflateParams(&z, w.halfway_level, w.strategy), Z_OK);
  }
  z.avail_in = static_cast<uInt>(data.size() - half);
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

TEST(ZlibPieces, StreamsOfEveryKindInflateInPiecesToWhatWasWritten) {
  const Bytes data = filtered_rows(3'000'000, 7);
  struct Case {
    Writing writing;
    bool cut;  // whether the stream has dynamic blocks to start pieces at
  };
  const std::vector<Case> cases = {
      {{"default", 6, Z_DEFAULT_STRATEGY, Z_NO_FLUSH, 6}, true},
      {{"fastest", 1, Z_DEFAULT_STRATEGY, Z_NO_FLUSH, 1}, true},
      {{"best", 9, Z_DEFAULT_STRATEGY, Z_NO_FLUSH, 9}, true},
      {{"filtered", 6, Z_FILTERED, Z_NO_FLUSH, 6}, true},
      {{"huffman only", 6, Z_HUFFMAN_ONLY, Z_NO_FLUSH, 6}, true},
      {{"runs", 6, Z_RLE, Z_NO_FLUSH, 6}, true},
      {{"sync flush", 6, Z_DEFAULT_STRATEGY, Z_SYNC_FLUSH, 6}, true},
      {{"full flush", 6, Z_DEFAULT_STRATEGY, Z_FULL_FLUSH, 6}, true},
      // Stored blocks in the second half, which pieces start before and copy across.
      {{"stored after", 6, Z_DEFAULT_STRATEGY, Z_NO_FLUSH, 0}, true},
      {{"stored before", 0, Z_DEFAULT_STRATEGY, Z_NO_FLUSH, 6}, true},
      {{"fixed codes", 6, Z_FIXED, Z_NO_FLUSH, 6}, false},
      {{"stored", 0, Z_DEFAULT_STRATEGY, Z_NO_FLUSH, 0}, false},
  };
  // Room to keep what the pieces make past their first blocks: none, so that a piece
  // that makes more than its head holds is inflated twice; enough for a chunk or two,
  // so that pieces run out of it in the middle; and room for all, with long pieces
  // that go on into chunks and short ones that end in their heads.
  struct Room {
    std::string name;
    std::size_t bytes, piece_bytes;
  };
  const std::vector<Room> rooms = {{"no scratch", 0, 256 << 10},
                                   {"scratch for a few chunks", 700 << 10, 256 << 10},
                                   {"ample scratch", 8 << 20, 256 << 10},
                                   {"ample scratch, short pieces", 8 << 20, 64 << 10}};
  for (const Case& c : cases) {
    const Bytes stream = deflate_with(data, c.writing);
    for (const Room& room : rooms) {
      SCOPED_TRACE(c.writing.name + ", " + room.name);
      Bytes out(data.size(), 0xee), scratch(room.bytes, 0xdd);
      std::size_t again = 0;
      const std::size_t pieces = inflate_zlib_in_pieces(stream, out, room.piece_bytes, scratch, &again);
      if (!c.cut) {
        EXPECT_EQ(pieces, 0u);
        continue;
      }
      EXPECT_GE(pieces, 4u);
      EXPECT_TRUE(out == data);
      if (room.bytes > data.size()) {
        EXPECT_LT(again + 1, pieces) << "with room for all, no piece but the first was kept";
      }
      if (room.bytes == 0) {
        EXPECT_GE(again, 1u) << "no long piece could be kept";
      }
    }
  }
}

// A copy of `stream` with one change.
Bytes changed(Bytes stream, std::size_t at, std::uint8_t flip) {
  stream[at] ^= flip;
  return stream;
}

TEST(ZlibPieces, ABrokenStreamOrAWrongSizeIsNotInflated) {
  const Bytes data = filtered_rows(1'500'000, 11);
  const Bytes stream = deflate_with(data, {"default", 6, Z_DEFAULT_STRATEGY, Z_NO_FLUSH, 6});
  Bytes out(data.size());
  ASSERT_GE(inflate_zlib_in_pieces(stream, out, 64 << 10), 4u);
  const std::size_t n = stream.size();
  struct Case {
    std::string name;
    Bytes stream;
    std::size_t out_bytes;
  };
  const std::vector<Case> cases = {
      {"a bit flipped early", changed(stream, n / 10, 0x10), data.size()},
      {"a bit flipped in the middle", changed(stream, n / 2, 0x01), data.size()},
      {"a bit flipped late", changed(stream, n - 100, 0x80), data.size()},
      {"the checksum changed", changed(stream, n - 1, 0x01), data.size()},
      {"a wrong header", changed(stream, 0, 0x01), data.size()},
      {"cut short", Bytes(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(n * 3 / 4)),
       data.size()},
      {"without its checksum", Bytes(stream.begin(), stream.end() - 4), data.size()},
      {"one byte more asked", stream, data.size() + 1},
      {"one byte fewer asked", stream, data.size() - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes into(c.out_bytes);
    EXPECT_EQ(inflate_zlib_in_pieces(c.stream, into, 64 << 10), 0u);
  }
}

// Appends a big-endian word.
void put_be32(Bytes& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

TEST(ZlibPieces, AStreamThatCopiesFromBeforeItsStartIsNotInflatedEvenWithAMatchingChecksum) {
  // A raw deflate stream written against a preset dictionary, which a zlib stream without
  // one does not have: its first block holds bytes of its own (none of which are in the
  // dictionary), the second copies from the dictionary, the third (the last, where no
  // piece starts) holds its own bytes again. Its checksum is the one of what a
  // decoder that took the missing window as zeros would make, so only the check of where
  // copies reach can refuse it.
  std::mt19937 rng(3);
  Bytes dictionary(32768), first(3000), second, third(3000);
  for (auto& b : dictionary) b = static_cast<std::uint8_t>(rng() % 16);
  for (auto& b : first) b = static_cast<std::uint8_t>(100 + rng() % 16);
  for (auto& b : third) b = static_cast<std::uint8_t>(100 + rng() % 16);
  for (int k = 0; k < 40; ++k) {
    const auto from = dictionary.begin() + 28000 + k * 50;
    second.insert(second.end(), from, from + 40);
    for (int i = 0; i < 60; ++i) second.push_back(static_cast<std::uint8_t>(100 + rng() % 16));
  }
  z_stream z{};
  ASSERT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  ASSERT_EQ(deflateSetDictionary(&z, dictionary.data(), static_cast<uInt>(dictionary.size())), Z_OK);
  Bytes raw(65536);
  z.next_out = raw.data();
  z.avail_out = static_cast<uInt>(raw.size());
  z.next_in = first.data();
  z.avail_in = static_cast<uInt>(first.size());
  ASSERT_EQ(deflate(&z, Z_BLOCK), Z_OK);
  z.next_in = second.data();
  z.avail_in = static_cast<uInt>(second.size());
  ASSERT_EQ(deflate(&z, Z_BLOCK), Z_OK);
  z.next_in = third.data();
  z.avail_in = static_cast<uInt>(third.size());
  ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  raw.resize(z.total_out);
  deflateEnd(&z);

  const Bytes zeros(32768, 0);
  Bytes as_zeros(first.size() + second.size() + third.size());
  z_stream in{};
  ASSERT_EQ(inflateInit2(&in, -15), Z_OK);
  ASSERT_EQ(inflateSetDictionary(&in, zeros.data(), static_cast<uInt>(zeros.size())), Z_OK);
  in.next_in = raw.data();
  in.avail_in = static_cast<uInt>(raw.size());
  in.next_out = as_zeros.data();
  in.avail_out = static_cast<uInt>(as_zeros.size());
  ASSERT_EQ(inflate(&in, Z_FINISH), Z_STREAM_END);
  inflateEnd(&in);

  Bytes stream = {0x78, 0xda};
  stream.insert(stream.end(), raw.begin(), raw.end());
  put_be32(stream,
           static_cast<std::uint32_t>(adler32(1, as_zeros.data(), static_cast<uInt>(as_zeros.size()))));
  // Piece sizes that cut the stream at its second block and elsewhere.
  for (std::size_t piece = 64; piece < 2048; piece += 64) {
    SCOPED_TRACE(piece);
    Bytes out(as_zeros.size());
    EXPECT_EQ(inflate_zlib_in_pieces(stream, out, piece), 0u);
  }
}

}  // namespace
}  // namespace tintaver
