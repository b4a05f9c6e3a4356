// Soft compression of out-of-gamut linear sRGB back inside the sRGB cube, in Oklab or
// CAM16-UCS, against a once-built table of the largest in-gamut chroma per lightness
// and hue.
#pragma once

#include <span>
#include <vector>

#include "gamut/perceptual.hpp"

namespace tintaver::gamut {

enum class PerceptualSpace { Oklab, Cam16Ucs };

struct GamutCompression {
  bool enabled = false;
  PerceptualSpace space = PerceptualSpace::Oklab;
  bool roll_off_highlights = false;
};

inline constexpr std::size_t kChromaRows = 64;
inline constexpr std::size_t kChromaHues = 720;

// Largest in-gamut chroma: row k at lightness lo + (hi - lo) k / 63, hue i at the
// angle 2 pi i / 720 - pi.
struct MaxChromaTable {
  float lo = 0, hi = 0;
  std::vector<float> chroma;  // kChromaRows x kChromaHues, row-major
};

// The chroma bound of one lightness for every hue, by 18 bisection steps.
std::vector<float> max_chroma_row(PerceptualSpace space, float lightness);

// The process-wide table of a space, built on first use.
const MaxChromaTable& max_chroma_table(PerceptualSpace space);

// Compresses rows of linear sRGB (flat, N x 3) in place.
void compress_gamut(std::span<float> rows, const GamutCompression& setting);

}  // namespace tintaver::gamut
