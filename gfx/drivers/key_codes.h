// SPDX-License-Identifier: GPL-2.0-or-later
// Keys as the window systems name them, in the key translation's terms: a keysym (the same
// numbers in X11 and xkbcommon) as a virtual key. Their Linux input codes become scan codes in
// the key translation itself (runtime/key_translate.h), whose two routines are named here too.
#pragma once
#include <cstdint>

#include "runtime/key_translate.h"

namespace kx::gfx {

// The virtual key of a keysym, 0 when it has none.
int VirtualKeyOfKeysym(uint32_t sym);

using rt::EventScanCode;
using rt::ScanOfInputCode;

}  // namespace kx::gfx
