// SPDX-License-Identifier: GPL-2.0-or-later
// The bound on a close request: once SIGHUP or SIGTERM has arrived, the process ends within
// half a second even when its thread is stuck (a display that never answers, a lock held by a
// thread blocked on a frozen server). The program's own quit path runs first; the watch only
// ends what that path could not.
#pragma once
#include <cstdint>

namespace kx::rt {

// How long a close request may take before the watch ends the process itself.
inline constexpr int CLOSE_BOUND_MS = 400;

// Starts the watch thread once; later calls do nothing.
void StartCloseWatch();
// From the signal handler: a close request has arrived. Async-signal-safe.
void CloseWatchNotify();
// The process has begun its exit with this code (called by RuntimeEnd).
void CloseWatchExitBegun(int32_t code);

}  // namespace kx::rt
