// Colour spaces of an exported look table: camera gamuts and log curves on the input
// side, display gamma and gamut on the output side, and matrices from primaries.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace tintaver::lut_export {

enum class Gamut : std::uint8_t { DaVinciWideGamut, CanonCinemaGamut, Rec2020, Rec709 };
enum class InputGamma : std::uint8_t { DaVinciIntermediate, CanonLog, CanonLog2, CanonLog3 };
enum class OutputGamma : std::uint8_t { Rec709, Srgb };

using DMat3 = std::array<std::array<double, 3>, 3>;
using Xy = std::array<double, 2>;

// RGB-to-XYZ (row-major, Y of the white = 1) of three primaries and a white.
DMat3 primaries_to_xyz(const Xy& red, const Xy& green, const Xy& blue, const Xy& white);

// Linear value of a camera log code value, scaled so 18 % grey lands on 0.184.
float decode_input_gamma(InputGamma gamma, float code);

// Camera code values in a gamut and log curve to the pipeline's input RGB. The
// matrix is made once; 16-bit codes decode through a table of every code value,
// which holds exactly what `decode_input_gamma` gives for it.
class ColourSpaceConversion {
 public:
  ColourSpaceConversion(Gamut gamut, InputGamma gamma);

  std::array<float, 3> operator()(const std::array<float, 3>& code) const;
  // A 16-bit code value v stands for v / 65535.
  std::array<float, 3> operator()(const std::uint16_t* code) const;

 private:
  InputGamma gamma_;
  DMat3 matrix_;
  std::vector<float> decode16_;
};

std::array<float, 3> convert_colour_space(Gamut gamut, InputGamma gamma, const std::array<float, 3>& code);
std::vector<float> convert_colour_spaces(Gamut gamut, InputGamma gamma,
                                         std::span<const std::array<float, 3>> codes);

// An sRGB-encoded pipeline result to code values of the output gamma and gamut, in [0, 1].
std::array<float, 3> encode_colour_space(OutputGamma gamma, Gamut gamut, const std::array<float, 3>& srgb);

}  // namespace tintaver::lut_export
