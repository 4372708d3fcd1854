// SPDX-License-Identifier: GPL-2.0-or-later
// Key reading and sleeping as the program sees them: routed to the graphics routines while a
// mode is active and to the terminal otherwise.
#pragma once
#include <cstdint>

#include "runtime/rt_string.h"

namespace kx::rt {

inline constexpr int32_t QUIT_KEY = 0x6BFF;

RtString* Inkey();
int32_t Getkey();
int32_t KeyHit();
void SleepMs(int32_t ms);

}  // namespace kx::rt
