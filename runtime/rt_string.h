// SPDX-License-Identifier: GPL-2.0-or-later
// The runtime's string descriptor. The operations on it (temporaries, assignment,
// comparison, code-page conversion) live in strings.h.
#pragma once
#include <cstdint>

namespace kx::rt {

// Bit 31 of `len` marks a temporary string that owns its buffer.
inline constexpr uint32_t TEMP_STRING_BIT = 0x80000000u;

struct RtString {
  char* data;    // followed by a zero byte when the descriptor owns the buffer; null when empty
  uint32_t len;  // bits 0..30 the length, bit 31 the temporary flag
  int32_t size;  // capacity in bytes, not counting the zero byte
};

inline int32_t StringLength(const RtString* s) {
  return s ? static_cast<int32_t>(s->len & 0x7FFFFFFFu) : 0;
}

}  // namespace kx::rt
