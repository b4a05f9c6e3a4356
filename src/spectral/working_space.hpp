// The working space every picture reaches the film in: linear ProPhoto RGB with its D50
// white, the space "Stage 2: Spectral Upsampling" reads. Both raw routes and the still
// path deliver it; the white of a decode (1, 1, 1) is the daylight the camera matrix
// is balanced to, taken to D50.
#pragma once

#include <array>

namespace tintaver::spectral {

// Linear ProPhoto RGB from linear Rec. 709, with a Bradford adaptation of D65 to D50
// (LibRaw's and dcraw's prophoto_rgb, the space of LibRaw's output colour 4). Its rows
// sum to one, so a grey stays grey.
inline constexpr std::array<std::array<double, 3>, 3> kProPhotoFromRec709{{
    {0.529317, 0.330092, 0.140588},
    {0.098368, 0.873465, 0.028169},
    {0.016879, 0.117663, 0.865457},
}};

}  // namespace tintaver::spectral
