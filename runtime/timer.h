// SPDX-License-Identifier: GPL-2.0-or-later
// The clock in seconds, the platform pause and the terminal's key-aware sleep.
#pragma once
#include <cstdint>

namespace kx::rt {

// Seconds since an arbitrary fixed origin (the system's start), from CLOCK_MONOTONIC.
double Timer();
// Waits ms milliseconds; 0 gives up the rest of the time slice. Negative: returns at once.
void PlatformSleep(int32_t ms);
// SleepMs without a graphics mode: -1 waits for a key, 100 ms and more end early on a key
// (tested every 50 ms), shorter pauses never test, 0 yields, below -1 returns at once.
void ConsoleSleep(int32_t ms);

}  // namespace kx::rt
