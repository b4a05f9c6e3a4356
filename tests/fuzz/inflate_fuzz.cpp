// Fuzz target of the zlib stream inflated in pieces: for any stream and any piece
// length, the pieces either give up (the caller then inflates the stream whole) or make
// exactly what libdeflate makes of it whole. The first byte chooses the piece length,
// and whether the pieces have scratch memory to keep what they make in.
#include <libdeflate.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "raw/zlib_pieces.hpp"

namespace tintaver::fuzz {

inline void require_inflate(bool holds) {
  if (!holds) std::abort();
}

inline void inflate_both_ways(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return;
  const std::size_t piece_bytes = 16 + (std::size_t{data[0]} >> 1) * 16;
  const std::span<const std::uint8_t> stream(data + 1, size - 1);
  constexpr std::size_t kMost = std::size_t{1} << 18;
  std::vector<std::uint8_t> whole(kMost);
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  std::size_t made = 0;
  const libdeflate_result result =
      libdeflate_zlib_decompress(d, stream.data(), stream.size(), whole.data(), kMost, &made);
  libdeflate_free_decompressor(d);
  if (result == LIBDEFLATE_INSUFFICIENT_SPACE) return;
  // Whatever size is asked of a stream libdeflate refuses, the pieces refuse it too.
  std::vector<std::uint8_t> pieces(result == LIBDEFLATE_SUCCESS ? made : stream.size() * 4 + 64);
  std::vector<std::uint8_t> scratch((data[0] & 1) ? pieces.size() + (std::size_t{1} << 19) : 0);
  if (imageload::inflate_zlib_in_pieces(stream, pieces, piece_bytes, scratch) == 0) return;
  require_inflate(result == LIBDEFLATE_SUCCESS);
  require_inflate(std::memcmp(pieces.data(), whole.data(), made) == 0);
}

}  // namespace tintaver::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tintaver::fuzz::inflate_both_ways(data, size);
  return 0;
}
