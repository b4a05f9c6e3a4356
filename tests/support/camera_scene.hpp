// A small scene for raw tests: grey steps and coloured patches under a light, seen
// through a Bayer mosaic, an X-Trans mosaic or as a linear DNG, with or without the
// camera's as-shot white.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "support/raw_fixtures.hpp"

namespace tintaver::testing {

struct CameraScene {
  enum Kind { Bayer, Linear, XTrans };
  static constexpr std::uint32_t kPatch = 32;  // a patch's side in pixels
  static constexpr std::uint32_t kColumns = 6, kRows = 4;
  // The first two rows hold twelve greys, the last two twelve colours (linear sRGB
  // reflectances).
  static std::array<float, 3> reflectance(std::uint32_t row, std::uint32_t column);
  static bool grey(std::uint32_t row) { return row < 2; }
};

// The scene lit by `light` (linear sRGB, relative per channel), as the camera of the
// DNG fixture records it; with `as_shot` the file states the light as its as-shot
// neutral, otherwise it states none.
DngSpec camera_scene_dng(CameraScene::Kind kind, const std::array<float, 3>& light, bool as_shot);

}  // namespace tintaver::testing
