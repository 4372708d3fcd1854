// SPDX-License-Identifier: GPL-2.0-or-later
// The key buffer between the window's event side and the program: a ring of 16 key codes
// (at most 15 waiting, the oldest dropped when full) and a key-arrived flag.
#pragma once
#include <cstdint>

#include "runtime/rt_string.h"

namespace kx::gfx {

struct KeyBuffer {
  int32_t codes[16];
  int32_t tail;  // where the next code is written
  int32_t head;  // the oldest unread code
  int32_t key_arrived;
};

extern KeyBuffer key_buffer;

// Event side only, called while the screen lock is held.
void KeyBufferPut(int32_t code);
// The oldest code, 0 when empty; clears key_arrived on every read.
int32_t KeyBufferGet();
// key_arrived before clearing it.
int32_t TestKeyArrived();
// 1 when a code waits, without taking it.
int32_t GfxKeyHit();
// -1 when the key with this scan code is down, else 0.
int32_t GfxMultikey(int32_t scancode);

// The next key as a temporary string: "" none, one character, or CHR(255) + a code byte.
rt::RtString* GfxInkey();
// Waits for a key (20 ms between reads) and returns its code; 0 with no active mode.
int32_t GfxGetkey();
// SleepMs while a mode is active: -1 waits for a key, 100 ms and more end early when a key
// arrives (tested every 50 ms), shorter pauses never test, 0 and below -1 return at once.
void GfxSleep(int32_t ms);

// Makes the system's close notifications (SIGHUP, SIGTERM) reach the key buffer as QUIT_KEY
// while a mode is active, as the window's close button does. Installed by the mode set.
void InstallCloseRequests();

}  // namespace kx::gfx
