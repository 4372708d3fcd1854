// SPDX-License-Identifier: GPL-2.0-or-later
// The line editor. Positions on screen follow from where the input starts and the grid
// width; when a reprint or a move runs past the bottom row of the view print area the screen
// scrolls and the start moves up with it, so the edit position stays on screen.
#include "runtime/line_edit.h"

#include <algorithm>
#include <cstring>

#include "platform/beep.h"
#include "runtime/console.h"
#include "runtime/keys.h"
#include "runtime/print.h"
#include "runtime/runtime.h"
#include "runtime/screen_statements.h"
#include "runtime/strings.h"
#include "runtime/timer.h"

namespace kx::rt {

namespace {

constexpr int32_t KEY_LEFT = 0x4BFF;
constexpr int32_t KEY_RIGHT = 0x4DFF;
constexpr int32_t KEY_HOME = 0x47FF;
constexpr int32_t KEY_END = 0x4FFF;
constexpr int32_t KEY_UP = 0x48FF;
constexpr int32_t KEY_DOWN = 0x50FF;
constexpr int32_t KEY_DELETE = 0x53FF;

int32_t LocateAt(int32_t row, int32_t column, int32_t cursor) {
  if (auto* hook = Runtime().hooks.locate) return hook(row, column, cursor);
  return ConsoleLocate(row, column, cursor);
}

void CursorPosition(int32_t* column, int32_t* row) {
  if (auto* hook = Runtime().hooks.get_xy) hook(column, row);
  else ConsoleGetXY(column, row);
}

struct Editor {
  RtString* line;
  int32_t columns;
  int32_t top, bottom;       // 1-based rows of the view print area
  int32_t start_x, start_y;  // 1-based screen place of the first character; start_y may
                             // lie above the top once the input has scrolled
  int32_t pos;

  int32_t Length() const { return StringLength(line); }
  char* Data() const { return line->data; }

  void ScrollOneLine() {
    LocateAt(bottom, 1, -1);
    PrintBuffer("\n", 1, 0);
    PrintBuffer("", 0, PRINT_EVEN_EMPTY);  // the console defers a bottom-row line feed
    --start_y;
  }

  // Puts the screen cursor on edit position p, scrolling when that lies below the bottom.
  void MoveTo(int32_t p) {
    const int64_t linear = int64_t{start_x} - 1 + p;
    int64_t row = start_y + linear / columns;
    const int32_t column = static_cast<int32_t>(linear % columns) + 1;
    while (row > bottom) {
      ScrollOneLine();
      --row;
    }
    LocateAt(static_cast<int32_t>(std::max<int64_t>(row, top)), column, -1);
  }

  // Prints bytes from edit position p on, then `blanks` spaces; accounts for any scrolling.
  void Reprint(int32_t p, int32_t blanks) {
    MoveTo(p);
    const int32_t n = Length() - p;
    if (n > 0) PrintBuffer(Data() + p, n, 0);
    static const char kSpaces[] = "        ";
    for (int32_t left = blanks; left > 0; left -= 8) PrintBuffer(kSpaces, std::min(left, 8), 0);
    const int32_t written = n + blanks;
    if (written > 0) {
      const int64_t last_row = start_y + (int64_t{start_x} - 1 + p + written - 1) / columns;
      if (last_row > bottom) start_y -= static_cast<int32_t>(last_row - bottom);
    }
  }

  bool Insert(const char* bytes, int32_t n) {
    const int32_t length = Length();
    if (n > 0x7FFFFFFF - length || !StringResize(line, length + n, true)) return false;
    std::memmove(Data() + pos + n, Data() + pos, static_cast<size_t>(length - pos));
    std::memcpy(Data() + pos, bytes, static_cast<size_t>(n));
    Reprint(pos, 0);
    pos += n;
    MoveTo(pos);
    return true;
  }

