// IEEE binary16 conversions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tintaver {

// Nearest binary16 value (ties to even; beyond range to infinity; NaN stays NaN),
// widened back to f32.
inline float round_to_half(float v) {
  return static_cast<float>(static_cast<_Float16>(v));
}

std::uint16_t half_bits(float v);
float half_to_float(std::uint16_t bits);
// The n little-endian binary16 values at `bytes` widened to f32 into out, each as
// half_to_float gives it: eight at a time by the processor's own conversion where it
// has one.
void halves_to_floats(const std::uint8_t* bytes, std::size_t n, float* out);

// Rounds every sample through half precision, in parallel pieces.
void round_through_f16(std::span<float> samples);

// The process-wide half-precision probe: on when TINTAVER_F16_PROBE is set and is
// not "0". Read once.
bool f16_probe_enabled();

}  // namespace tintaver
