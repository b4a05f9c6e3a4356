// SipHash-1-3 with both 64-bit keys zero, and the hash stream that settings hashes,
// chain keys and table keys are made from.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

namespace tintaver {

// One-shot SipHash-1-3 (zero keys) of a byte string.
std::uint64_t siphash13(std::span<const std::uint8_t> bytes);

// The canonical 64-bit word a 32-bit float enters a hash as: every NaN alike,
// -0.0 as +0.0, every other value keeping its identity.
std::uint64_t f32_hash_word(float v);

// Incremental SipHash-1-3 with zero keys. Values enter in little-endian form:
// bool and u8 one byte, u32 four bytes, u64 and enumeration discriminants eight,
// f32 as `f32_hash_word`, text as its bytes and 0xFF, lists as their length then
// their elements.
class HashStream {
 public:
  HashStream();

  HashStream& bytes(const void* data, std::size_t n);
  HashStream& u8(std::uint8_t v) { return bytes(&v, 1); }
  HashStream& boolean(bool v) { return u8(v ? 1 : 0); }
  HashStream& u32(std::uint32_t v);
  HashStream& u64(std::uint64_t v);
  HashStream& usize(std::size_t v) { return u64(static_cast<std::uint64_t>(v)); }
  template <typename E>
  HashStream& enumeration(E e) {
    return u64(static_cast<std::uint64_t>(e));
  }
  HashStream& f32(float v) { return u64(f32_hash_word(v)); }
  // The raw 32-bit pattern of a float (band records hash this way).
  HashStream& f32_bits(float v);
  HashStream& text(std::string_view s);
  HashStream& f32_triple(const float (&v)[3]);

  std::uint64_t finish() const;

 private:
  std::uint64_t v0_, v1_, v2_, v3_;
  std::uint8_t tail_[8];
  std::size_t tail_len_ = 0;
  std::uint64_t total_ = 0;
};

}  // namespace tintaver
