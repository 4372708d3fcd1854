// SPDX-License-Identifier: GPL-2.0-or-later
// Timer, the platform pause and ConsoleSleep.
#include "runtime/timer.h"

#include <cerrno>
#include <ctime>
#include <sched.h>

#include "runtime/biased_lock.h"
#include "runtime/console_input.h"

namespace kx::rt {

namespace {

// 0 not yet decided, 1 millisecond tick count, 2 the monotonic counter.
int32_t timer_source = 0;
double counter_period = 0.0;  // seconds per counter tick

constexpr int32_t KEY_TEST_INTERVAL_MS = 50;

}  // namespace

double Timer() {
  timespec ts;
  if (timer_source == 0) {
    if (clock_getres(CLOCK_MONOTONIC, &ts) != 0) {
      timer_source = 1;
    } else {
      counter_period = 1.0 / 1e9;  // the counter counts nanoseconds
      timer_source = 2;
    }
  }
  if (timer_source == 2 && clock_gettime(CLOCK_MONOTONIC, &ts) == 0) {
    const int64_t count = static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
    return static_cast<double>(count) * counter_period;
  }
  // The tick count: milliseconds as an unsigned 32-bit value (wraps after 49.7 days).
  clock_gettime(CLOCK_MONOTONIC, &ts);
  const uint32_t ticks = static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000);
  return ticks * 0.001;
}

void PlatformSleep(int32_t ms) {
  if (ms < 0) return;
  if (ms == 0) {
    sched_yield();
    return;
  }
  timespec left{ms / 1000, static_cast<long>(ms % 1000) * 1000000};
  // Meanwhile the other side of a lock this thread owns needs no process-wide barrier.
  BiasedLock::MarkPaused();
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
  BiasedLock::MarkAwake();
}

void ConsoleSleep(int32_t ms) {
  if (ms == -1) {
    while (!ConsoleKeyArrived()) PlatformSleep(KEY_TEST_INTERVAL_MS);
    return;
  }
  if (ms < -1) return;
  if (ms >= 100) {
    while (ms > KEY_TEST_INTERVAL_MS) {
      if (ConsoleKeyArrived()) return;
      PlatformSleep(KEY_TEST_INTERVAL_MS);
      ms -= KEY_TEST_INTERVAL_MS;
    }
  }
  PlatformSleep(ms);  // 0 yields
}

}  // namespace kx::rt
