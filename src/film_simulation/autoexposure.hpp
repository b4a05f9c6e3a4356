// The automatic exposure meter: the compensation in stops that brings a picture's
// metered luminance to scene mid grey, by a centre-weighted mean or a sampled median.
#pragma once

#include "film_simulation/frame.hpp"

namespace tintaver::film_simulation {

// The metered luminance level of a linear picture (height x width x 3 or more), each
// pixel weighed 0.2126 R + 0.7152 G + 0.0722 B; NaN when the picture has no pixel with
// a usable luminance.
float metered_level(const ImageFrame& picture, bool centre_weighted);

// -log2(level / 0.184); an infinite result (a black or an infinite level) is reported
// and gives 0, and so does a picture without any finite luminance to meter.
float auto_exposure_ev(const ImageFrame& picture, bool centre_weighted);

}  // namespace tintaver::film_simulation
