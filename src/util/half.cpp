#include "util/half.hpp"

#include <bit>
#include <cstdlib>
#include <cstring>

#include "util/parallel.hpp"

namespace tintaver {

std::uint16_t half_bits(float v) { return std::bit_cast<std::uint16_t>(static_cast<_Float16>(v)); }

float half_to_float(std::uint16_t bits) { return static_cast<float>(std::bit_cast<_Float16>(bits)); }

void round_through_f16(std::span<float> samples) {
  if (samples.empty()) return;
  parallel_chunks(samples.size(), 1 << 16, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) samples[i] = round_to_half(samples[i]);
  });
}

bool f16_probe_enabled() {
  static const bool on = [] {
    const char* v = std::getenv("TINTAVER_F16_PROBE");
    return v != nullptr && std::strcmp(v, "0") != 0;
  }();
  return on;
}

}  // namespace tintaver
