// An unbounded many-producer, one-consumer channel between threads. Sends never
// block; a send to a channel whose receiver is gone is dropped silently, and a
// receive on a channel whose senders are all gone reports the end.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

namespace tintaver {

template <typename T>
class Channel {
  struct State {
    std::mutex lock;
    std::condition_variable ready;
    std::deque<T> queue;
    std::size_t senders = 0;
    bool receiver_alive = true;
  };

 public:
  class Sender {
   public:
    explicit Sender(std::shared_ptr<State> s) : s_(std::move(s)) { add(); }
    Sender(const Sender& o) : s_(o.s_) { add(); }
    Sender(Sender&& o) noexcept : s_(std::move(o.s_)) {}
    Sender& operator=(const Sender& o) {
      if (this != &o) {
        drop();
        s_ = o.s_;
        add();
      }
      return *this;
    }
    ~Sender() { drop(); }
    // False when the receiver is gone.
    bool send(T value) const {
      {
        std::lock_guard g(s_->lock);
        if (!s_->receiver_alive) return false;
        s_->queue.push_back(std::move(value));
      }
      s_->ready.notify_one();
      return true;
    }

   private:
    void add() {
      std::lock_guard g(s_->lock);
      ++s_->senders;
    }
    void drop() {
      if (!s_) return;
      {
        std::lock_guard g(s_->lock);
        --s_->senders;
      }
      s_->ready.notify_all();
    }
    std::shared_ptr<State> s_;
  };

  class Receiver {
   public:
    explicit Receiver(std::shared_ptr<State> s) : s_(std::move(s)) {}
    Receiver(Receiver&&) = default;
    Receiver& operator=(Receiver&&) = default;
    ~Receiver() {
      if (!s_) return;
      std::lock_guard g(s_->lock);
      s_->receiver_alive = false;
      s_->queue.clear();
    }
    // Blocks for the next value; nothing once every sender is gone and the queue is empty.
    std::optional<T> receive() {
      std::unique_lock g(s_->lock);
      s_->ready.wait(g, [&] { return !s_->queue.empty() || s_->senders == 0; });
      return pop();
    }
    // The next value if one is waiting.
    std::optional<T> try_receive() {
      std::lock_guard g(s_->lock);
      return pop();
    }
    // True once every sender is gone and every value was taken: nothing more comes.
    bool ended() const {
      std::lock_guard g(s_->lock);
      return s_->senders == 0 && s_->queue.empty();
    }

   private:
    // GCC 12 sees the moved-from storage of a variant holding a shared pointer as
    // possibly uninitialised here (a known false positive); the queue's front is
    // always constructed. Clang has no such warning, and would warn of its name.
#pragma GCC diagnostic push
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
    std::optional<T> pop() {
      if (s_->queue.empty()) return std::nullopt;
      T v = std::move(s_->queue.front());
      s_->queue.pop_front();
      return v;
    }
#pragma GCC diagnostic pop
    std::shared_ptr<State> s_;
  };

  static std::pair<Sender, Receiver> make() {
    auto s = std::make_shared<State>();
    return {Sender(s), Receiver(s)};
  }
};

}  // namespace tintaver
