// Reusable scratch arrays of one frame size: height x width x 81 spectral buffers
// (at most 4 idle) and height x width planes (at most 8 idle). A renderer owns one
// pool behind a mutex and reuses its buffers within and across renders.
#pragma once

#include <cstdint>
#include <vector>

#include "spectral/illuminants.hpp"
#include "util/frame_memory.hpp"

namespace tintaver::film_simulation {

inline constexpr std::size_t kSpectralSamples = spectral::SPECTRAL_SAMPLES;

// A float array with its shape, e.g. (height, width, 81) or (height, width), in frame
// memory. A new one is not cleared: like one taken back from the pool, it holds
// whatever its user writes.
struct PooledArray {
  std::vector<std::size_t> shape;
  FrameSamples data;
};

class BufferPool {
 public:
  BufferPool(std::uint64_t height = 0, std::uint64_t width = 0) : height_(height), width_(width) {}

  PooledArray take_spectral();
  void give_back_spectral(PooledArray buffer);
  PooledArray take_temp();
  void give_back_temp(PooledArray buffer);
  void clear();
  void resize(std::uint64_t height, std::uint64_t width);

  std::uint64_t height() const { return height_; }
  std::uint64_t width() const { return width_; }
  std::size_t idle_spectral() const { return spectral_.size(); }
  std::size_t idle_temp() const { return temp_.size(); }

 private:
  std::vector<PooledArray> spectral_;
  std::vector<PooledArray> temp_;
  std::uint64_t height_;
  std::uint64_t width_;
  std::uint64_t max_spectral_ = 4;
  std::uint64_t max_temp_ = 8;
};

}  // namespace tintaver::film_simulation
