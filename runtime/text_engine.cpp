// SPDX-License-Identifier: GPL-2.0-or-later
// The text engine: printable bytes are gathered into chunks of at most 1024 bytes and
// written row piece by row piece; control bytes only move the cursor.
#include "runtime/text_engine.h"

#include <algorithm>

#include "platform/beep.h"

namespace kx::rt {

namespace {

// Brings a cursor that lies left or right of the window back onto a column, so that every
// write has room: left of the window counts as its left column, right of it as the start
// of the next row.
void KeepInColumns(TextWindow* w) {
  if (w->x < w->left) w->x = w->left;
  if (w->x > w->right) {
    w->x = w->left;
    ++w->y;
  }
}

void ScrollBelowBottom(TextWindow* w) {
  if (w->bottom != -1 && w->y > w->bottom)
    w->scroll(w, w->left, w->top, w->right, w->bottom, w->y - w->bottom);
}

}  // namespace

int32_t WriteWrapped(TextWindow* w, const uint8_t* bytes, int32_t n) {
  if (w->right < w->left) return 0;  // a window without columns shows nothing
  while (n > 0) {
    KeepInColumns(w);
    ScrollBelowBottom(w);
    const int32_t piece = std::min(w->right - w->x + 1, n);
    if (const int32_t result = w->write(w, bytes, piece); result != 0) return result;
    bytes += piece;
    n -= piece;
    w->x += piece;
    if (w->x == w->right + 1) {
      w->x = w->left;
      ++w->y;
    }
  }
  return 0;
}

int32_t TextEngine(TextWindow* w, const uint8_t* bytes, int32_t count, uint32_t flags) {
  uint8_t chunk[TEXT_CHUNK_SIZE];
  int32_t used = 0;
  bool moved = false;
  if (w->right < w->left) return 0;
  const int32_t width = w->right - w->left + 1;
  // The shadow cursor: where the next byte lands once the chunk so far is written.
  int32_t x = w->x, y = w->y;

  const auto flush = [&]() -> int32_t {
    if (used == 0) return 0;
    const int32_t result = WriteWrapped(w, chunk, used);
    used = 0;
    x = w->x;
    y = w->y;
    return result;
  };
  const auto add = [&](uint8_t byte) -> int32_t {
    if (used == TEXT_CHUNK_SIZE) {
      if (const int32_t result = flush(); result != 0) return result;
    }
    chunk[used++] = byte;
    if (++x > w->right) {
      y += (x - w->left) / width;
      x = (x - w->left) % width + w->left;
    }
    return 0;
  };

  for (int32_t i = 0; i < count; ++i) {
    const uint8_t byte = bytes[i];
    int32_t result = 0;
    switch (byte) {
      case 7:
        result = flush();
        platform::Beep();
        break;
      case 8: case 10: case 13:
        result = flush();
        if (result != 0) break;
        if (byte == 8) {
          if (w->x > w->left) --w->x;
        } else if (byte == 13) {
          w->x = w->left;
        } else {
          ++w->y;
          if (flags & TEXT_LF_IMPLIES_CR) w->x = w->left;
        }
        x = w->x;
        y = w->y;
        moved = true;
        break;
      case 9: {
        const int32_t spaces = ((x - w->left + 8) & ~7) + w->left - x;
        for (int32_t k = 0; k < spaces && result == 0; ++k) result = add(' ');
        break;
      }
      default:
        result = add(byte);
        break;
    }
    if (result != 0) return result;
  }
  if (used > 0) return flush();
  if (moved && !(flags & TEXT_KEEP_FINAL_POSITION)) ScrollBelowBottom(w);
  return 0;
}

}  // namespace kx::rt