  void Delete(int32_t at, int32_t n, bool cursor_visible, bool block_cursor) {
    LocateAt(0, 0, 0);
    const int32_t length = Length();
    std::memmove(Data() + at, Data() + at + n, static_cast<size_t>(length - at - n));
    StringResize(line, length - n, true);  // shrinking keeps the buffer
    pos = at;
    Reprint(at, n);
    MoveTo(pos);
    if (cursor_visible && !block_cursor) LocateAt(0, 0, 1);
  }
};

// Waits for a key: (second byte << 8) | 0xFF for a two-character key, else the character.
int32_t ReadKey() {
  for (;;) {
    while (!KeyHit()) PlatformSleep(25);
    RtString* key = Inkey();
    const int32_t n = StringLength(key);
    int32_t code = -1;
    if (n == 1) code = static_cast<uint8_t>(key->data[0]);
    else if (n >= 2) code = (static_cast<uint8_t>(key->data[1]) << 8) | 0xFF;
    ReleaseTemp(key);
    if (code != -1) return code;
  }
}

}  // namespace

bool LineEdit(RtString* line, bool block_cursor) {
  if (!line) return false;
  Editor e{};
  e.line = line;
  int32_t rows = 0;
  GridSize(&e.columns, &rows);
  if (e.columns <= 0) e.columns = 80;
  e.top = ViewPrintTop() + 1;
  e.bottom = ViewPrintBottom() + 1;
  if (rows > 0) e.bottom = std::min(e.bottom, rows);
  e.top = std::min(e.top, e.bottom);
  // The input starts where the next character would go, after a deferred line feed too.
  PrintBuffer(nullptr, 0, PRINT_EVEN_EMPTY);
  const bool cursor_visible = (LocateAt(0, 0, -1) & 0x10000) != 0;
  LocateAt(0, 0, 0);
  CursorPosition(&e.start_x, &e.start_y);
  e.start_x = std::clamp(e.start_x, 1, e.columns);
  e.start_y = std::max(e.start_y, 1);
  if (e.Length() > 0) e.Reprint(0, 0);
  e.pos = e.Length();
  e.MoveTo(e.pos);
  if (cursor_visible && !block_cursor) LocateAt(0, 0, 1);

  bool ok = true;
  for (;;) {
    if (block_cursor) {
      PrintBuffer("\xFF", 1, 0);
      e.MoveTo(e.pos);
    }
    const int32_t key = ReadKey();
    if (block_cursor) {
      const char under = e.pos < e.Length() ? e.Data()[e.pos] : ' ';
      PrintBuffer(&under, 1, 0);
      e.MoveTo(e.pos);
    }
    if (key == 13 || key == 10) break;
    const int32_t length = e.Length();
    switch (key) {
      case KEY_LEFT: if (e.pos > 0) e.MoveTo(--e.pos); break;
      case KEY_RIGHT: if (e.pos < length) e.MoveTo(++e.pos); break;
      case KEY_HOME: e.MoveTo(e.pos = 0); break;
      case KEY_END: e.MoveTo(e.pos = length); break;
      case KEY_UP:
        if (e.pos >= e.columns) e.MoveTo(e.pos -= e.columns);
        break;
      case KEY_DOWN:
        if (e.pos + e.columns <= length) e.MoveTo(e.pos += e.columns);
        break;
      case 8:
        if (e.pos > 0) e.Delete(e.pos - 1, 1, cursor_visible, block_cursor);
        break;
      case KEY_DELETE:
        if (e.pos < length) e.Delete(e.pos, 1, cursor_visible, block_cursor);
        else platform::Beep();
        break;
      case 27:
        if (length > 0) e.Delete(0, length, cursor_visible, block_cursor);
        else e.MoveTo(e.pos = 0);
        break;
      case 9: {
        static const char kSpaces[] = "        ";
        ok = e.Insert(kSpaces, ((e.pos + 8) & ~7) - e.pos) && ok;
        break;
      }
      default:
        if (key >= 32 && key <= 255) {
          const char c = static_cast<char>(key);
          ok = e.Insert(&c, 1) && ok;
        }
        break;
    }
  }
  e.MoveTo(e.Length());
  LocateAt(0, 0, cursor_visible ? 1 : 0);
  return ok;
}

}  // namespace kx::rt
