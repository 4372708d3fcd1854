// SPDX-License-Identifier: GPL-2.0-or-later
// BiasedLock: a mutual-exclusion lock that costs its owner thread no locked instruction.
#pragma once
#include <atomic>
#include <mutex>
#include <thread>

namespace kx::rt {

// Made for the framebuffer, which the program's thread locks once per pixel it draws while
// the window's update thread locks it a few times per frame. The owner's lock is a store, a
// compiler fence and a load, its unlock a store; every other thread takes a mutex and then
// has the kernel put a memory barrier into each running thread of the process (membarrier),
// which orders the owner's store before its load wherever the owner happens to be. That
// pair of flags is Dekker's: whoever finds the other's flag set gives way, the owner by
// queueing on the mutex. A thread that blocks in a pause marks itself (MarkPaused, then
// MarkAwake with a full fence before it runs on): while its owner is so marked, the other
// side's own fence is enough and the barrier is skipped; a sleeping owner has no store in
// flight, and the fence it passes on waking makes its next lock see the other's flag.
// Where membarrier is missing (old kernels, some emulators), or under
// ThreadSanitizer, which cannot see the ordering it gives, every thread takes the mutex.
// Not recursive; usable with std::lock_guard.
class BiasedLock {
 public:
  // The calling thread becomes the owner. The calling thread must not hold the lock, nor
  // may the former owner be using it meanwhile.
  void SetOwner();
  // No thread is the owner any more: every thread takes the mutex.
  void ClearOwner();

  void lock() {
    if (IsOwner()) [[likely]] {
      owner_in_.store(1, std::memory_order_relaxed);
      std::atomic_signal_fence(std::memory_order_seq_cst);  // the other side's barrier does the rest
      if (other_in_.load(std::memory_order_acquire) == 0) [[likely]]
        return;
      OwnerQueue();
      return;
    }
    OtherLock();
  }

  void unlock() {
    if (IsOwner()) [[likely]] {
      if (owner_on_mutex_) [[unlikely]] {
        owner_on_mutex_ = false;
        mutex_.unlock();
        return;
      }
      owner_in_.store(0, std::memory_order_release);
      return;
    }
    other_in_.store(0, std::memory_order_release);
    mutex_.unlock();
  }

  bool try_lock();

  // The calling thread is about to block in a pause, and touches no BiasedLock until
  // MarkAwake, which it calls as soon as the pause ends. One thread is marked at a time; a
  // mark that another thread's MarkAwake cleared only costs the barrier.
  static void MarkPaused() { paused_.store(ThisThread(), std::memory_order_release); }
  static void MarkAwake() {
    paused_.store(nullptr, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_seq_cst);
  }

 private:
  // A thread is told by the address of its own copy of a thread-local byte: taken without a
  // call, where asking the thread library for the thread's id is one on every lock and unlock.
  static const void* ThisThread() { return &this_thread_tag_; }
  bool IsOwner() const { return owner_.load(std::memory_order_relaxed) == ThisThread(); }
  void OwnerQueue();
  void OtherLock();
  void WaitOwnerOut();
  void FenceAgainstOwner();

  static inline thread_local char this_thread_tag_ = 0;
  static inline std::atomic<const void*> paused_{nullptr};  // the thread in a pause, if marked
  std::atomic<const void*> owner_{nullptr};
  std::atomic<int> owner_in_{0};  // the owner holds the lock by the fast way
  std::atomic<int> other_in_{0};  // a thread that took the mutex wants the lock, or has it
  bool owner_on_mutex_ = false;   // the owner holds the lock by the mutex (owner's own)
  std::mutex mutex_;
};

}  // namespace kx::rt
