// SPDX-License-Identifier: GPL-2.0-or-later
// Line input on the graphics text console. GfxReadString tracks the block's cell itself (1-based
// column and row) and scrolls the view print area when the input runs past its bottom row.
#include "gfx/line_input.h"

#include <algorithm>

#include "gfx/text_console.h"
#include "runtime/keys.h"
#include "runtime/line_edit.h"
#include "runtime/print.h"
#include "runtime/runtime.h"
#include "runtime/screen_statements.h"
#include "runtime/strings.h"

namespace kx::gfx {

namespace {

constexpr char kBlock = static_cast<char>(219);
constexpr int32_t LINE_INPUT_QUESTION = 0x1;
constexpr int32_t LINE_INPUT_NO_NEWLINE = 0x2;

struct Cell {
  int32_t x, y;
};

void DrawAt(Cell c, char ch) {
  GfxLocate(c.y, c.x, -1);
  GfxPrintBuffer(&ch, 1, 0);
  GfxLocate(c.y, c.x, -1);
}

// Reads a line after the prompt; null when no string could be had.
rt::RtString* ReadLine(rt::RtString* prompt, int32_t flags) {
  GfxPrintBuffer(nullptr, 0, rt::PRINT_EVEN_EMPTY);  // completes a pending line feed
  if (prompt) rt::PrintString(0, prompt, 0);
  if (flags & LINE_INPUT_QUESTION) rt::PrintZString(0, "? ", 0);
  rt::RtString* line = rt::NewTempString(nullptr, 0);
  if (!line) return nullptr;
  const bool ok = rt::LineEdit(line, true);
  if (!(flags & LINE_INPUT_NO_NEWLINE)) rt::PrintMask(0, rt::PRINT_NEWLINE);
  if (!ok) {
    rt::ReleaseTemp(line);
    return nullptr;
  }
  return line;
}

// Decodes the UTF-8 sequence at s (0xFFFD for a broken one); returns the bytes used (>= 1).
int32_t DecodeUtf8(const uint8_t* s, int32_t n, uint32_t* cp) {
  const uint8_t b = s[0];
  int32_t need = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
  if (need < 0 || need > n - 1) {
    *cp = 0xFFFD;
    return 1;
  }
  uint32_t v = need == 0 ? b : b & (0x3F >> need);
  for (int32_t i = 1; i <= need; ++i) {
    if ((s[i] & 0xC0) != 0x80) {
      *cp = 0xFFFD;
      return 1;
    }
    v = (v << 6) | (s[i] & 0x3F);
  }
  *cp = v > 0x10FFFF ? 0xFFFD : v;
  return need + 1;
}

}  // namespace

int32_t GfxReadString(char* buffer, int32_t size) {
  if (!buffer || size <= 0) return 0;
  int32_t columns = 0, rows = 0;
  GfxGetSize(&columns, &rows);
  if (columns <= 0 || rows <= 0) {
    buffer[0] = '\0';
    return 0;
  }
  const int32_t top = std::min(rt::ViewPrintTop() + 1, rows);
  const int32_t bottom = std::min(rt::ViewPrintBottom() + 1, rows);
  GfxPrintBuffer(nullptr, 0, rt::PRINT_EVEN_EMPTY);  // completes a pending line feed
  Cell at{std::clamp(GfxGetX(), 1, columns), std::clamp(GfxGetY(), 1, rows)};
  DrawAt(at, kBlock);
  int32_t n = 0;
  for (;;) {
    const int32_t key = rt::Getkey();
    if (key == 13) break;
    if (key == 8) {
      if (n == 0) continue;
      --n;
      DrawAt(at, ' ');
      if (at.x > 1) --at.x;
      else if (at.y > top) at = {columns, at.y - 1};
      DrawAt(at, kBlock);
      continue;
    }
    // Extended keys and the bell are ignored; control characters are stored unechoed.
    if (key >= 256 || key == 7 || key <= 0 || n >= size - 1) continue;
    buffer[n++] = static_cast<char>(key);
    if (key < 32) continue;
    DrawAt(at, static_cast<char>(key));
    if (++at.x > columns) {
      at.x = 1;
      if (++at.y > bottom) {
        // Scroll the view print area by one line: a line feed on its bottom row, then the
        // empty print that carries the deferred feed out.
        GfxLocate(bottom, 1, -1);
        GfxPrintBuffer("\n", 1, 0);
        GfxPrintBuffer(nullptr, 0, rt::PRINT_EVEN_EMPTY);
        at.y = bottom;
      }
    }
    DrawAt(at, kBlock);
  }
  DrawAt(at, ' ');
  buffer[n] = '\0';
  return n;
}

int32_t GfxLineInput(rt::RtString* prompt, void* target, int32_t target_size, int32_t flags) {
  rt::RtString* line = ReadLine(prompt, flags);
  if (!line) return rt::SetError(rt::ERR_OUT_OF_MEMORY);
  rt::StringAssign(target, target_size, line, rt::DESCRIPTOR_SIZE, false, false);
  return rt::SetError(rt::ERR_OK);
}

int32_t GfxLineInputWide(rt::RtString* prompt, char16_t* target, int32_t target_size, int32_t flags) {
  rt::RtString* line = ReadLine(prompt, flags);
  if (!line) return rt::SetError(rt::ERR_OUT_OF_MEMORY);
  // The console's bytes are code page 437.
  const int32_t typed = rt::StringLength(line);
  rt::RtString* utf8 = rt::ConvertCodePage(line, 437, 65001);
  const int32_t n = rt::StringLength(utf8);
  if (typed > 0 && n == 0) return rt::SetError(rt::ERR_OUT_OF_MEMORY);
  const auto* bytes = reinterpret_cast<const uint8_t*>(utf8 ? utf8->data : nullptr);
  if (target && target_size > 0) {
    int32_t out = 0;
    for (int32_t i = 0; bytes && i < n;) {
      uint32_t cp;
      i += DecodeUtf8(bytes + i, n - i, &cp);
      const int32_t units = cp >= 0x10000 ? 2 : 1;
      if (out + units > target_size - 1) break;
      if (units == 2) {
        target[out++] = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
        target[out++] = static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
      } else {
        target[out++] = static_cast<char16_t>(cp);
      }
    }
    target[out] = u'\0';
  }
  rt::ReleaseTemp(utf8);
  return rt::SetError(rt::ERR_OK);
}

}  // namespace kx::gfx
