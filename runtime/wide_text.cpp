// SPDX-License-Identifier: GPL-2.0-or-later
// The one narrowing of UTF-16 text for printing.
#include "runtime/wide_text.h"

namespace kx::rt {

// Only the last print call's result comes back; results of earlier 1024-byte pieces are
// overwritten.
int32_t PrintNarrowed(const char16_t* text, int32_t count, int32_t mask, BytePrinter print) {
  if (count < 0 || (count > 0 && !text)) return 0;
  if (count == 0) return print("", 0, mask);
  uint8_t piece[1024];
  int32_t used = 0, result = 0;
  for (int32_t i = 0; i < count; ++i) {
    const char16_t unit = text[i];
    if (unit < 256) {
      piece[used++] = static_cast<uint8_t>(unit);
    } else {
      piece[used++] = '?';
      // A high surrogate followed by a low one is one character, so skipping the low half makes
      // the pair a single '?'.
      if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < count && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) ++i;
    }
    if (used == static_cast<int32_t>(sizeof piece)) {
      result = print(piece, used, mask);
      used = 0;
    }
  }
  // For exactly 1024 units the loop already printed everything, so used is 0 and nothing prints
  // here.
  if (used > 0) result = print(piece, used, mask);
  return result;
}

}  // namespace kx::rt
