// SPDX-License-Identifier: GPL-2.0-or-later
// The text engine shared by every text output: control bytes, tab stops, wrapping and
// scrolling inside a window, with the drawing left to the window's own routines.
#pragma once
#include <cstdint>

namespace kx::rt {

struct TextWindow;

// Scrolls rows top..bottom (columns left..right) up by n text lines and sets the window's
// y to bottom.
using TextScrollFn = void (*)(TextWindow* window, int32_t left, int32_t top, int32_t right,
                              int32_t bottom, int32_t n);
// Draws n bytes at the window's cursor, all on one row; 0 for success.
using TextWriteFn = int32_t (*)(TextWindow* window, const uint8_t* bytes, int32_t n);

struct TextWindow {
  void* state;  // the output's drawing state, opaque here
  TextScrollFn scroll;
  TextWriteFn write;
  int32_t left, top, right, bottom;  // 0-based, inclusive; bottom -1: no bottom limit
  int32_t x, y;
};

inline constexpr int32_t TEXT_CHUNK_SIZE = 1024;

// TextEngine flags.
inline constexpr uint32_t TEXT_LF_IMPLIES_CR = 0x1;
// Leaves a cursor that ended below the bottom row where it is instead of scrolling at the
// end, so that the caller can defer the last line feed.
inline constexpr uint32_t TEXT_KEEP_FINAL_POSITION = 0x2;

// Writes n bytes from the window's cursor, wrapping at right and scrolling when something is
// written below bottom. Returns 0, or the first failing result of the write routine.
int32_t WriteWrapped(TextWindow* window, const uint8_t* bytes, int32_t n);

// Runs count bytes through the control-byte rules: 7 beeps, 8 backspace, 9 tab, 10 line
// feed, 13 carriage return, everything else printed. Returns 0 or the write failure.
int32_t TextEngine(TextWindow* window, const uint8_t* bytes, int32_t count, uint32_t flags);

}  // namespace kx::rt
