// White balance as a correlated colour temperature and a tint, and as three channel
// gains for linear ProPhoto RGB; conversions both ways along the Planckian locus.
#pragma once

#include <array>
#include <utility>

namespace tintaver::spectral {

// CIE 1960 (u, v) of the Planckian locus at a temperature (cubic fits of Kang et al. 2002).
std::pair<double, double> planckian_uv(double kelvin);
// CIE 1931 (x, y) of the same locus point.
std::pair<double, double> planckian_xy(double kelvin);
// Unit normal of the locus in uv, pointing to its green side.
std::pair<double, double> planckian_normal(double kelvin);
// Squared uv distance from the locus point at a temperature to (u, v).
double locus_uv_distance(double kelvin, double u, double v);

// Gains (R, G, B) that make light of this temperature (clamped to 1800-12000 K) and
// tint (units of 0.0002 uv along the locus normal) neutral.
std::array<float, 3> white_balance_gains(float kelvin, float tint);

// The (temperature, tint) whose gains best match the given gains.
std::pair<float, float> temperature_tint_of_gains(const std::array<float, 3>& gains);

}  // namespace tintaver::spectral
