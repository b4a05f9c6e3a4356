// Highlight handling of the own Bayer decoder: the reflection that keeps the Bayer
// parity at the borders, the inpainting of blown photosites from the cube roots of
// the surviving colours, and the blend that takes the colour cast out of clipped
// pixels after the demosaic.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "raw/cfa.hpp"
#include "util/frame_memory.hpp"

namespace tintaver::highlights {

inline constexpr int kHalo = 2;  // the dilation reaches kHalo + 1 photosites each way
inline constexpr float kDarkFloor = 0.1f;
inline constexpr std::uint32_t kMinCandidates = 50;

// Reflects a coordinate into [0, n) by two photosites at each border, so the
// Bayer parity is kept; reflects again for planes narrower than the reach.
inline std::ptrdiff_t mirror(std::ptrdiff_t v, std::ptrdiff_t n) {
  if (v >= 0 && v < n) return v;
  if (n <= 1) return 0;
  const std::ptrdiff_t period = 2 * (n - 1);
  v %= period;
  if (v < 0) v += period;
  return v < n ? v : period - v;
}

// The cube root of max(x, 0).
inline float compress(float x) {
  return std::cbrt(std::max(x, 0.0f));
}

// The mean of the compressed channels other than k.
float opposed(const std::array<float, 3>& rgb, int k);

// Per colour over the reflected 3 x 3 window: the own value for the site's colour,
// the mean for the other two.
std::array<float, 3> crude(std::span<const float> plane, std::size_t w, std::size_t h, std::uint8_t pattern,
                           std::size_t r, std::size_t c);

// The blown photosites of a full-size plane: each site's bit (1 << its colour) where
// it reaches its colour's clip, whether each row holds one, and each site's colours
// blown in its reflected 3 x 3 window. Only the rows that hold a blown site (`sites`)
// or have one within a row (`around`) are written, the others never touched, as
// blown photosites come in few rows of a picture. `around` is empty when no site is
// blown.
struct BlownSites {
  std::size_t width = 0, height = 0;
  FrameBytes sites;
  std::vector<std::uint8_t> rows;
  FrameBytes around;

  bool any() const { return !around.empty(); }
  // Row r of `around`, or nothing where no site within a row of it is blown (the
  // row's bits are then all 0).
  const std::uint8_t* around_row(std::size_t r) const;
  // Sets row r's sites from its bits, written only when one is set.
  void set_row(std::size_t r, const std::uint8_t* bits, std::uint8_t any);
};

// The blown sites of a plane.
BlownSites find_blown(std::span<const float> plane, std::size_t w, std::size_t h, std::uint8_t pattern,
                      const std::array<float, 3>& clip);
// Fills `around` from the sites and rows of `blown` when a row holds a blown site.
void mark_around(BlownSites& blown);
// The whole of `around`, its rows left unwritten filled with 0.
FrameBytes whole_around(const BlownSites& blown);

// Raises every blown photosite to an estimate built from its neighbours' other
// colours plus a picture-wide chroma offset measured just outside blown areas; where
// another colour is blown nearby too, to the brightest colour around, so that
// groups blown in several colours come out neutral.
cfa::Plane recover_highlights(std::span<const float> plane, std::size_t w, std::size_t h,
                              std::uint8_t pattern, const std::array<float, 3>& clip);
// The same, raising the blown sites in the plane it is given.
cfa::Plane recover_highlights(cfa::Plane&& plane, std::size_t w, std::size_t h, std::uint8_t pattern,
                              const std::array<float, 3>& clip);
// The same, with the plane's blown sites found already (find_blown, mark_around).
cfa::Plane recover_highlights(cfa::Plane&& plane, std::size_t w, std::size_t h, std::uint8_t pattern,
                              const std::array<float, 3>& clip, const BlownSites& blown);

// Takes the colour cast out of a pixel with a channel above clip, keeping the sum
// of its channels and giving it the chroma of the clipped pixel.
std::array<float, 3> blend(const std::array<float, 3>& rgb, float clip);

// Rolls a demosaiced pixel with a blown channel off towards the clip's neutral
// white: seen against `neutral` (the white the picture is balanced to), each clipped
// channel is raised to the brightest channel, since a clipped value is only a lower
// bound on the light; a pixel that would then leave the plane's range is scaled back
// along its own hue. So a light whose red clips first goes from its own colour
// towards white, never past it into cyan.
// `clipped` has bit c set when colour c is blown at the pixel's photosites.
std::array<float, 3> roll_off(const std::array<float, 3>& rgb, std::uint8_t clipped,
                              const std::array<float, 3>& neutral);

}  // namespace tintaver::highlights
