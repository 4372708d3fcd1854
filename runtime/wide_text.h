// SPDX-License-Identifier: GPL-2.0-or-later
// UTF-16 text for the byte printers of the console and the graphics text: each unit below 256
// is that byte, any other unit (a surrogate pair included) one "?".
#pragma once
#include <cstdint>

namespace kx::rt {

using BytePrinter = int32_t (*)(const void* bytes, int32_t count, int32_t mask);

// Prints count units of text through print, in pieces that behave as one continuous print;
// count 0 prints nothing once. The last print's result; 0 for a negative count or no text.
int32_t PrintNarrowed(const char16_t* text, int32_t count, int32_t mask, BytePrinter print);

}  // namespace kx::rt
