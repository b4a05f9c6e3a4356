/*
 * Converts linear RGB rows to XYZ for a few named spaces, adapting colours when the wanted white
 * differs from the space's own. The name and white are first resolved into one conversion, a
 * matrix with an optional adaptation, which is then applied to each row. The adaptation is built
 * from the cone matrices and the two whites. The tables are constant, so conversions share no
 * changing state.
 */
#include "spectral/colour_spaces.hpp"

#include <algorithm>
#include <cmath>

#include "util/parallel.hpp"
#include "util/stop.hpp"

namespace tintaver::spectral {
namespace {

struct NamedSpace {
  std::string_view name;
  Mat3 matrix;
  std::pair<float, float> white;
};

// Linear RGB-to-XYZ matrices and native whites of the supported working spaces.
const NamedSpace kSpaces[] = {
    {"sRGB",
     {{{0.4124564f, 0.3575761f, 0.1804375f},
       {0.2126729f, 0.7151522f, 0.072175f},
       {0.0193339f, 0.119192f, 0.9503041f}}},
     {0.3127f, 0.329f}},
    {"ITU-R BT.2020",
     {{{0.636958f, 0.1446169f, 0.168881f},
       {0.2627002f, 0.6779981f, 0.0593017f},
       {0.0f, 0.0280727f, 1.060985f}}},
     {0.3127f, 0.329f}},
    {"ProPhoto RGB",
     {{{0.7977f, 0.1352f, 0.0313f}, {0.288f, 0.7119f, 0.0001f}, {0.0f, 0.0f, 0.8249f}}},
     {0.3457f, 0.3585f}},
};

// CAM16 (Li et al. 2017) M16 and its published inverse.
constexpr Mat3 kCat16 = {{{0.401288f, 0.650173f, -0.051461f},
                          {-0.250268f, 1.204414f, 0.045854f},
                          {-0.002079f, 0.048952f, 0.953127f}}};
// Has to change together with the forward matrix, since adaptation goes in through one and out
// through the other.
constexpr Mat3 kCat16Inverse = {{{1.862068f, -1.011255f, 0.149187f},
                                 {0.387527f, 0.621447f, -0.008974f},
                                 {-0.015841f, -0.034123f, 1.049964f}}};
// CIECAM02 (CIE 159:2004) M_CAT02 and its published inverse.
constexpr Mat3 kCat02 = {
    {{0.7328f, 0.4296f, -0.1624f}, {-0.7036f, 1.6975f, 0.0061f}, {0.003f, 0.0136f, 0.9834f}}};
constexpr Mat3 kCat02Inverse = {{{1.096124f, -0.278869f, 0.182745f},
                                 {0.454369f, 0.473533f, 0.072098f},
                                 {-0.009628f, -0.005698f, 1.015326f}}};

}  // namespace

Vec3 mul(const Mat3& m, const Vec3& v) {
  return {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2], m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
          m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
}

// The product applies b first and then a to a column vector, matching mul.
Mat3 mat_mul(const Mat3& a, const Mat3& b) {
  Mat3 r{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) r[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
  }
  return r;
}

const Mat3& cone_matrix(ConeSpace space) {
  return space == ConeSpace::Cat16 ? kCat16 : kCat02;
}
const Mat3& cone_matrix_inverse(ConeSpace space) {
  return space == ConeSpace::Cat16 ? kCat16Inverse : kCat02Inverse;
}

// Scales the chromaticity to Y = 1: (0.3127, 0.329) becomes about (0.950, 1, 1.089). The floor on
// y prevents a division by zero.
Vec3 white_xyz(std::pair<float, float> xy) {
  const float y = std::max(xy.second, 1e-10f);
  return {xy.first / y, 1.0f, (1.0f - xy.first - xy.second) / y};
}

// Takes both whites into cone space, scales each cone channel by destination over source, and
// returns to XYZ. The source white therefore lands on the destination white, up to the rounding of
// the stored inverse.
Mat3 chromatic_adaptation(ConeSpace space, const Vec3& source_white, const Vec3& destination_white) {
  const Mat3& m = cone_matrix(space);
  const Vec3 rs = mul(m, source_white);
  const Vec3 rd = mul(m, destination_white);
  Mat3 scaled = m;
  for (int i = 0; i < 3; ++i) {
    const float gain = rd[i] / std::max(rs[i], 1e-10f);
    // Scaling row i of the matrix equals multiplying cone channel i by its gain after the
    // transform, so no separate diagonal matrix is needed.
    for (int j = 0; j < 3; ++j) scaled[i][j] = m[i][j] * gain;
  }
  return mat_mul(cone_matrix_inverse(space), scaled);
}

RgbToXyz rgb_to_xyz_conversion(std::string_view space, std::pair<float, float> white) {
  for (const auto& s : kSpaces) {
    if (s.name != space) continue;
    RgbToXyz conversion{s.matrix, std::nullopt};
    // Whites within 0.001 in both coordinates count as equal, so slightly different roundings of
    // one white add no adaptation. sRGB with a white of (0.3457, 0.3585) differs by 0.033 in x and
    // is adapted.
    if (std::fabs(white.first - s.white.first) > 0.001f ||
        std::fabs(white.second - s.white.second) > 0.001f) {
      conversion.adaptation = chromatic_adaptation(ConeSpace::Cat16, white_xyz(s.white), white_xyz(white));
    }
    return conversion;
  }
  // Names are compared exactly, so "srgb" ends up here too.
  stop("Unsupported color space: {}. Supported: ITU-R BT.2020, ProPhoto RGB, sRGB", space);
}

Vec3 rgb_to_xyz_row(const RgbToXyz& conversion, const Vec3& rgb) {
  const Vec3 xyz = mul(conversion.matrix, rgb);
  return conversion.adaptation ? mul(*conversion.adaptation, xyz) : xyz;
}

std::vector<float> rgb_to_xyz(std::span<const float> rows, std::string_view space,
                              std::pair<float, float> white) {
  const RgbToXyz conversion = rgb_to_xyz_conversion(space, white);
  // Values left over after the last full triple are ignored, and the result holds only whole rows.
  const std::size_t n = rows.size() / 3;
  std::vector<float> out(n * 3);
  // Each chunk writes only the rows of its own index range and reads the shared conversion without
  // changing it, so the chunks need no locking.
  parallel_chunks(n, 4096, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      const Vec3 xyz = rgb_to_xyz_row(conversion, {rows[i * 3], rows[i * 3 + 1], rows[i * 3 + 2]});
      std::copy(xyz.begin(), xyz.end(), out.begin() + static_cast<std::ptrdiff_t>(i * 3));
    }
  });
  return out;
}

}  // namespace tintaver::spectral
