// SPDX-License-Identifier: GPL-2.0-or-later
// The palette of modes of 8 bits and below.
#pragma once
#include <cstdint>

namespace kx::gfx {

void SetPaletteEntry(int32_t index, uint32_t colour);
void SetPalette(int32_t index, uint32_t colour, int32_t green, int32_t blue);
void SetPaletteUsing(const int32_t* values);
void ResendPalette();

}  // namespace kx::gfx
