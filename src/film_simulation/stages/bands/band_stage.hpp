// The band stages: the two stages that hold a list of colour bands, as a band list,
// the picture's colour sample and the band picker name them.
#pragma once

#include <cstdint>

namespace tintaver::film_simulation {

enum class BandStage : std::uint8_t { Selective = 0, Colorize = 1, None = 2 };

}  // namespace tintaver::film_simulation
