// SPDX-License-Identifier: GPL-2.0-or-later
// Keeps the desktop's screen saver and locker away while a window is shown: an Inhibit of
// org.freedesktop.ScreenSaver on the session bus, held until Uninhibit (the bus drops it
// when the process dies). All bus traffic runs on a thread of its own: no bus, a bus that
// refuses, or one that never answers costs the caller nothing.
#pragma once

namespace kx::platform {

// How long the worker waits before it loads sd-bus and asks: the window's first frame is
// drawn and sent meanwhile without that work beside it. A screen saver starts after minutes.
inline constexpr int INHIBIT_SETTLE_MS = 250;
// How long Uninhibit waits for its call to be sent before it leaves the thread behind.
inline constexpr int UNINHIBIT_WAIT_MS = 300;

// Asks for the inhibition (application name, reason), after INHIBIT_SETTLE_MS; returns at
// once. Does nothing while one is held. An Uninhibit within the settling asks nothing of the bus.
void InhibitScreenSaver(const char* application, const char* reason);
// Gives the inhibition back; waits at most UNINHIBIT_WAIT_MS.
void UninhibitScreenSaver();

}  // namespace kx::platform
