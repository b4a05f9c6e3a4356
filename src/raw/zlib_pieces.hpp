#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tintaver::imageload {

// A zlib stream inflated in pieces side by side. One deflate stream is a chain of blocks
// whose matches reach up to 32 KiB back, so no thread can start in the middle knowing
// what came before. Each piece therefore starts at a place in the stream where a block
// header decodes cleanly, and is inflated twice:
//
// 1. with the 32 KiB before it unknown, each unknown byte written as the place in that
//    window it copies, to learn where its blocks end, how many bytes it makes and what
//    its own last 32 KiB are in terms of the window before it; once its last 32 KiB
//    are all bytes no match can reach back past them, and what it makes from there on
//    is kept, as bytes, in chunks of `scratch` (the first piece, whose place is known,
//    is made in `out`);
// 2. once every piece has met the start of the next exactly, the windows are known in
//    order, and each piece is written to its place in `out`: its window places looked
//    up in the window before it, its chunks copied. A piece that found no room in
//    `scratch`, or whose first 256 Ki bytes never left the window behind, inflates
//    again straight to its place.
//
// The stream's Adler-32 is checked against what was made. Returns the number of pieces,
// or 0 when the stream was not inflated: it is broken, its size is not `out`'s, or it
// gives no place to cut. The caller then inflates it whole, which says what is wrong.
// `piece_bytes` is the length of stream each piece starts a search in; where given,
// `inflated_again` is set to the number of pieces inflated twice.
std::size_t inflate_zlib_in_pieces(std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                                   std::size_t piece_bytes, std::span<std::uint8_t> scratch = {},
                                   std::size_t* inflated_again = nullptr);

// The length of stream a piece of `in_bytes` is given on `threads` threads, or 0 when a
// stream that short is inflated fastest whole.
std::size_t zlib_piece_bytes(std::size_t in_bytes, std::size_t threads);

}  // namespace tintaver::imageload
