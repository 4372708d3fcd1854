// SPDX-License-Identifier: GPL-2.0-or-later
// Key reading while no graphics mode is active: the console key ring, the poll that fills it
// from the terminal, Alt + keypad typing, the close notification and the read operations.
#pragma once
#include <cstdint>

#include "runtime/rt_string.h"

namespace kx::rt {

// A console input record for a key event.
inline constexpr uint16_t KEY_EVENT_TYPE = 1;
struct KeyRecord {
  uint16_t event_type;  // KEY_EVENT_TYPE; other events are read and dropped
  int32_t key_down;     // 1 pressed, 0 released
  uint16_t repeat_count;
  uint16_t virtual_key;
  uint16_t scan_code;
  char character;       // the console's 8-bit character (code page 437)
  uint32_t control_key_state;
};

inline constexpr int32_t CONSOLE_KEY_RING_SIZE = 512;  // holds at most 511 keys

// Control types of the close notification. SIGHUP arrives as a close, SIGTERM as a
// shut-down; Ctrl+C and Ctrl+Break are never handled here.
inline constexpr int32_t CTRL_C_EVENT = 0;
inline constexpr int32_t CTRL_BREAK_EVENT = 1;
inline constexpr int32_t CTRL_CLOSE_EVENT = 2;
inline constexpr int32_t CTRL_LOGOFF_EVENT = 5;
inline constexpr int32_t CTRL_SHUTDOWN_EVENT = 6;

// Reads and handles every pending input event; returns 0. The first call installs the close
// notification and, when standard input is a terminal, puts it into key mode.
int32_t PollConsoleInput();
// Handles one input record as the poll does (Alt + keypad typing, translation, posting).
void HandleConsoleInput(const KeyRecord& record);
// Appends to the ring, dropping the oldest key when it is full; sets the arrival flag.
void PostConsoleKey(int32_t code, const KeyRecord& record);
// Polls, then returns and clears the arrival flag.
int32_t ConsoleKeyArrived();
// Polls; the oldest key code or -1; take = 1 removes it (and clears the arrival flag).
int32_t ConsoleGetKey(int32_t take);
// The next key as a temporary string: "" none, one character, or CHR(255) + code byte.
RtString* ConsoleInkey();
// Waits for a key and returns its code.
int32_t ConsoleGetkey();
// 1 when a key is waiting, without taking it.
int32_t ConsoleKeyHit();
// Posts QUIT_KEY for close, log-off and shut-down and returns 1; 0 for every other type.
int32_t ConsoleCtrlHandler(int32_t control_type);

}  // namespace kx::rt
