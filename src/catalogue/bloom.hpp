// The frame filter: an in-memory bloom filter of the identities that have a row in
// "frames", so that most pictures, never rated or edited, cost no lookup at all.
// 16 bits per identity and 11 probes let an absent identity through about 0.046 %
// of the time at capacity.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "catalogue/identity.hpp"

namespace tintaver::catalogue {

class FrameFilter {
 public:
  static constexpr std::size_t kMinBits = 16384;
  static constexpr std::size_t kBitsPerId = 16;
  static constexpr int kProbes = 11;

  // Sized for `n` identities (bits: the smallest power of two of at least 16 n, at
  // least 16384), holding the identities given.
  static FrameFilter from_ids(std::size_t n, std::span<const FrameId> ids);

  void insert(std::uint64_t h1, std::uint64_t h2);
  bool contains(std::uint64_t h1, std::uint64_t h2) const;
  void insert(const FrameId& id) { insert(id.low, id.high); }
  bool contains(const FrameId& id) const { return contains(id.low, id.high); }

  std::size_t bits() const { return static_cast<std::size_t>(mask_) + 1; }
  std::size_t capacity() const { return capacity_; }

 private:
  std::vector<std::uint64_t> words_;
  std::uint64_t mask_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace tintaver::catalogue
