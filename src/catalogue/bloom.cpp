#include "catalogue/bloom.hpp"

#include <bit>

namespace tintaver::catalogue {

FrameFilter FrameFilter::from_ids(std::size_t n, std::span<const FrameId> ids) {
  const std::size_t bits = std::max(kMinBits, std::bit_ceil(std::max<std::size_t>(n, 1) * kBitsPerId));
  FrameFilter f;
  f.words_.assign(bits / 64, 0);
  f.mask_ = bits - 1;
  f.capacity_ = bits / kBitsPerId;
  for (const FrameId& id : ids) f.insert(id);
  return f;
}

// Probe i sits at h1 + i h2 (mod 2^64) within the mask; h2 is made odd so the steps
// walk the whole table.
void FrameFilter::insert(std::uint64_t h1, std::uint64_t h2) {
  h2 |= 1;
  for (int i = 0; i < kProbes; ++i) {
    const std::uint64_t b = (h1 + static_cast<std::uint64_t>(i) * h2) & mask_;
    words_[b / 64] |= std::uint64_t{1} << (b % 64);
  }
}

bool FrameFilter::contains(std::uint64_t h1, std::uint64_t h2) const {
  if (words_.empty()) return false;
  h2 |= 1;
  for (int i = 0; i < kProbes; ++i) {
    const std::uint64_t b = (h1 + static_cast<std::uint64_t>(i) * h2) & mask_;
    if ((words_[b / 64] & (std::uint64_t{1} << (b % 64))) == 0) return false;
  }
  return true;
}

}  // namespace tintaver::catalogue
