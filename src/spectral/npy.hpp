// A small, strict reader of NumPy .npy files (format version 1.0): the header's
// element type, order and shape, and the little-endian half-float payload.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "util/frame_memory.hpp"
#include "util/result.hpp"

namespace tintaver::spectral {

struct NpyArray {
  std::string descr;  // e.g. "<f2"
  std::vector<std::size_t> shape;
  std::span<const std::uint8_t> payload;  // the data bytes, borrowed from the file
};

// Parses the preamble and header; checks that C-order data of the header's shape fits.
Result<NpyArray> parse_npy(std::span<const std::uint8_t> file);

// The payload as little-endian half floats widened to f32.
Result<FrameSamples> read_npy_halves(const NpyArray& array);

// "[192, 192, 81]".
std::string shape_text(const std::vector<std::size_t>& shape);

}  // namespace tintaver::spectral
