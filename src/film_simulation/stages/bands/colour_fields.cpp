/*
 * Bakes lists of colour bands into grids over lightness and the two Oklab colour axes. Both public
 * fills share one grid walk and supply just what a band adds to a node. Overlapping bands sum, and
 * an empty list gives an all-zero field.
 */
#include "film_simulation/stages/bands/colour_fields.hpp"

#include <cmath>

#include "util/parallel.hpp"

namespace tintaver::film_simulation {
namespace {

// Over the 64 nodes a and b run from -0.36 to 0.31 and L from -0.01 to 1.08; a reader of the field
// must use the same offsets and steps.
constexpr float kAbStep = 0.67f / 63.0f;  // 0.010634921
constexpr float kLStep = 1.09f / 63.0f;   // 0.017301587
constexpr float kRadians = 0.017453292f;

// Fills every node of a field of K floats: node(a, b, L, C, h, cell) adds into cell.
template <std::size_t K, typename Node>
ColourField fill_field(Node&& node) {
  ColourField field(kFieldCells * K, 0.0f);
  parallel_rows(kFieldSide, [&](std::size_t il) {
    const float L = kLStep * static_cast<float>(il) - 0.01f;
    for (std::size_t ib = 0; ib < kFieldSide; ++ib) {
      const float b = kAbStep * static_cast<float>(ib) - 0.36f;
      for (std::size_t ia = 0; ia < kFieldSide; ++ia) {
        const float a = kAbStep * static_cast<float>(ia) - 0.36f;
        const float C = std::sqrt(a * a + b * b);
        // a varies fastest, then b, then L. Each task fills one L slab of its own, so the
        // additions need no lock.
        node(L, C, hue_degrees(a, b), field.data() + ((il * kFieldSide + ib) * kFieldSide + ia) * K);
      }
    }
  });
  return field;
}

}  // namespace

ColourField fill_selective_field_rows(const std::vector<const selective::Band*>& bands) {
  return fill_field<3>([&](float L, float C, float h, float* cell) {
    for (const selective::Band* band : bands) {
      const float w = band->qualifier.band_weight(L, C, h);
      // Negated so that a NaN weight is skipped like a zero one.
      if (!(w > 0.0f)) continue;
      cell[0] += w * band->hue.value(L, C, h);
      cell[1] += w * band->chroma.value(L, C, h);
      cell[2] += w * band->lightness.value(L, C, h);
    }
  });
}

ColourField fill_colorize_field_rows(const std::vector<const colorize::Band*>& bands) {
  return fill_field<2>([&](float L, float C, float h, float* cell) {
    for (const colorize::Band* band : bands) {
      const float w = band->qualifier.band_weight(L, C, h);
      if (!(w > 0.0f)) continue;
      const float theta = band->target_hue_deg * kRadians;
      const float push = w * band->amount.value(L, C, h);
      // Pushes add as vectors: 0.05 toward 90 degrees adds about (0, 0.05), and equal pushes
      // toward opposite hues cancel.
      cell[0] += push * std::cos(theta);
      cell[1] += push * std::sin(theta);
    }
  });
}

}  // namespace tintaver::film_simulation
