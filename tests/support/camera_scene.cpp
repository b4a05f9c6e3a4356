/*
 * Builds the raw test picture pixel by pixel. camera_scene_dng multiplies the light by the
 * sensor's sensitivity, takes each pixel's patch colour from reflectance and writes the product as
 * sensor codes: three per pixel for a linear file, otherwise the one channel that colour_at
 * selects. The spec's layout fields are set first, because the sample count and the mosaic lookup
 * depend on them.
 */
#include "support/camera_scene.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace tintaver::testing {

std::array<float, 3> CameraScene::reflectance(std::uint32_t row, std::uint32_t column) {
  if (grey(row)) {
    // Each grey is 0.72 times the one before: 0.9 at index 0, 0.648 at index 1 and about 0.024 at
    // index 11.
    const float level = 0.9f * std::pow(0.72f, static_cast<float>(row * kColumns + column));
    return {level, level, level};
  }
  static constexpr std::array<std::array<float, 3>, 12> kColours{{{0.45f, 0.09f, 0.06f},
                                                                  {0.08f, 0.30f, 0.07f},
                                                                  {0.05f, 0.09f, 0.40f},
                                                                  {0.55f, 0.45f, 0.05f},
                                                                  {0.45f, 0.10f, 0.35f},
                                                                  {0.06f, 0.35f, 0.40f},
                                                                  {0.40f, 0.22f, 0.12f},
                                                                  {0.12f, 0.18f, 0.30f},
                                                                  {0.20f, 0.26f, 0.06f},
                                                                  {0.60f, 0.30f, 0.05f},
                                                                  {0.25f, 0.06f, 0.18f},
                                                                  {0.30f, 0.40f, 0.50f}}};
  // Row 2, column 0 is entry 0 and row 3, column 5 is entry 11, so the row must be below 4 and the
  // column below 6.
  return kColours[(row - 2) * kColumns + column];
}

namespace {

// Fujifilm's X-Trans layout of one 6 x 6 cell.
constexpr const char* kXTrans =
    "GGRGGB"
    "GGBGGR"
    "BRGRBG"
    "GGBGGR"
    "GGRGGB"
    "RBGBRG";

}  // namespace

DngSpec camera_scene_dng(CameraScene::Kind kind, const std::array<float, 3>& light, bool as_shot) {
  DngSpec spec;
  spec.width = CameraScene::kColumns * CameraScene::kPatch;
  spec.height = CameraScene::kRows * CameraScene::kPatch;
  spec.black = 256.0f;
  spec.white = 16383;
  // The sensor's own balance: green sees most, as a camera's does.
  spec.sensitivity = {0.55f, 1.0f, 0.70f};
  if (kind == CameraScene::Linear) spec.samples_per_pixel = 3;
  if (kind == CameraScene::XTrans) spec.pattern = kXTrans;
  std::array<float, 3> seen{};
  for (int c = 0; c < 3; ++c) seen[c] = light[c] * spec.sensitivity[c];
  // Dividing by the strongest channel keeps the ratios between channels but makes the codes
  // independent of the light's overall strength.
  const float top = std::max({seen[0], seen[1], seen[2]});
  // The neutral is scaled to green 1, so equal light gives {0.55, 1, 0.70}. Green light must be
  // above 0, as it is the divisor.
  if (as_shot)
    spec.as_shot_neutral = std::array<float, 3>{seen[0] / seen[1], 1.0f, seen[2] / seen[1]};
  else
    spec.as_shot_neutral.reset();
  const std::uint32_t spp = spec.samples_per_pixel;
  spec.samples.assign(static_cast<std::size_t>(spec.width) * spec.height * spp, 0);
  const float range = static_cast<float>(spec.white) - spec.black;
  for (std::uint32_t r = 0; r < spec.height; ++r)
    for (std::uint32_t c = 0; c < spec.width; ++c) {
      const auto rho = CameraScene::reflectance(r / CameraScene::kPatch, c / CameraScene::kPatch);
      auto code = [&](int k) {
        const float v = rho[k] * seen[k] / top;
        // The factor 0.6 leaves headroom below white: v = 1 gives 256 + 16127 * 0.6, about 9932 of
        // 16383, so no patch clips.
        return static_cast<std::uint16_t>(std::lround(spec.black + std::clamp(v, 0.0f, 1.0f) * range * 0.6f));
      };
      const std::size_t at = (static_cast<std::size_t>(r) * spec.width + c) * spp;
      if (spp == 3)
        for (int k = 0; k < 3; ++k) spec.samples[at + k] = code(k);
      else
        spec.samples[at] = code(colour_at(spec, r, c));
    }
  return spec;
}

}  // namespace tintaver::testing
