// Values made once by key while several threads ask for them: the first thread that
// misses on a key makes its value, and the others that miss on it meanwhile wait for
// that value instead of making it again. No lock is held while a value is made.
#pragma once

#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "util/parallel.hpp"

namespace tintaver {

// The makings under way, by key. V is what a making gives (a value or its error).
template <typename V>
class InFlight {
 public:
  using Pending = std::shared_future<std::optional<V>>;

  // The right to make one key's value, held by the one thread making it. `finish`
  // hands the value to the threads waiting for it; a ticket let go unfinished (its
  // making threw, or was given up) tells them to try again.
  class Ticket {
   public:
    Ticket(InFlight& owner, std::uint64_t key, std::promise<std::optional<V>> promise)
        : owner_(owner), key_(key), promise_(std::move(promise)) {}
    Ticket(const Ticket&) = delete;
    Ticket& operator=(const Ticket&) = delete;
    ~Ticket() {
      if (!done_) settle(std::nullopt);
    }
    void finish(V value) { settle(std::move(value)); }

   private:
    void settle(std::optional<V> value) {
      done_ = true;
      owner_.forget(key_);
      promise_.set_value(std::move(value));
    }

    InFlight& owner_;
    std::uint64_t key_;
    std::promise<std::optional<V>> promise_;
    bool done_ = false;
  };

  // What a thread that missed on a key gets: the ticket to make the value, or the
  // making under way on another thread, and whether that one runs in the background.
  struct Claim {
    std::unique_ptr<Ticket> ticket;
    Pending pending;
    bool pending_in_background = false;
  };

  Claim claim(std::uint64_t key) {
    std::lock_guard lock(mutex_);
    if (auto it = makings_.find(key); it != makings_.end())
      return Claim{nullptr, it->second.pending, it->second.background};
    std::promise<std::optional<V>> promise;
    Pending pending = promise.get_future().share();
    makings_.emplace(key, Making{pending, runs_in_background()});
    return Claim{std::make_unique<Ticket>(*this, key, std::move(promise)), {}, false};
  }

  // Keys being made now.
  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return makings_.size();
  }

 private:
  struct Making {
    Pending pending;
    bool background;
  };

  void forget(std::uint64_t key) {
    std::lock_guard lock(mutex_);
    makings_.erase(key);
  }

  mutable std::mutex mutex_;
  std::map<std::uint64_t, Making> makings_;
};

// The value of `key`: what `find` (an optional V) holds; else the making of it under way
// on another thread, waited for; else made here by `make`, which also stores it where
// `find` looks. A thread of the view (normal priority) does not wait for a making that
// runs in the background (an export's): that one yields the pool to the view, so the
// view's thread makes its own value rather than wait longer than its own making takes.
template <typename V, typename Find, typename Make>
V find_or_make(InFlight<V>& makings, std::uint64_t key, Find&& find, Make&& make) {
  for (;;) {
    if (std::optional<V> hit = find()) return std::move(*hit);
    auto claim = makings.claim(key);
    if (claim.ticket) {
      // A making that finished between the look and the claim has stored its value.
      if (std::optional<V> hit = find()) {
        claim.ticket->finish(*hit);
        return std::move(*hit);
      }
      V made = make();
      claim.ticket->finish(made);
      return made;
    }
    if (claim.pending_in_background && !runs_in_background()) return make();
    if (std::optional<V> made = claim.pending.get()) return std::move(*made);
  }
}

}  // namespace tintaver
