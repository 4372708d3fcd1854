// SPDX-License-Identifier: GPL-2.0-or-later
// The process-wide graphics state records.
#include "gfx/screen.h"

namespace kx::gfx {

ScreenContext* screen_context = nullptr;
uint8_t* blitter_scratch = nullptr;

}  // namespace kx::gfx
