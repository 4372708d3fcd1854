// SPDX-License-Identifier: GPL-2.0-or-later
// Print routing from file numbers to devices, print zones, and the console operations that
// go through the console hooks (colour, locate).
#pragma once
#include <cstdint>

#include "runtime/rt_string.h"

namespace kx::rt {

// Print mask bits.
inline constexpr int32_t PRINT_NEWLINE = 0x1;
inline constexpr int32_t PRINT_ZONE = 0x2;
inline constexpr int32_t PRINT_NEWLINE_ALT = 0x4;
inline constexpr int32_t PRINT_EVEN_EMPTY = 0x8;

void PrintString(int32_t file_number, RtString* descriptor, int32_t mask);
void PrintZString(int32_t file_number, const char* bytes, int32_t mask);
void PrintWideString(int32_t file_number, const char16_t* text, int32_t mask);
void PrintMask(int32_t file_number, int32_t mask);
int32_t PrintBuffer(const void* bytes, int32_t length, int32_t mask);

int32_t SetColor(uint32_t fg, uint32_t bg, int32_t flags);
int32_t Locate(int32_t row, int32_t column, int32_t cursor, int32_t start, int32_t stop);

}  // namespace kx::rt
