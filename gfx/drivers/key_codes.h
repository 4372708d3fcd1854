// SPDX-License-Identifier: GPL-2.0-or-later
// Keys as the window systems name them, in the key translation's terms: a keysym (the same
// numbers in X11 and xkbcommon) as a virtual key, a Linux input code as a PC scan code.
#pragma once
#include <cstdint>

namespace kx::gfx {

// The virtual key of a keysym, 0 when it has none.
int VirtualKeyOfKeysym(uint32_t sym);
// A Linux input code (X keycode minus 8) as a PC scan code: 1..88 are their own scan code;
// the keys of the extended block carry theirs with *extended set; 0 when none.
void ScanOfInputCode(unsigned int code, int* scan, bool* extended);

// The scan code a key event carries: the first row of the scan-code table that names the
// virtual key, 0 when none does.
int EventScanCode(int virtual_key);

}  // namespace kx::gfx
