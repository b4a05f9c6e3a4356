/*
 * Decodes log-encoded camera colours into the pipeline's linear input RGB, and encodes sRGB
 * colours for an output gamut. Decoding applies the gamma curve per channel first and the gamut
 * matrix second, since the matrix holds only for linear light. ColourSpaceConversion keeps the
 * matrix and a 65536-entry decode table for repeated use; the free functions compute the curve
 * directly. The arithmetic runs mostly in double precision and is rounded to float at the end.
 */
#include "gamut/spaces.hpp"

#include <algorithm>
#include <cmath>

#include "spectral/working_space.hpp"
#include "util/stop.hpp"

namespace tintaver::lut_export {
namespace {

struct Primaries {
  Xy red, green, blue;
};

// The white of all four gamuts, so a change of gamut among them keeps neutrals neutral.
constexpr Xy kD65 = {0.3127, 0.329};

// Published primaries of each gamut.
Primaries primaries(Gamut g) {
  switch (g) {
    case Gamut::DaVinciWideGamut:
      // The blue primary lies outside the visible colours and has a negative y. primaries_to_xyz
      // divides by y, so a negative value works but zero would not.
      return {{0.8, 0.313}, {0.1682, 0.9877}, {0.079, -0.1155}};
    case Gamut::CanonCinemaGamut:
      return {{0.74, 0.27}, {0.17, 1.14}, {0.08, -0.1}};
    case Gamut::Rec2020:
      return {{0.708, 0.292}, {0.17, 0.797}, {0.131, 0.046}};
    case Gamut::Rec709:
      return {{0.64, 0.33}, {0.3, 0.6}, {0.15, 0.06}};
  }
  stop("a gamut is one of the four cases");
}

// Linear Rec.709 to the pipeline's input RGB, the working space (linear ProPhoto RGB,
// D50): the matrix both raw routes develop with, so a still and a raw of one scene
// reach the film alike.
constexpr DMat3 kRec709ToPipeline = spectral::kProPhotoFromRec709;

double determinant(const DMat3& m) {
  return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
         m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
         m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

DMat3 inverse(const DMat3& m) {
  const double det = determinant(m);
  if (std::fabs(det) <= 1e-12) stop("singular primary matrix");
  DMat3 r{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      // The cyclic indices yield each cofactor with its sign built in, and j picking rows while i
      // picks columns supplies the transpose. For i = 0, j = 1 the entry is (m[2][1] m[0][2] -
      // m[2][2] m[0][1]) / det.
      const int a = (j + 1) % 3, b = (j + 2) % 3, c = (i + 1) % 3, d = (i + 2) % 3;
      r[i][j] = (m[a][c] * m[b][d] - m[a][d] * m[b][c]) / det;
    }
  }
  return r;
}

// In the product, b acts on a colour first and a second.
DMat3 mul(const DMat3& a, const DMat3& b) {
  DMat3 r{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) r[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
  }
  return r;
}

std::array<double, 3> apply(const DMat3& m, const std::array<double, 3>& v) {
  return {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2], m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
          m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
}

DMat3 gamut_to_xyz(Gamut g) {
  const Primaries p = primaries(g);
  return primaries_to_xyz(p.red, p.green, p.blue, kD65);
}

// DaVinci Intermediate as published; Canon Log, Log 2 and Log 3 by Canon's published
// formulas with their constants shortened.
double decode_linear(InputGamma gamma, double x) {
  switch (gamma) {
    case InputGamma::DaVinciIntermediate:
      // A code of 1 gives 2^6.644 - 0.0075, about 100 in linear light; codes at or below the cut
      // use the straight segment, which passes through 0.
      return x <= 0.02740668 ? x / 10.44426855 : std::pow(2.0, x / 0.07329248 - 7.0) - 0.0075;
    case InputGamma::CanonLog:
      // The curve is mirrored around the code for zero light: 0.0730597 decodes to 0, and lower
      // codes give negative values.
      return x >= 0.0730597 ? (std::pow(10.0, (x - 0.0730597) / 0.529136) - 1.0) / 10.1596
                            : -(std::pow(10.0, (0.0730597 - x) / 0.529136) - 1.0) / 10.1596;
    case InputGamma::CanonLog2:
      return x >= 0.092864 ? (std::pow(10.0, (x - 0.092864) / 0.24136) - 1.0) / 87.09936
                           : -(std::pow(10.0, (0.092864 - x) / 0.24136) - 1.0) / 87.09936;
    case InputGamma::CanonLog3:
      if (x < 0.097465) return -(std::pow(10.0, (0.12783 - x) / 0.36726) - 1.0) / 14.98325;
      // The straight middle part crosses zero at code 0.12512 and joins the two logarithmic
      // branches on either side.
      if (x <= 0.15277) return (x - 0.12512) / 1.9754;
      return (std::pow(10.0, (x - 0.1224) / 0.36726) - 1.0) / 14.98325;
  }
  stop("an input gamma is one of the four cases");
}

// The gamut's linear RGB to the pipeline's input RGB.
DMat3 to_pipeline(Gamut gamut) {
  // Reads from right to left: the gamut to XYZ, XYZ to Rec.709, Rec.709 to the pipeline. For
  // Rec.709 itself the inner two cancel up to rounding.
  return mul(kRec709ToPipeline, mul(inverse(gamut_to_xyz(Gamut::Rec709)), gamut_to_xyz(gamut)));
}

std::array<float, 3> rounded(const std::array<double, 3>& v) {
  return {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
}

double srgb_decode(double v) {
  // Negative values take the linear branch, so the power never sees a negative base.
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}
double srgb_encode(double v) {
  return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
}

}  // namespace

// Finds how much of each primary adds up to the white, by Cramer's rule. Each column starts as a
// primary with Y = 1 and is scaled by its share, so RGB (1, 1, 1) maps to the white with Y = 1.
// Primaries on one line make the determinant vanish and end in stop.
DMat3 primaries_to_xyz(const Xy& red, const Xy& green, const Xy& blue, const Xy& white) {
  const Xy prim[3] = {red, green, blue};
  DMat3 p{};
  for (int i = 0; i < 3; ++i) {
    p[0][i] = prim[i][0] / prim[i][1];
    p[1][i] = 1.0;
    p[2][i] = (1.0 - prim[i][0] - prim[i][1]) / prim[i][1];
  }
  const std::array<double, 3> w = {white[0] / white[1], 1.0, (1.0 - white[0] - white[1]) / white[1]};
  const double det = determinant(p);
  if (std::fabs(det) <= 1e-12) stop("singular primary matrix");
  DMat3 result = p;
  for (int i = 0; i < 3; ++i) {
    DMat3 replaced = p;
    for (int r = 0; r < 3; ++r) replaced[r][i] = w[r];
    // Replacing column i with the white and dividing by the plain determinant gives the share of
    // primary i.
    const double s = determinant(replaced) / det;
    for (int r = 0; r < 3; ++r) result[r][i] = p[r][i] * s;
  }
  return result;
}

float decode_input_gamma(InputGamma gamma, float code) {
  // The factor is applied here, after the curve, so the 16-bit table and the direct path carry it
  // alike.
  return static_cast<float>(decode_linear(gamma, static_cast<double>(code))) * 1.0222222f;
}

namespace {

// The largest finite half float: a decoded code is held within it before the
// primaries are mixed, so a large code gives the brightest value a render carries
// instead of an infinity that the mix turns into NaN.
constexpr double kLargestDecoded = 65504.0;

double bounded(double v) {
  // NaN is tested first because clamp would pass it through.
  return std::isnan(v) ? 0.0 : std::clamp(v, -kLargestDecoded, kLargestDecoded);
}

std::array<float, 3> pipeline_rgb(const DMat3& matrix, InputGamma gamma, const std::array<float, 3>& code) {
  return rounded(
      apply(matrix, {bounded(decode_input_gamma(gamma, code[0])), bounded(decode_input_gamma(gamma, code[1])),
                     bounded(decode_input_gamma(gamma, code[2]))}));
}

}  // namespace

ColourSpaceConversion::ColourSpaceConversion(Gamut gamut, InputGamma gamma)
    : gamma_(gamma), matrix_(to_pipeline(gamut)), decode16_(65536) {
  // One entry for each 16-bit code, with 65535 standing for 1.0, so a pixel costs three look-ups
  // instead of three powers.
  for (std::size_t v = 0; v < decode16_.size(); ++v)
    decode16_[v] = decode_input_gamma(gamma, static_cast<float>(v) / 65535.0f);
}

std::array<float, 3> ColourSpaceConversion::operator()(const std::array<float, 3>& code) const {
  return pipeline_rgb(matrix_, gamma_, code);
}

std::array<float, 3> ColourSpaceConversion::operator()(const std::uint16_t* code) const {
  // Reads three consecutive codes. The entries need no bound before the matrix: table codes stay
  // within 0 to 1, where the largest decoded value is about 102.
  return rounded(apply(matrix_, {decode16_[code[0]], decode16_[code[1]], decode16_[code[2]]}));
}

std::array<float, 3> convert_colour_space(Gamut gamut, InputGamma gamma, const std::array<float, 3>& code) {
  // Builds the matrix anew for this one colour; convert_colour_spaces builds it once for a whole
  // list.
  return pipeline_rgb(to_pipeline(gamut), gamma, code);
}

std::vector<float> convert_colour_spaces(Gamut gamut, InputGamma gamma,
                                         std::span<const std::array<float, 3>> codes) {
  const DMat3 matrix = to_pipeline(gamut);
  // The result is flat, three floats per code in input order, and empty for an empty list.
  std::vector<float> out;
  out.reserve(codes.size() * 3);
  for (const auto& c : codes) {
    const auto rgb = pipeline_rgb(matrix, gamma, c);
    out.insert(out.end(), rgb.begin(), rgb.end());
  }
  return out;
}

// Undoes the sRGB curve, changes primaries in linear light, then applies the output curve. A
// neutral stays neutral: sRGB 0.5 is 0.214 linear, which the 1 / 2.4 power encodes as about 0.526,
// while the sRGB curve returns 0.5.
std::array<float, 3> encode_colour_space(OutputGamma gamma, Gamut gamut, const std::array<float, 3>& srgb) {
  const DMat3 m = mul(inverse(gamut_to_xyz(gamut)), gamut_to_xyz(Gamut::Rec709));
  const auto lin = apply(m, {srgb_decode(srgb[0]), srgb_decode(srgb[1]), srgb_decode(srgb[2])});
  std::array<float, 3> out{};
  for (int c = 0; c < 3; ++c) {
    // A colour outside the target gamut has negative components; they are cut to 0 before the
    // power, which would turn them into NaN.
    const double v = std::max(lin[c], 0.0);
    const double e = gamma == OutputGamma::Srgb ? srgb_encode(v) : std::pow(v, 1.0 / 2.4);
    out[c] = static_cast<float>(std::clamp(e, 0.0, 1.0));
  }
  return out;
}

}  // namespace tintaver::lut_export
