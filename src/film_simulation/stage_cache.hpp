// Per-stage caches: recent outputs by chain key (StageCache) and baked tables by
// table key (LutCache). Each sits behind its own mutex, held for one operation only.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "film_simulation/frame.hpp"
#include "util/lru.hpp"

namespace tintaver::film_simulation {

// A mutex-held LRU map from a u64 key to a shared value, with an on/off switch.
// Switched off, `get` misses and `put` drops its value; entries stay until cleared.
template <typename V>
class KeyedCache {
 public:
  explicit KeyedCache(std::size_t capacity) : entries_(capacity) {}

  std::shared_ptr<V> get(std::uint64_t key) {
    std::lock_guard lock(mutex_);
    if (!enabled_ || entries_.empty()) return nullptr;
    auto* hit = entries_.get(key);
    return hit ? *hit : nullptr;
  }
  void put(std::uint64_t key, std::shared_ptr<V> value) {
    std::lock_guard lock(mutex_);
    if (enabled_) entries_.put(key, std::move(value));
  }
  void clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
  }
  void resize(std::size_t n) {
    std::lock_guard lock(mutex_);
    entries_.resize(n);
  }
  void set_enabled(bool on) {
    std::lock_guard lock(mutex_);
    enabled_ = on;
  }
  bool enabled() const {
    std::lock_guard lock(mutex_);
    return enabled_;
  }
  std::size_t capacity() const {
    std::lock_guard lock(mutex_);
    return entries_.capacity();
  }
  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
  }

 protected:
  mutable std::mutex mutex_;
  LruMap<std::uint64_t, std::shared_ptr<V>> entries_;
  bool enabled_ = true;
};

// One stage's recent outputs by chain key.
class StageCache : public KeyedCache<const StageFrame> {
 public:
  using KeyedCache::KeyedCache;

  // Whether the map holds the key; ignores the switch and leaves recency alone.
  bool contains(std::uint64_t key) const {
    std::lock_guard lock(mutex_);
    return entries_.contains(key);
  }
  // Memory held by all entries.
  std::size_t bytes() const {
    std::lock_guard lock(mutex_);
    std::size_t total = 0;
    entries_.for_each([&](std::uint64_t, const StageOutput& out) { total += frame_bytes(*out); });
    return total;
  }
};

// Baked tables by key; T is the host table (Lut3D) or a GPU-resident table.
template <typename T>
using LutCache = KeyedCache<const T>;

}  // namespace tintaver::film_simulation
