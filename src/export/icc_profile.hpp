// A compact sRGB colour profile embedded in exported JPEG files: ICC version 2.1,
// display class, RGB data, XYZ connection space, perceptual intent, D50; nine tags
// (description, rights, white point, three colorants, one tone curve shared by the
// three channels).
#pragma once

#include <cstdint>
#include <span>

namespace tintaver {

std::span<const std::uint8_t> srgb_icc_profile();

}  // namespace tintaver
