// SPDX-License-Identifier: GPL-2.0-or-later
// Per-depth pixel routines: put, get, fill, the alpha variants and the pixel-row copy.
#pragma once
#include <cstdint>

#include "gfx/screen.h"

namespace kx::gfx {

struct PixelRoutines {
  PutPixelFn put;
  GetPixelFn get;
  PixelSetFn fill;
  PutPixelFn alpha_put;
  PixelSetFn alpha_fill;
  PixelCopyFn copy;  // n pixels
};

// Tables indexed by bytes per pixel - 1 (the 3-byte entry is empty).
extern const PixelRoutines PixelRoutinesPlain[4];
// The packed set of the processor's best vector target (gfx/pixels_simd.cpp): the plain
// table with the fills and the pixel-row copy replaced, same bytes. Follows the target
// Highway has chosen, so tests can walk every target.
const PixelRoutines* PixelRoutinesSimd();

// The table for bpp: the packed one when SimdChosen() (asked every time).
const PixelRoutines& PixelRoutinesFor(int bpp);

// Installs put/get/fill into the context for bpp: the alpha variants when the mode asked
// for alpha primitives, bpp is 4 and the colour is not fully opaque.
void ChoosePixelRoutines(DrawContext* ctx, int bpp, uint32_t color);

uint32_t BlendPixel(uint32_t a, uint32_t b);

}  // namespace kx::gfx
