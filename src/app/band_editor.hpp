// The band being edited in the Selective or Colorize stage, and the eyedropper's pick
// for it.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <optional>

#include "film_simulation/stages/bands/inspect.hpp"
#include "film_simulation/stages/bands/qualifier.hpp"

namespace tintaver::app {

// The band being edited: its stage (Selective or Colorize) and its place in the list.
struct BandTarget {
  bool colorize = false;
  std::size_t index = 0;
};

// The band editor: the band, whether it was added for this editing (a cancel removes
// it), and its qualifier when the editing began (a cancel puts it back).
struct BandEditor {
  std::optional<BandTarget> target;
  bool new_band = false;
  std::optional<film_simulation::Qualifier> saved;
  // The eyedropper's pick: the point clicked (0..1 over the picture) until its colour
  // is taken, whether it widens the band instead of centring it, and the sink of the
  // render that samples it.
  std::optional<std::array<float, 2>> pick_point;
  bool pick_extends = false;
  std::shared_ptr<film_simulation::PickSink> pick;
};

}  // namespace tintaver::app
