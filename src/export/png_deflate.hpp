// The PNG writer's compressor: DEFLATE blocks of literals and runs (a byte repeated at
// distance 1, the matches a Sub-filtered picture's flat areas and smooth ramps give),
// each block with Huffman codes of its own counts. It finds what zlib's run-length
// strategy finds at several times its speed, and it ends each piece on a byte
// boundary, so that pieces made on different threads join into one stream.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "util/frame_memory.hpp"

namespace tintaver::png_deflate {

// Deflated bytes, left unwritten where the compressor has not written: a piece's room
// is made for its worst case, of which it writes about half. The room is frame memory,
// so that the pieces of a picture, let go as they are written, hand their pages on to
// the pieces after them (rooms of one size) instead of each touching fresh ones.
using DeflatedBytes = std::vector<std::uint8_t, FrameAllocator<std::uint8_t>>;

// Appends to `out` the DEFLATE blocks of `data`: with `last` its final block is the
// stream's final one, else the piece ends with an empty stored block (a sync flush)
// that leaves it on a byte boundary. A block that codes no smaller than its bytes is
// stored. `data` may be empty.
void deflate_piece(std::span<const std::uint8_t> data, bool last, DeflatedBytes& out);

// The most bytes `deflate_piece` appends for `bytes` bytes of data.
std::size_t piece_bound(std::size_t bytes);

// Code lengths, each at most `limit` bits, of a complete prefix code for the symbols
// of nonzero count, the less frequent never shorter; a lone used symbol is given a
// partner of length 1 so that the code stays complete. `lengths` has one entry a count.
void code_lengths(std::span<const std::uint32_t> counts, unsigned limit, std::span<std::uint8_t> lengths);

}  // namespace tintaver::png_deflate
