/*
 * Converts XYZ to two perceptual spaces and back with closed formulas. Oklab is a matrix, a cube
 * root and a second matrix; CAM16-UCS adapts the cone responses to a fixed white, compresses them,
 * and derives lightness, chroma and hue. Both CAM16 directions read the same viewing conditions,
 * computed on the first call, so a change there moves forward and inverse together. The matrices
 * come in forward and inverse pairs that have to be changed as pairs.
 */
#include "gamut/perceptual.hpp"

#include <cmath>
#include <numbers>

namespace tintaver::gamut {
namespace {

// sRGB (IEC 61966-2-1) linear RGB to XYZ and its inverse.
constexpr Mat3 kSrgbToXyz = {{{0.4124564f, 0.3575761f, 0.1804375f},
                              {0.2126729f, 0.7151522f, 0.072175f},
                              {0.0193339f, 0.119192f, 0.9503041f}}};
constexpr Mat3 kXyzToSrgb = {{{3.240455f, -1.5371388f, -0.49853155f},
                              {-0.9692664f, 1.8760109f, 0.04155608f},
                              {0.05564342f, -0.20402585f, 1.0572252f}}};

// Oklab (Ottosson 2020): XYZ to LMS, non-linear LMS to Lab, and their inverses.
constexpr Mat3 kOklabM1 = {{{0.8189330101f, 0.3618667424f, -0.1288597137f},
                            {0.0329845436f, 0.9293118715f, 0.0361456387f},
                            {0.0482003018f, 0.2643662691f, 0.6338517070f}}};
constexpr Mat3 kOklabM2 = {{{0.2104542553f, 0.7936177850f, -0.0040720468f},
                            {1.9779984951f, -2.4285922050f, 0.4505937099f},
                            {0.0259040371f, 0.7827717662f, -0.8086757660f}}};
constexpr Mat3 kOklabM1Inverse = {{{1.2270138511f, -0.5577999807f, 0.2812561490f},
                                   {-0.0405801784f, 1.1122568696f, -0.0716766787f},
                                   {-0.0763812845f, -0.4214819784f, 1.5861632204f}}};
// The first column of ones means a neutral, a = b = 0, gives three equal LMS values. For L = 1
// they cube to 1, and the rows of the M1 inverse then sum to the white, about (0.9505, 1, 1.0883).
constexpr Mat3 kOklabM2Inverse = {{{1.0f, 0.3963377774f, 0.2158037573f},
                                   {1.0f, -0.1055613458f, -0.0638541728f},
                                   {1.0f, -0.0894841775f, -1.2914855480f}}};

constexpr float kPi = std::numbers::pi_v<float>;

float signum(float v) {
  return v > 0.0f ? 1.0f : (v < 0.0f ? -1.0f : 0.0f);
}

// The sign is carried outside the power, since a negative base with exponent 0.42 would give NaN.
// The curve stays within 400 of the 0.1 offset, and a zero response returns exactly that offset,
// which the inverse subtracts first.
float post_adapt(float rgb_c, float f_l) {
  const float x = std::pow(f_l * std::fabs(rgb_c) / 100.0f, 0.42f);
  return signum(rgb_c) * 400.0f * x / (x + 27.13f) + 0.1f;
}

// Takes b before a, as atan2 does, and returns degrees from 0 up to 360: b = -1 with a = 0 gives
// -90, then 270.
float hue_degrees(float b, float a) {
  float h = std::fmod(std::atan2(b, a) * 180.0f / kPi, 360.0f);
  if (h < 0.0f) h += 360.0f;
  return h;
}

}  // namespace

const Mat3& srgb_to_xyz_matrix() {
  return kSrgbToXyz;
}
const Mat3& xyz_to_srgb_matrix() {
  return kXyzToSrgb;
}

Vec3 oklab_from_xyz(const Vec3& xyz) {
  Vec3 lms = spectral::mul(kOklabM1, xyz);
  // Colours outside the gamut can have negative LMS values; cbrt keeps their sign, where a power
  // of 1/3 would give NaN.
  for (float& v : lms) v = std::cbrt(v);
  return spectral::mul(kOklabM2, lms);
}

Vec3 xyz_from_oklab(const Vec3& lab) {
  Vec3 lms = spectral::mul(kOklabM2Inverse, lab);
  for (float& v : lms) v = v * v * v;
  return spectral::mul(kOklabM1Inverse, lms);
}

const Cam16ViewingConditions& cam16_viewing_conditions() {
  static const Cam16ViewingConditions vc = [] {
    Cam16ViewingConditions v;
    const Vec3 white = {95.05f, 100.0f, 108.88f};
    const float l_a = 64.0f, y_b = 20.0f, f = 1.0f;
    const float k = 1.0f / (5.0f * l_a + 1.0f);
    const float k4 = k * k * k * k;
    // The steps build on each other: f_l and the d_rgb gains must exist before the white's
    // responses, and those and n_bb before a_w. With these constants f_l is about 0.684, z about
    // 1.927 and d about 0.912.
    v.f_l = 0.2f * k4 * (5.0f * l_a) + 0.1f * (1.0f - k4) * (1.0f - k4) * std::cbrt(5.0f * l_a);
    v.n = y_b / white[1];
    v.n_bb = 0.725f * std::pow(1.0f / v.n, 0.2f);
    v.n_cb = v.n_bb;
    v.z = 1.48f + std::sqrt(v.n);
    v.d = f * (1.0f - std::exp((-l_a - 42.0f) / 92.0f) / 3.6f);
    const Vec3 rgb_w = spectral::mul(spectral::cone_matrix(spectral::ConeSpace::Cat16), white);
    Vec3 rgb_aw{};
    for (int i = 0; i < 3; ++i) {
      // Partial adaptation: the gain times the white's response is d x 100 plus (1 - d) times that
      // response, so a d of 1 would bring the three channels to 100.
      v.d_rgb[i] = v.d * white[1] / rgb_w[i] + 1.0f - v.d;
      rgb_aw[i] = post_adapt(v.d_rgb[i] * rgb_w[i], v.f_l);
    }
    v.a_w = (2.0f * rgb_aw[0] + rgb_aw[1] + 0.05f * rgb_aw[2] - 0.305f) * v.n_bb;
    v.chroma_factor = std::pow(1.64f - std::pow(0.29f, v.n), 0.73f);
    v.f_l_quarter = std::pow(v.f_l, 0.25f);
    return v;
  }();
  return vc;
}

Vec3 cam16_ucs_from_xyz(const Vec3& xyz) {
  const auto& vc = cam16_viewing_conditions();
  // The viewing conditions hold a white with Y = 100, while callers pass Y = 1 for white, hence
  // the factor of 100 here and the division at the end of the inverse.
  const Vec3 rgb = spectral::mul(spectral::cone_matrix(spectral::ConeSpace::Cat16),
                                 {100.0f * xyz[0], 100.0f * xyz[1], 100.0f * xyz[2]});
  Vec3 ra{};
  for (int i = 0; i < 3; ++i) ra[i] = post_adapt(vc.d_rgb[i] * rgb[i], vc.f_l);
  const float a = ra[0] - 12.0f * ra[1] / 11.0f + ra[2] / 11.0f;
  const float b = (ra[0] + ra[1] - 2.0f * ra[2]) / 9.0f;
  const float h = hue_degrees(b, a);
  // The 0.305 cancels the offsets of post_adapt: for black the three responses are 0.1, and 0.2 +
  // 0.1 + 0.005 - 0.305 is 0.
  const float big_a = (2.0f * ra[0] + ra[1] + 0.05f * ra[2] - 0.305f) * vc.n_bb;
  const float ratio = big_a / vc.a_w;
  const float j = big_a == 0.0f ? 0.0f : 100.0f * signum(ratio) * std::pow(std::fabs(ratio), vc.c * vc.z);
  const float hr = h * kPi / 180.0f;
  const float e_t = (std::cos(hr + 2.0f) + 3.8f) / 4.0f;
  const float t = (50000.0f / 13.0f) * vc.n_c * vc.n_cb * e_t * std::sqrt(a * a + b * b) /
                  (ra[0] + ra[1] + 21.0f * ra[2] / 20.0f);
  const float chroma = signum(t) * std::pow(std::fabs(t), 0.9f) * signum(j) *
                       std::sqrt(std::fabs(j) / 100.0f) * vc.chroma_factor;
  const float m = chroma * vc.f_l_quarter;
  // Rescales lightness so that white keeps its value: j = 100 gives 170 / 1.7 = 100.
  const float j_ucs = 1.7f * j / (1.0f + 0.007f * j);
  const float m_ucs = std::log(1.0f + 0.0228f * m) / 0.0228f;
  return {j_ucs, m_ucs * std::cos(hr), m_ucs * std::sin(hr)};
}

// Undoes cam16_ucs_from_xyz from the last step to the first: colourfulness and lightness, then t
// and the achromatic response, then the opponent pair a and b, and last the cone responses.
Vec3 xyz_from_cam16_ucs(const Vec3& jab) {
  const auto& vc = cam16_viewing_conditions();
  const float m_ucs = std::sqrt(jab[1] * jab[1] + jab[2] * jab[2]);
  const float m = (std::exp(0.0228f * m_ucs) - 1.0f) / 0.0228f;
  const float h = hue_degrees(jab[2], jab[1]);
  const float j = jab[0] / (1.7f - 0.007f * jab[0]);

  const float chroma = m / vc.f_l_quarter;
  const float ratio = chroma / (signum(j) * std::sqrt(std::fabs(j) / 100.0f) * vc.chroma_factor);
  // Black with no chroma makes ratio 0 / 0; the NaN test turns it into t = 0, the same as any
  // neutral.
  const float t =
      (ratio == 0.0f || std::isnan(ratio)) ? 0.0f : signum(ratio) * std::pow(std::fabs(ratio), 1.0f / 0.9f);
  const float big_a =
      j == 0.0f ? 0.0f : vc.a_w * signum(j) * std::pow(std::fabs(j / 100.0f), 1.0f / (vc.c * vc.z));

  const float hr = h * kPi / 180.0f;
  const float e_t = (std::cos(hr + 2.0f) + 3.8f) / 4.0f;
  // For t = 0 this division is infinite, as e_t is at least 0.7. The isfinite test below then
  // leaves a and b at 0, so neutrals skip the hue equations.
  const float p1 = e_t * (50000.0f / 13.0f) * vc.n_c * vc.n_cb / t;
  const float p2 = big_a / vc.n_bb + 0.305f;
  const float p3 = 21.0f / 20.0f;
  float a = 0.0f, b = 0.0f;
  if (std::isfinite(p1)) {
    const float sh = std::sin(hr), ch = std::cos(hr);
    // Dividing by the larger of sine and cosine keeps the divisor at 0.7 or more in magnitude. At
    // hue 0 the sine is 0, so the cosine form has to be used.
    if (std::fabs(sh) >= std::fabs(ch)) {
      b = p2 * (2.0f + p3) * (460.0f / 1403.0f) /
          (p1 / sh + (2.0f + p3) * (220.0f / 1403.0f) * (ch / sh) - 27.0f / 1403.0f +
           p3 * (6300.0f / 1403.0f));
      a = b * ch / sh;
    } else {
      a = p2 * (2.0f + p3) * (460.0f / 1403.0f) /
          (p1 / ch + (2.0f + p3) * (220.0f / 1403.0f) -
           (27.0f / 1403.0f - p3 * (6300.0f / 1403.0f)) * (sh / ch));
      b = a * sh / ch;
    }
  }
  // Solves the forward equations for the three compressed responses. For black p2 is 0.305, so
  // each is 460 x 0.305 / 1403 = 0.1, the offset alone, and the result returns to 0.
  const Vec3 ra = {(460.0f * p2 + 451.0f * a + 288.0f * b) / 1403.0f,
                   (460.0f * p2 - 891.0f * a - 261.0f * b) / 1403.0f,
                   (460.0f * p2 - 220.0f * a - 6300.0f * b) / 1403.0f};
  Vec3 rgb{};
  for (int i = 0; i < 3; ++i) {
    const float u = ra[i] - 0.1f;
    const float rgb_c = signum(u) * (100.0f / vc.f_l) *
                        std::pow(27.13f * std::fabs(u) / (400.0f - std::fabs(u)), 1.0f / 0.42f);
    rgb[i] = rgb_c / vc.d_rgb[i];
  }
  const Vec3 xyz = spectral::mul(spectral::cone_matrix_inverse(spectral::ConeSpace::Cat16), rgb);
  return {xyz[0] / 100.0f, xyz[1] / 100.0f, xyz[2] / 100.0f};
}

}  // namespace tintaver::gamut
