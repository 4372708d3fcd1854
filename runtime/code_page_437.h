// SPDX-License-Identifier: GPL-2.0-or-later
// Code page 437, the console's character set, and Unicode in both directions: for the
// terminal, the window's typed keys and the font store's generator.
#pragma once
#include <cstdint>

namespace kx::rt {

// The Unicode character a code page 437 byte shows: 1-31 and 127 are the symbol glyphs,
// 0 gives 0 (a blank).
uint16_t UnicodeOfCp437(uint8_t byte);
// The code page 437 byte for a Unicode code point, 0 when it has none (or is below 0x80).
uint8_t Cp437FromUnicode(uint32_t code_point);

}  // namespace kx::rt
