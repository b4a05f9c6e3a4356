// The CIE 1931 spectral locus as a closed polygon, a smoothed copy of it that lies on
// or inside it, and the soft compression of a chromaticity along the ray from a centre.
#pragma once

#include <optional>
#include <span>
#include <vector>

namespace tintaver::gamut {

struct Xy {
  float x = 0, y = 0;
};

// Chromaticities of the colour matching function rows from 380 nm to 700 nm (65).
std::vector<Xy> cmf_chromaticities();

// Those 65 points followed by the first again, closing the line of purples.
const std::vector<Xy>& spectral_locus();

// 1024 points around D65 plus the first again: the ray distances to the raw locus,
// low-passed and scaled so the curve stays on or inside it.
const std::vector<Xy>& smoothed_locus();

// Distance from the centre along each unit direction to the raw locus.
std::vector<float> locus_distances(Xy centre, std::span<const Xy> directions);

struct RayCompression {
  float threshold = 0.815f;
  float limit = 1.0f;
  float power = 1.2f;
};

enum class LocusChoice { Smoothed, Raw };

// Pulls p toward the centre beyond `threshold` of the locus distance, never reaching
// `limit` of it.
Xy compress_along_locus_ray(Xy p, Xy centre, const RayCompression& params, LocusChoice locus);

}  // namespace tintaver::gamut
