// SPDX-License-Identifier: GPL-2.0-or-later
// Benchmarks draw on the 302 x 460 32-bit mode through a driver whose lock and unlock take
// the window drivers' lock, owned by the thread that sets the mode as in the program.
#pragma once
#include <cstdlib>

#include "gfx/screen.h"
#include "runtime/biased_lock.h"

namespace kx::bench {

inline rt::BiasedLock window_lock;
inline int MutexInit(const char*, int, int, int, int, uint32_t) { return 0; }
inline void MutexLock() { window_lock.lock(); }
inline void MutexUnlock() { window_lock.unlock(); }
inline const gfx::DisplayDriver kMutexDriver = {"Mutex", MutexInit, nullptr, MutexLock, MutexUnlock,
                                                nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                nullptr, nullptr, nullptr};
inline const gfx::DisplayDriver* const kMutexDriverList[] = {&kMutexDriver, nullptr};

inline void SetMutexMode() {
  unsetenv("ZODEV");
  window_lock.SetOwner();
  gfx::active_driver_list = kMutexDriverList;
  gfx::ScreenRes(302, 460, 24, 0, 0, 0);
}

}  // namespace kx::bench
