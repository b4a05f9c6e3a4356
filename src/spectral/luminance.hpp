// Luminance (CIE Y) of linear RGB triples, one helper per set of primaries.
#pragma once

namespace tintaver::spectral {

// Rec. 709 / sRGB luminance weights of linear values (ITU-R BT.709, D65 white). The
// exposure meter and the HDR fusion weigh the working space's values with them too.
inline constexpr float kRec709LumaWeights[3] = {0.2126f, 0.7152f, 0.0722f};

inline float luminance_rec709(float r, float g, float b) {
  return (kRec709LumaWeights[0] * r + kRec709LumaWeights[1] * g) + kRec709LumaWeights[2] * b;
}

// ROMM (ProPhoto) RGB luminance weights (ISO 22028-2, D50 white): CIE Y of the working
// space, which every picture reaches the film in.
inline constexpr float kRommLumaWeights[3] = {0.2880402f, 0.7118741f, 0.0000857f};

inline float luminance_romm(float r, float g, float b) {
  return kRommLumaWeights[0] * r + kRommLumaWeights[1] * g + kRommLumaWeights[2] * b;
}

}  // namespace tintaver::spectral
