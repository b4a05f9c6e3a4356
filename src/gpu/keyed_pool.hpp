// Idle device objects kept for reuse under an exact key: at most `PerKey` of a key and
// at most `HeldLimit` bytes in all, trimmed by dropping whole keys, the one handed back
// least recently first. The pool destroys nothing itself: handing an object back
// returns what the caller must destroy (the object itself when its key is full, or
// the trimmed keys' objects).
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace tintaver::gpu {

template <typename Key, typename Item, std::size_t PerKey, std::uint64_t HeldLimit>
class KeyedPool {
 public:
  static constexpr std::size_t kPerKey = PerKey;
  static constexpr std::uint64_t kHeldLimit = HeldLimit;

  // The last object handed back under `key`, or nothing.
  std::unique_ptr<Item> take_key(const Key& key) {
    std::lock_guard lock(mutex_);
    auto it = idle_.find(key);
    if (it == idle_.end() || it->second.items.empty()) return nullptr;
    auto item = std::move(it->second.items.back());
    it->second.items.pop_back();
    held_ -= it->second.bytes_each;
    return item;
  }

  // Keeps `item` (of `bytes` bytes) under `key` unless the key is full; `freed` counts
  // the held bytes the trim dropped, `kept` whether the item stayed.
  std::vector<std::unique_ptr<Item>> give_key(const Key& key, std::uint64_t bytes, std::unique_ptr<Item> item,
                                              std::uint64_t& freed, bool& kept) {
    std::vector<std::unique_ptr<Item>> destroy;
    freed = 0;
    std::lock_guard lock(mutex_);
    auto& stack = idle_[key];
    stack.bytes_each = bytes;
    kept = stack.items.size() < PerKey;
    if (kept) {
      held_ += bytes;
      stack.items.push_back(std::move(item));
      order_.remove(key);
      order_.push_back(key);
    } else {
      destroy.push_back(std::move(item));
    }
    while (held_ > HeldLimit && !order_.empty()) {
      const Key oldest = order_.front();
      order_.pop_front();
      auto entry = idle_.find(oldest);
      if (entry == idle_.end()) continue;
      const std::uint64_t dropped = entry->second.bytes_each * entry->second.items.size();
      held_ -= dropped;
      freed += dropped;
      for (auto& i : entry->second.items) destroy.push_back(std::move(i));
      idle_.erase(entry);
    }
    return destroy;
  }

  std::size_t idle_key(const Key& key) {
    std::lock_guard lock(mutex_);
    auto it = idle_.find(key);
    return it == idle_.end() ? 0 : it->second.items.size();
  }

  std::uint64_t held_bytes() {
    std::lock_guard lock(mutex_);
    return held_;
  }

  // Empties the pool (the context's end).
  std::vector<std::unique_ptr<Item>> take_all() {
    std::lock_guard lock(mutex_);
    std::vector<std::unique_ptr<Item>> all;
    for (auto& [key, stack] : idle_)
      for (auto& i : stack.items) all.push_back(std::move(i));
    idle_.clear();
    order_.clear();
    held_ = 0;
    return all;
  }

 private:
  struct Stack {
    std::uint64_t bytes_each = 0;
    std::vector<std::unique_ptr<Item>> items;
  };
  std::mutex mutex_;
  std::map<Key, Stack> idle_;
  std::list<Key> order_;  // least recently handed back first
  std::uint64_t held_ = 0;
};

}  // namespace tintaver::gpu
