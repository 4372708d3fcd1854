// SPDX-License-Identifier: GPL-2.0-or-later
// Runtime strings: the temporary descriptor pool, allocation and growth, assignment,
// comparison and code-page conversion.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/rt_string.h"

namespace kx::rt {

inline constexpr int TEMP_POOL_SIZE = 256;
// A size argument of -1 marks a descriptor; any other size a plain byte buffer.
inline constexpr int32_t DESCRIPTOR_SIZE = -1;

// The shared empty string handed out when no descriptor or memory can be had.
RtString* NullString();

RtString* TempString(const char* bytes, int32_t length);
RtString* TempStringZ(const char* bytes);
RtString* TempStringSized(const char* bytes, int32_t size);
RtString* NewTempString(RtString* descriptor, int32_t length);
// A temporary string of n bytes (each argument one byte value).
RtString* MakeCharString(int32_t n, ...);
int32_t ReleaseTemp(RtString* descriptor);

RtString* StringAlloc(RtString* descriptor, int32_t length);
bool StringResize(RtString* descriptor, int32_t length, bool keep);
void StringAssign(void* destination, int32_t destination_size, const void* source,
                  int32_t source_size, bool fill_rest, bool is_new);
int32_t StringCompare(const void* a, int32_t a_size, const void* b, int32_t b_size);
// from_page/to_page: 0 the locale's character set, 437 the PC code page, 65001 UTF-8.
RtString* ConvertCodePage(RtString* descriptor, int32_t from_page, int32_t to_page);

// Descriptors currently on the pool's free list.
int32_t TempPoolFreeCount();
// Every string buffer allocation asks the gate first (null: always allowed); a gate that
// answers false makes that allocation fail, so the failure paths can be exercised.
void SetStringAllocationGate(bool (*gate)(size_t bytes));

}  // namespace kx::rt
