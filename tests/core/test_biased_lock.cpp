// SPDX-License-Identifier: GPL-2.0-or-later
// BiasedLock: mutual exclusion between its owner and other threads, and try_lock both ways.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "runtime/biased_lock.h"
#include "runtime/timer.h"

namespace kx::rt {
namespace {

// Shared state only touched under the lock: each holder writes its mark, works a little and
// checks the mark is still its own, so that two holders at once are caught, not just lost
// counts.
struct Guarded {
  int holder = 0;
  long count = 0;
  bool overlap = false;

  void Visit(int who) {
    holder = who;
    for (int i = 0; i < 20; ++i) std::atomic_signal_fence(std::memory_order_seq_cst);  // holder is read again
    if (holder != who) overlap = true;
    ++count;
  }
};

TEST(BiasedLock, OwnerAndOtherThreadsNeverHoldItTogether) {
  BiasedLock lock;
  lock.SetOwner();
  Guarded g;
  constexpr int kOwnerRounds = 200000, kOtherRounds = 3000, kOthers = 2;
  std::atomic<long> other_tries_won{0};
  std::vector<std::thread> others;
  for (int t = 0; t < kOthers; ++t) {
    others.emplace_back([&, who = t + 2] {
      for (int i = 0; i < kOtherRounds; ++i) {
        if (i % 3 == 0) {
          if (!lock.try_lock()) continue;
          ++other_tries_won;
        } else {
          lock.lock();
        }
        g.Visit(who);
        lock.unlock();
      }
    });
  }
  for (int i = 0; i < kOwnerRounds; ++i) {
    if (i % 7 == 0) {
      while (!lock.try_lock()) std::this_thread::yield();
    } else {
      lock.lock();
    }
    g.Visit(1);
    lock.unlock();
  }
  for (std::thread& t : others) t.join();
  std::lock_guard<BiasedLock> guard(lock);
  EXPECT_FALSE(g.overlap);
  const long other_locks = kOthers * (kOtherRounds - (kOtherRounds + 2) / 3);
  EXPECT_EQ(g.count, kOwnerRounds + other_locks + other_tries_won.load());
}

TEST(BiasedLock, TryLockFailsWhileTheOtherSideHoldsIt) {
  BiasedLock lock;
  lock.SetOwner();
  const auto other_try = [&lock] {
    bool won = false;
    std::thread([&] {
      won = lock.try_lock();
      if (won) lock.unlock();
    }).join();
    return won;
  };
  lock.lock();
  EXPECT_FALSE(other_try());
  lock.unlock();
  EXPECT_TRUE(other_try());

  std::atomic<int> stage{0};
  std::thread holder([&] {
    lock.lock();
    stage = 1;
    while (stage != 2) std::this_thread::yield();
    lock.unlock();
    stage = 3;
  });
  while (stage != 1) std::this_thread::yield();
  EXPECT_FALSE(lock.try_lock());
  stage = 2;
  holder.join();
  EXPECT_TRUE(lock.try_lock());
  lock.unlock();
}

// The owner's pauses let the other side in without the barrier: never while the owner holds
// the lock through its pause, and never into a lock the owner takes once awake.
TEST(BiasedLock, OwnerPausesWithAndWithoutTheLock) {
  BiasedLock lock;
  lock.SetOwner();
  Guarded g;
  std::atomic<bool> done{false};
  std::thread other([&] {
    while (!done) {
      std::lock_guard<BiasedLock> guard(lock);
      g.Visit(2);
    }
  });
  for (int i = 0; i < 300; ++i) {
    lock.lock();
    g.holder = 1;
    if (i % 10 == 0) PlatformSleep(1);  // holding it: the other side must keep waiting
    const bool kept = g.holder == 1;
    g.Visit(1);
    lock.unlock();
    EXPECT_TRUE(kept) << "round " << i;
    PlatformSleep(1);
    for (int k = 0; k < 200; ++k) {
      std::lock_guard<BiasedLock> guard(lock);
      g.Visit(1);
    }
  }
  done = true;
  other.join();
  EXPECT_FALSE(g.overlap);
}

// A thread that stops being the owner, or never was, still gets a working lock.
TEST(BiasedLock, WorksWithoutAnOwner) {
  BiasedLock lock;
  lock.SetOwner();
  lock.ClearOwner();
  Guarded g;
  std::thread other([&] {
    for (int i = 0; i < 20000; ++i) {
      std::lock_guard<BiasedLock> guard(lock);
      g.Visit(2);
    }
  });
  for (int i = 0; i < 20000; ++i) {
    std::lock_guard<BiasedLock> guard(lock);
    g.Visit(1);
  }
  other.join();
  EXPECT_FALSE(g.overlap);
  EXPECT_EQ(g.count, 40000);
}

}  // namespace
}  // namespace kx::rt
