// Linear RGB working spaces to CIE XYZ, with complete von Kries adaptation to another
// white in the CAT16 or CAT02 cone space.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace tintaver::spectral {

using Vec3 = std::array<float, 3>;
using Mat3 = std::array<Vec3, 3>;

Vec3 mul(const Mat3& m, const Vec3& v);
Mat3 mat_mul(const Mat3& a, const Mat3& b);

enum class ConeSpace { Cat16, Cat02 };

// CAM16 M16 and CIECAM02 M_CAT02 with their published six-decimal inverses.
const Mat3& cone_matrix(ConeSpace space);
const Mat3& cone_matrix_inverse(ConeSpace space);

// RGB to XYZ of one named space, then an optional adaptation.
struct RgbToXyz {
  Mat3 matrix;
  std::optional<Mat3> adaptation;
};

// The conversion of "sRGB", "ITU-R BT.2020" or "ProPhoto RGB" toward the target white
// (x, y); whites within 0.001 in both coordinates count as equal. Any other name is a
// defect of the caller and stops the program.
RgbToXyz rgb_to_xyz_conversion(std::string_view space, std::pair<float, float> white);

Vec3 rgb_to_xyz_row(const RgbToXyz& conversion, const Vec3& rgb);

// Rows of three (flat, N x 3) to XYZ rows, in parallel.
std::vector<float> rgb_to_xyz(std::span<const float> rows, std::string_view space,
                              std::pair<float, float> white);

// M^-1 diag(M dst / M src) M: complete adaptation from the source to the destination
// white (both XYZ).
Mat3 chromatic_adaptation(ConeSpace space, const Vec3& source_white, const Vec3& destination_white);

// XYZ of a chromaticity with Y = 1.
Vec3 white_xyz(std::pair<float, float> xy);

}  // namespace tintaver::spectral
