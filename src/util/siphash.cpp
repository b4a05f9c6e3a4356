/*
 * Hashes a stream of bytes in words of eight. The typed methods lay a value out as little-endian
 * bytes and hand them to bytes(), which mixes full words into the state and keeps the remainder in
 * a tail. finish() mixes that tail and the length into copies of the state, so a stream can go on
 * growing after its hash was taken.
 */
#include "util/siphash.hpp"

#include <bit>

namespace tintaver {
namespace {

inline std::uint64_t rotl(std::uint64_t x, int b) {
  return (x << b) | (x >> (64 - b));
}

inline void sip_round(std::uint64_t& v0, std::uint64_t& v1, std::uint64_t& v2, std::uint64_t& v3) {
  v0 += v1;
  v1 = rotl(v1, 13);
  v1 ^= v0;
  v0 = rotl(v0, 32);
  v2 += v3;
  v3 = rotl(v3, 16);
  v3 ^= v2;
  v0 += v3;
  v3 = rotl(v3, 21);
  v3 ^= v0;
  v2 += v1;
  v1 = rotl(v1, 17);
  v1 ^= v2;
  v2 = rotl(v2, 32);
}

inline std::uint64_t load_le64(const std::uint8_t* p) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

}  // namespace

HashStream::HashStream()
    // Initial state with k0 = k1 = 0: the constants "somepseudorandomlygeneratedbytes".
    : v0_(0x736f6d6570736575ULL),
      v1_(0x646f72616e646f6dULL),
      v2_(0x6c7967656e657261ULL),
      v3_(0x7465646279746573ULL) {}

HashStream& HashStream::bytes(const void* data, std::size_t n) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  total_ += n;
  while (n > 0) {
    // The tail holds fewer than eight bytes between calls, so how the input is split does not
    // change the hash: two u32 calls mix one word, low half first.
    if (tail_len_ == 0 && n >= 8) {
      const std::uint64_t m = load_le64(p);
      v3_ ^= m;
      sip_round(v0_, v1_, v2_, v3_);
      v0_ ^= m;
      p += 8;
      n -= 8;
      continue;
    }
    tail_[tail_len_++] = *p++;
    --n;
    if (tail_len_ == 8) {
      const std::uint64_t m = load_le64(tail_);
      v3_ ^= m;
      sip_round(v0_, v1_, v2_, v3_);
      v0_ ^= m;
      tail_len_ = 0;
    }
  }
  return *this;
}

HashStream& HashStream::u32(std::uint32_t v) {
  std::uint8_t b[4];
  for (int i = 0; i < 4; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
  return bytes(b, 4);
}

HashStream& HashStream::u64(std::uint64_t v) {
  std::uint8_t b[8];
  for (int i = 0; i < 8; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
  return bytes(b, 8);
}

HashStream& HashStream::f32_bits(float v) {
  return u32(std::bit_cast<std::uint32_t>(v));
}

HashStream& HashStream::text(std::string_view s) {
  bytes(s.data(), s.size());
  // UTF-8 text has no 0xFF byte, so "ab" then "c" feeds other bytes than "a" then "bc".
  return u8(0xFF);
}

HashStream& HashStream::f32_triple(const float (&v)[3]) {
  usize(3);
  for (float x : v) f32(x);
  return *this;
}

std::uint64_t HashStream::finish() const {
  std::uint64_t v0 = v0_, v1 = v1_, v2 = v2_, v3 = v3_;
  // At most seven tail bytes are left, so they stay below the length's byte at bit 56.
  std::uint64_t b = (total_ & 0xFF) << 56;
  for (std::size_t i = 0; i < tail_len_; ++i) b |= static_cast<std::uint64_t>(tail_[i]) << (8 * i);
  v3 ^= b;
  sip_round(v0, v1, v2, v3);
  v0 ^= b;
  v2 ^= 0xFF;
  sip_round(v0, v1, v2, v3);
  sip_round(v0, v1, v2, v3);
  sip_round(v0, v1, v2, v3);
  return v0 ^ v1 ^ v2 ^ v3;
}

std::uint64_t siphash13(std::span<const std::uint8_t> data) {
  HashStream h;
  h.bytes(data.data(), data.size());
  return h.finish();
}

std::uint64_t f32_hash_word(float v) {
  // m below fits in 24 bits, so this word, with bit 51 set, equals no number's word.
  if (v != v) return 0x7FF8000000000000ULL;
  v = v + 0.0f;  // -0.0 becomes +0.0
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(v);
  const std::uint32_t e = (bits >> 23) & 0xFF;
  const std::uint32_t f = bits & 0x7FFFFF;
  // A subnormal has no implicit leading bit; doubling f lets it share the exponent offset of 150.
  // For 1.0f, e is 127, m is 0x800000, x is -23 & 2047 = 2025 and s is 1, which gives
  // 0xFE90000000800000.
  const std::uint64_t m = e != 0 ? (f | 0x800000u) : (static_cast<std::uint64_t>(f) << 1);
  const std::uint64_t x = static_cast<std::uint64_t>((static_cast<std::int64_t>(e) - 150) & 2047);
  const std::uint64_t s = (bits >> 31) == 0 ? 1 : 0;
  return m | (x << 52) | (s << 63);
}

}  // namespace tintaver
