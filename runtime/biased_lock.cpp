// SPDX-License-Identifier: GPL-2.0-or-later
// BiasedLock's slow side: the mutex, the process-wide barrier and the wait for the owner.
#include "runtime/biased_lock.h"

#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>

namespace kx::rt {

namespace {

#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadChecker = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kThreadChecker = true;
#else
constexpr bool kThreadChecker = false;
#endif
#else
constexpr bool kThreadChecker = false;
#endif

// Whether the expedited private barrier can be used; it has to be registered once.
bool BarrierAvailable() {
  static const bool available = [] {
    if (kThreadChecker) return false;
    const long commands = syscall(SYS_membarrier, MEMBARRIER_CMD_QUERY, 0, 0);
    if (commands < 0 || !(commands & MEMBARRIER_CMD_PRIVATE_EXPEDITED)) return false;
    return syscall(SYS_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0;
  }();
  return available;
}

// Registered while the program is loaded, before it starts any thread: later, with threads
// running, the kernel first waits for a grace period of its own (some 10 ms).
const bool barrier_registered_at_load = BarrierAvailable();

// Every running thread of the process passes a full memory barrier before this returns.
void ProcessBarrier() { syscall(SYS_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0); }

}  // namespace

// Ownership changes under the mutex, so that a thread holding the lock by the mutex alone
// (there being no owner when it came) is out first; a later one sees the new owner.
void BiasedLock::SetOwner() {
  if (!BarrierAvailable()) return;
  std::lock_guard<std::mutex> guard(mutex_);
  owner_on_mutex_ = false;
  owner_.store(ThisThread(), std::memory_order_relaxed);
}

void BiasedLock::ClearOwner() {
  std::lock_guard<std::mutex> guard(mutex_);
  owner_.store(nullptr, std::memory_order_relaxed);
}

// The owner found another thread in or on its way: it steps out and queues on the mutex,
// which that thread releases when it is done.
void BiasedLock::OwnerQueue() {
  owner_in_.store(0, std::memory_order_release);
  mutex_.lock();
  owner_on_mutex_ = true;
}

// Our flag is set: after this, the owner's next lock sees it. An owner blocked in a pause
// needs no barrier: our fence orders our flag before our look at the mark, and the fence of
// its MarkAwake its look at our flag after the mark's end, so whichever fence comes first,
// one of the two sees the other.
void BiasedLock::FenceAgainstOwner() {
  std::atomic_thread_fence(std::memory_order_seq_cst);
  if (paused_.load(std::memory_order_acquire) == owner_.load(std::memory_order_relaxed)) return;
  ProcessBarrier();
}

void BiasedLock::OtherLock() {
  mutex_.lock();
  if (owner_.load(std::memory_order_relaxed) == nullptr) return;
  other_in_.store(1, std::memory_order_relaxed);
  FenceAgainstOwner();
  WaitOwnerOut();
}

// The owner is out once its flag reads 0 after the barrier: its next lock sees ours. It
// holds the lock for a pixel or for a whole paint, so the wait spins briefly, then sleeps.
void BiasedLock::WaitOwnerOut() {
  for (int spin = 0; owner_in_.load(std::memory_order_acquire) != 0; ++spin) {
    if (spin < 64) {
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#elif defined(__aarch64__)
      asm volatile("yield");
#endif
    } else if (spin < 80) {
      std::this_thread::yield();
    } else {
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  }
}

bool BiasedLock::try_lock() {
  if (IsOwner()) {
    owner_in_.store(1, std::memory_order_relaxed);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (other_in_.load(std::memory_order_acquire) == 0) return true;
    owner_in_.store(0, std::memory_order_release);
    if (!mutex_.try_lock()) return false;
    owner_on_mutex_ = true;
    return true;
  }
  if (!mutex_.try_lock()) return false;
  if (owner_.load(std::memory_order_relaxed) == nullptr) return true;
  other_in_.store(1, std::memory_order_relaxed);
  FenceAgainstOwner();
  if (owner_in_.load(std::memory_order_acquire) == 0) return true;
  other_in_.store(0, std::memory_order_release);
  mutex_.unlock();
  return false;
}

}  // namespace kx::rt
