// A least-recently-used map with a fixed capacity (at least one entry).
#pragma once

#include <cstdint>
#include <list>
#include <optional>
#include <unordered_map>
#include <utility>

namespace tintaver {

template <typename K, typename V>
class LruMap {
 public:
  explicit LruMap(std::size_t capacity) : capacity_(capacity < 1 ? 1 : capacity) {}

  // The value for a key, which becomes the most recently used entry.
  V* get(const K& key) {
    auto it = index_.find(key);
    if (it == index_.end()) return nullptr;
    order_.splice(order_.begin(), order_, it->second);
    return &it->second->second;
  }
  // The value for a key without changing recency.
  const V* peek(const K& key) const {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &it->second->second;
  }
  bool contains(const K& key) const { return index_.count(key) != 0; }

  // Inserts as most recently used; replaces an entry of the same key; evicts the
  // least recently used entry at capacity.
  void put(const K& key, V value) {
    auto it = index_.find(key);
    if (it != index_.end()) {
      it->second->second = std::move(value);
      order_.splice(order_.begin(), order_, it->second);
      return;
    }
    order_.emplace_front(key, std::move(value));
    index_.emplace(key, order_.begin());
    trim();
  }

  // Makes room for `key` ahead of its `put`: at capacity and without the key, the least
  // recently used entry is taken out now and handed back, so that what it holds can be
  // let go before its successor is made.
  std::optional<V> make_room(const K& key) {
    if (contains(key) || index_.size() < capacity_) return std::nullopt;
    std::optional<V> evicted(std::move(order_.back().second));
    index_.erase(order_.back().first);
    order_.pop_back();
    return evicted;
  }

  void clear() {
    index_.clear();
    order_.clear();
  }
  void resize(std::size_t capacity) {
    capacity_ = capacity < 1 ? 1 : capacity;
    trim();
  }
  std::size_t capacity() const { return capacity_; }
  std::size_t size() const { return index_.size(); }
  bool empty() const { return index_.empty(); }

  template <typename F>
  void for_each(F&& f) const {
    for (const auto& [k, v] : order_) f(k, v);
  }

 private:
  void trim() {
    while (index_.size() > capacity_) {
      index_.erase(order_.back().first);
      order_.pop_back();
    }
  }

  std::size_t capacity_;
  std::list<std::pair<K, V>> order_;  // most recently used first
  std::unordered_map<K, typename std::list<std::pair<K, V>>::iterator> index_;
};

}  // namespace tintaver
