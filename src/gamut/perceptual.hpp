// Two perceptual colour models over CIE XYZ (Y of white = 1): Oklab and CAM16-UCS
// under fixed viewing conditions, with the linear sRGB matrices they are used with.
#pragma once

#include "spectral/colour_spaces.hpp"

namespace tintaver::gamut {

using spectral::Mat3;
using spectral::Vec3;

// Linear sRGB to XYZ and back (D65).
const Mat3& srgb_to_xyz_matrix();
const Mat3& xyz_to_srgb_matrix();

Vec3 oklab_from_xyz(const Vec3& xyz);
Vec3 xyz_from_oklab(const Vec3& lab);

// Viewing conditions of the CAM16 model, computed once per process: white
// (0.9505, 1.0, 1.0888) x 100, L_A = 64 cd/m^2, Y_b = 20, average surround.
struct Cam16ViewingConditions {
  float f_l = 0, n = 0, n_bb = 0, n_cb = 0, z = 0, d = 0;
  Vec3 d_rgb{};
  float a_w = 0;
  float chroma_factor = 0;  // (1.64 - 0.29^n)^0.73
  float f_l_quarter = 0;    // F_L^0.25
  float c = 0.69f, n_c = 1.0f;
};

const Cam16ViewingConditions& cam16_viewing_conditions();

// (J', a', b') of CAM16-UCS and back.
Vec3 cam16_ucs_from_xyz(const Vec3& xyz);
Vec3 xyz_from_cam16_ucs(const Vec3& jab);

}  // namespace tintaver::gamut
