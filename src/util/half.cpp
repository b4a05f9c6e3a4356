/*
 * Converts between binary16 and f32, for single values and whole buffers. Bulk widening takes an
 * eight-at-a-time path where the processor has one, and a scalar loop finishes the rest.
 */
#include "util/half.hpp"

#include <bit>
#include <cstdlib>
#include <cstring>

#include "util/parallel.hpp"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace tintaver {

std::uint16_t half_bits(float v) {
  return std::bit_cast<std::uint16_t>(static_cast<_Float16>(v));
}

float half_to_float(std::uint16_t bits) {
  return static_cast<float>(std::bit_cast<_Float16>(bits));
}

namespace {

#if defined(__x86_64__)
// Widening is exact, so the conversion instruction gives what the library's does.
[[gnu::target("avx,f16c")]] std::size_t halves_to_floats_f16c(const std::uint8_t* bytes, std::size_t n,
                                                              float* out) {
  std::size_t i = 0;
  // Each step reads 16 bytes, with no alignment needed. For n = 19 it stops at 16, leaving three
  // values to the caller.
  for (; i + 8 <= n; i += 8) {
    const __m128i h = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 2 * i));
    _mm256_storeu_ps(out + i, _mm256_cvtph_ps(h));
  }
  return i;
}
#endif

}  // namespace

void halves_to_floats(const std::uint8_t* bytes, std::size_t n, float* out) {
  std::size_t i = 0;
#if defined(__x86_64__)
  // Both features are checked because the function is compiled for both; running it without them
  // would fault.
  static const bool f16c = __builtin_cpu_supports("f16c") && __builtin_cpu_supports("avx");
  if (f16c) i = halves_to_floats_f16c(bytes, n, out);
#endif
  // Starts at 0 without the fast path. Bytes 0x00, 0x3C join to 0x3C00, which is 1.0.
  for (; i < n; ++i)
    out[i] = half_to_float(static_cast<std::uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
}

void round_through_f16(std::span<float> samples) {
  if (samples.empty()) return;
  parallel_chunks(samples.size(), 1 << 16, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) samples[i] = round_to_half(samples[i]);
  });
}

bool f16_probe_enabled() {
  static const bool on = [] {
    const char* v = std::getenv("TINTAVER_F16_PROBE");
    // Only the exact text "0" counts as off; "00" turns it on.
    return v != nullptr && std::strcmp(v, "0") != 0;
  }();
  return on;
}

}  // namespace tintaver
