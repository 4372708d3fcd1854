// SPDX-License-Identifier: GPL-2.0-or-later
// Line input on the text console of a graphics mode: the simple block-cursor reader and
// LINE INPUT with the runtime's line editor.
#pragma once
#include <cstdint>

#include "runtime/rt_string.h"

namespace kx::gfx {

// Reads keys until Enter into buffer (at most size - 1 bytes, zero-terminated), echoing them
// with a block (219) at the input position. Returns the number of bytes stored.
int32_t GfxReadString(char* buffer, int32_t size);

// LINE INPUT: prompt (released; may be null), then the line is edited and assigned to target
// (a descriptor when target_size is -1, else a byte buffer). Flags: 0x1 add "? " after the
// prompt, 0x2 no new line at the end. 0, or 4 when no line could be read.
int32_t GfxLineInput(rt::RtString* prompt, void* target, int32_t target_size, int32_t flags);
// The same into a UTF-16 buffer of target_size units (zero-terminated).
int32_t GfxLineInputWide(rt::RtString* prompt, char16_t* target, int32_t target_size, int32_t flags);

}  // namespace kx::gfx
