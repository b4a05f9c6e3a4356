// Values made once by key: a thread that misses on a key another thread is making
// waits for that value instead of making it again; other keys are made beside it; a
// making that is given up lets the waiter make the value itself.
#include "util/in_flight.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

namespace tintaver {
namespace {

// A store of made values by key with the making counted, as a table cache keeps them.
struct Store {
  std::mutex mutex;
  std::map<std::uint64_t, int> values;
  InFlight<int> makings;
  std::atomic<int> made{0};

  std::optional<int> find(std::uint64_t key) {
    std::lock_guard lock(mutex);
    auto it = values.find(key);
    return it == values.end() ? std::nullopt : std::optional<int>(it->second);
  }
  void put(std::uint64_t key, int value) {
    std::lock_guard lock(mutex);
    values[key] = value;
  }
  // The value of `key`, made as `make` says and stored, once for all the threads that ask.
  template <typename Make>
  int get(std::uint64_t key, Make&& make) {
    return find_or_make(
        makings, key, [&] { return find(key); },
        [&] {
          ++made;
          const int v = make();
          put(key, v);
          return v;
        });
  }
};

// The first thread's making holds until the second has looked for the key and missed;
// the second then waits for the first's value and makes none of its own.
TEST(InFlight, ASecondThreadWaitsForTheValueTheFirstMakes) {
  Store store;
  std::promise<void> first_making, second_missed;
  std::atomic<bool> second_looked{false};
  std::thread first([&] {
    EXPECT_EQ(store.get(7,
                        [&] {
                          first_making.set_value();
                          second_missed.get_future().wait();
                          return 42;
                        }),
              42);
  });
  // The first thread makes the key's value before the second asks for it.
  first_making.get_future().wait();
  int second_value = 0;
  std::thread second([&] {
    second_value = find_or_make(
        store.makings, 7,
        [&] {
          auto hit = store.find(7);
          if (!hit && !second_looked.exchange(true)) second_missed.set_value();
          return hit;
        },
        [&] {
          ++store.made;
          return -1;
        });
  });
  first.join();
  second.join();
  EXPECT_EQ(second_value, 42);
  EXPECT_EQ(store.made.load(), 1);
  EXPECT_EQ(store.makings.size(), 0u);
}

// Another key is not held up by a making under way.
TEST(InFlight, AnotherKeyIsMadeBesideAMakingUnderWay) {
  Store store;
  std::promise<void> making, release;
  std::thread first([&] {
    store.get(1, [&] {
      making.set_value();
      release.get_future().wait();
      return 10;
    });
  });
  making.get_future().wait();
  EXPECT_EQ(store.get(2, [] { return 20; }), 20);
  release.set_value();
  first.join();
  EXPECT_EQ(store.made.load(), 2);
  EXPECT_EQ(store.get(1, [] { return -1; }), 10);
}

// A making that throws gives up its key: a thread that waited for it makes the value
// itself, and the key can be made again afterwards.
TEST(InFlight, AMakingGivenUpLetsTheWaiterMakeTheValue) {
  Store store;
  std::promise<void> making, waiting;
  std::atomic<bool> told{false};
  std::thread first([&] {
    EXPECT_THROW(store.get(3,
                           [&]() -> int {
                             making.set_value();
                             waiting.get_future().wait();
                             throw std::runtime_error("given up");
                           }),
                 std::runtime_error);
  });
  making.get_future().wait();
  const int got = find_or_make(
      store.makings, 3,
      [&] {
        auto hit = store.find(3);
        if (!hit && !told.exchange(true)) waiting.set_value();
        return hit;
      },
      [&] {
        store.put(3, 30);
        return 30;
      });
  first.join();
  EXPECT_EQ(got, 30);
  EXPECT_EQ(store.makings.size(), 0u);
}

// A thread of the view makes its own value rather than wait for a making that runs in
// the background, which yields the pool to the view.
TEST(InFlight, TheViewDoesNotWaitForABackgroundMaking) {
  Store store;
  std::promise<void> making, release;
  std::thread background([&] {
    in_background([&] {
      store.get(5, [&] {
        making.set_value();
        release.get_future().wait();
        return 50;
      });
    });
  });
  making.get_future().wait();
  EXPECT_EQ(store.get(5, [] { return 51; }), 51);
  release.set_value();
  background.join();
  EXPECT_EQ(store.made.load(), 2);
}

}  // namespace
}  // namespace tintaver
