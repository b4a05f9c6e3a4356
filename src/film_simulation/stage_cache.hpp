// Per-stage caches: recent outputs by chain key (StageCache) and baked tables by
// table key (LutCache). Each sits behind its own mutex, held for one operation only.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "film_simulation/frame.hpp"
#include "util/in_flight.hpp"
#include "util/lru.hpp"
#include "util/parallel.hpp"
#include "util/result.hpp"

namespace tintaver::film_simulation {

// A baked table handed on shared and read-only, or the bake's error.
template <typename T>
Result<std::shared_ptr<const T>> shared_table(Result<T> baked) {
  if (!baked) return baked.error();
  return std::make_shared<const T>(std::move(*baked));
}

// What a stage does to each cache it keeps at once: empties it, gives it room for
// `n` entries, or switches it on or off.
class CacheControl {
 public:
  virtual ~CacheControl() = default;
  virtual void clear() = 0;
  virtual void resize(std::size_t n) = 0;
  virtual void set_enabled(bool on) = 0;
};

// A mutex-held LRU map from a u64 key to a shared value, with an on/off switch.
// Switched off, `get` misses and `put` drops its value; entries stay until cleared.
template <typename V>
class KeyedCache : public CacheControl {
 public:
  // What making a value gives, and the right to make one (see reserve).
  using Made = Result<std::shared_ptr<V>>;
  using Ticket = std::shared_ptr<typename InFlight<Made>::Ticket>;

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
  // The value of `key` from the map, else made by `make` (a Result of a shared value)
  // and stored. Threads that miss on one key at once make it once: the first makes it,
  // the others wait for its value (see find_or_make). No lock is held while it is made.
  template <typename Make>
  Made get_or_make(std::uint64_t key, Make&& make) {
    return find_or_make(
        makings_, key,
        [&]() -> std::optional<Made> {
          if (auto hit = get(key)) return Made(std::move(hit));
          return std::nullopt;
        },
        [&]() -> Made {
          Made made = make();
          if (made) put(key, *made);
          return made;
        });
  }
  // The right to make `key`'s value on a thread of its own, for a stage that starts a
  // bake ahead: none when the map holds the key or another thread makes it now (its
  // value is waited for where it is read). The bake ends with `fulfil`; a ticket let go
  // unfulfilled tells the threads waiting for it to make the value themselves.
  Ticket reserve(std::uint64_t key) {
    if (get(key)) return nullptr;
    auto claim = makings_.claim(key);
    if (!claim.ticket) return nullptr;
    if (auto hit = get(key)) {
      claim.ticket->finish(Made(std::move(hit)));
      return nullptr;
    }
    return Ticket(std::move(claim.ticket));
  }
  // Stores a reserved bake's value and hands it to the threads waiting for it.
  Made fulfil(std::uint64_t key, const Ticket& ticket, Made made) {
    if (made) put(key, *made);
    ticket->finish(made);
    return made;
  }
  // Lets the entry go that a `put` of `key` would evict, before the new value is made:
  // its memory then serves the new value instead of lying beside it.
  void make_room(std::uint64_t key) {
    std::optional<std::shared_ptr<V>> evicted;  // let go after the lock, outside it
    {
      std::lock_guard lock(mutex_);
      if (enabled_) evicted = entries_.make_room(key);
    }
  }
  void clear() override {
    std::lock_guard lock(mutex_);
    entries_.clear();
  }
  void resize(std::size_t n) override {
    std::lock_guard lock(mutex_);
    entries_.resize(n);
  }
  void set_enabled(bool on) override {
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
  InFlight<Made> makings_;  // the values being made now, by key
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

// A table baked ahead on a thread of its own: a stage starts the bake once the run's
// look is known, so that it runs beside the stages before it (its own passes go to the
// row pool with theirs), and takes the table where it first reads it, waiting for the
// bake there. Holds the last bake started; a stage keeps it after the caches the bake
// writes to, so that it is joined before they go. As a cache control, emptying it waits
// for a bake under way and lets its table go.
template <typename T>
class TableBake : public CacheControl {
 public:
  using Made = Result<std::shared_ptr<const T>>;

  TableBake() = default;
  TableBake(const TableBake&) = delete;
  TableBake& operator=(const TableBake&) = delete;
  ~TableBake() override { clear(); }

  // Starts `bake` for `key`, unless the last bake started is for it and has not failed.
  void start(std::uint64_t key, std::function<Made()> bake) {
    std::lock_guard lock(mutex_);
    if (made_.valid() && key_ == key) {
      const bool failed =
          made_.wait_for(std::chrono::seconds(0)) == std::future_status::ready && !made_.get();
      if (!failed) return;
    }
    if (made_.valid()) made_.wait();
    key_ = key;
    // A bake an export starts gives the pool up to the view's renders as the export does.
    made_ = std::async(std::launch::async, as_caller_runs(std::move(bake))).share();
  }
  // The table the last bake started made for `key`, if it is for that key and has
  // finished well; without waiting.
  std::shared_ptr<const T> finished(std::uint64_t key) {
    std::lock_guard lock(mutex_);
    if (!made_.valid() || key_ != key || made_.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
      return nullptr;
    const Made& made = made_.get();
    return made ? *made : nullptr;
  }
  // The table of the bake started for `key`, waited for; none when the last bake
  // started is for another key, or none was started.
  std::optional<Made> take(std::uint64_t key) {
    std::shared_future<Made> made;
    {
      std::lock_guard lock(mutex_);
      if (!made_.valid() || key_ != key) return std::nullopt;
      made = made_;
    }
    return made.get();
  }
  void clear() override {
    std::lock_guard lock(mutex_);
    if (made_.valid()) made_.wait();
    made_ = {};
  }
  void resize(std::size_t) override {}
  void set_enabled(bool) override {}

 private:
  std::mutex mutex_;
  std::uint64_t key_ = 0;
  std::shared_future<Made> made_;
};

// Starts the bake of `key` on `ahead`, storing its table in `tables`, unless `tables`
// hold the key or another thread bakes it now (its table is waited for where it is
// read). A table the last bake ahead made for the key, gone from `tables` since, goes
// back there for the other pipelines, unbaked. `announce` runs on the calling thread
// when the bake starts; `bake` (a Result of a shared table) on the bake's own.
template <typename T, typename Announce, typename Bake>
void bake_ahead(TableBake<T>& ahead, LutCache<T>& tables, std::uint64_t key, Announce&& announce, Bake bake) {
  if (auto held = ahead.finished(key)) {
    if (!tables.get(key)) tables.put(key, std::move(held));
    return;
  }
  auto ticket = tables.reserve(key);
  if (!ticket) return;
  announce();
  ahead.start(key, [bake = std::move(bake), tables = &tables, key, ticket] {
    return tables->fulfil(key, ticket, bake());
  });
}

// The caches a stage keeps beside its output cache (baked tables, analyses), which
// are cleared, resized and switched with it. A cache may keep a floor under its room.
class TableCaches {
 public:
  TableCaches() = default;
  TableCaches(const TableCaches&) = delete;
  TableCaches& operator=(const TableCaches&) = delete;

  // `cache` must live as long as this list.
  void add(CacheControl& cache, std::size_t min_entries = 0) { caches_.push_back({&cache, min_entries}); }
  void clear() {
    for (const Entry& e : caches_) e.cache->clear();
  }
  void resize(std::size_t n) {
    for (const Entry& e : caches_) e.cache->resize(std::max(n, e.min_entries));
  }
  void set_enabled(bool on) {
    for (const Entry& e : caches_) e.cache->set_enabled(on);
  }

 private:
  struct Entry {
    CacheControl* cache;
    std::size_t min_entries;
  };
  std::vector<Entry> caches_;
};

}  // namespace tintaver::film_simulation
