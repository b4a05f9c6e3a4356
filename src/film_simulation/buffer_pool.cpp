/*
 * Lends out scratch arrays, most recently returned first, and allocates a new one when the
 * matching idle list is empty. A returned array is kept if its shape fits the pool's present
 * height and width and its list is below its limit; otherwise it is freed as the by-value
 * parameter ends. Nothing here locks, so callers must serialise their calls.
 */
#include "film_simulation/buffer_pool.hpp"

#include <fmt/format.h>

#include "util/log.hpp"

namespace tintaver::film_simulation {
namespace {

constexpr std::string_view kTarget = "tintaver::film_simulation::buffer_pool";

std::string shape_text(const std::vector<std::size_t>& shape) {
  std::string s = "(";
  for (std::size_t i = 0; i < shape.size(); ++i) s += (i ? ", " : "") + std::to_string(shape[i]);
  if (shape.size() == 1) s += ",";
  return s + ")";
}

}  // namespace

PooledArray BufferPool::take_spectral() {
  if (!spectral_.empty()) {
    PooledArray b = std::move(spectral_.back());
    spectral_.pop_back();
    return b;
  }
  // The size counts 324 bytes a pixel, 81 floats of four bytes: 1000 x 1000 logs as 308.
  log::debug(kTarget, "[BufferPool] Allocating new spectral buffer {}×{}×81 (~{} MB)", height_, width_,
             (height_ * width_ * 324) >> 20);
  return {{height_, width_, kSpectralSamples}, FrameSamples(height_ * width_ * kSpectralSamples)};
}

void BufferPool::give_back_spectral(PooledArray buffer) {
  const std::vector<std::size_t> want{height_, width_, kSpectralSamples};
  // An array lent before a resize comes back with the old shape; keeping it would hand the next
  // taker the wrong size.
  if (buffer.shape != want) {
    log::debug(kTarget,
               "[BufferPool] WARNING: Spectral buffer dimension mismatch {} != ({}, {}, 81), dropping",
               shape_text(buffer.shape), height_, width_);
    return;
  }
  if (spectral_.size() < max_spectral_) spectral_.push_back(std::move(buffer));
}

PooledArray BufferPool::take_temp() {
  if (!temp_.empty()) {
    PooledArray b = std::move(temp_.back());
    temp_.pop_back();
    return b;
  }
  return {{height_, width_}, FrameSamples(height_ * width_)};
}

void BufferPool::give_back_temp(PooledArray buffer) {
  const std::vector<std::size_t> want{height_, width_};
  if (buffer.shape != want) {
    log::debug(kTarget, "[BufferPool] WARNING: Temp 2D buffer dimension mismatch {} != ({}, {}), dropping",
               shape_text(buffer.shape), height_, width_);
    return;
  }
  if (temp_.size() < max_temp_) temp_.push_back(std::move(buffer));
}

void BufferPool::clear() {
  spectral_.clear();
  temp_.clear();
}

void BufferPool::resize(std::uint64_t height, std::uint64_t width) {
  // An unchanged size keeps the idle arrays, so this can be called before every render at no cost.
  if (height == height_ && width == width_) return;
  clear();
  height_ = height;
  width_ = width;
  max_spectral_ = 4;
  max_temp_ = 8;
}

}  // namespace tintaver::film_simulation
