// A reader of the .cube files the LUT export writes, and the trilinear lookup a
// grading tool applies them with.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace tintaver::testing {

struct CubeTable {
  std::size_t size = 0;
  std::vector<std::array<float, 3>> nodes;  // red fastest

  const std::array<float, 3>& node(std::size_t r, std::size_t g, std::size_t b) const {
    return nodes[r + size * (g + size * b)];
  }

  // The table read at a code value in [0, 1]^3, interpolated between the eight
  // surrounding nodes.
  std::array<float, 3> trilinear(const std::array<float, 3>& code) const {
    std::array<std::size_t, 3> lo{};
    std::array<float, 3> t{};
    for (int k = 0; k < 3; ++k) {
      const float x = std::fmin(std::fmax(code[k], 0.0f), 1.0f) * static_cast<float>(size - 1);
      lo[k] = std::min(static_cast<std::size_t>(x), size - 2);
      t[k] = x - static_cast<float>(lo[k]);
    }
    std::array<float, 3> out{};
    for (int corner = 0; corner < 8; ++corner) {
      const std::size_t dr = corner & 1, dg = (corner >> 1) & 1, db = (corner >> 2) & 1;
      const float w = (dr ? t[0] : 1 - t[0]) * (dg ? t[1] : 1 - t[1]) * (db ? t[2] : 1 - t[2]);
      const auto& v = node(lo[0] + dr, lo[1] + dg, lo[2] + db);
      for (int k = 0; k < 3; ++k) out[k] += w * v[k];
    }
    return out;
  }
};

// The table of a .cube text; nothing when the size line or the node count is wrong.
inline std::optional<CubeTable> read_cube(const std::string& text) {
  CubeTable cube;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    unsigned n = 0;
    std::array<float, 3> v{};
    if (std::sscanf(line.c_str(), "LUT_3D_SIZE %u", &n) == 1)
      cube.size = n;
    else if (std::sscanf(line.c_str(), "%f %f %f", &v[0], &v[1], &v[2]) == 3)
      cube.nodes.push_back(v);
  }
  if (cube.size < 2 || cube.nodes.size() != cube.size * cube.size * cube.size) return std::nullopt;
  return cube;
}

}  // namespace tintaver::testing
