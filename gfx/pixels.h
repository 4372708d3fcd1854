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
// The packed-SIMD set of this processor: fills and the block copy replaced, same bytes.
// It is the AVX2 tier when the processor has AVX2, else the SSE2 tier (plain elsewhere).
extern const PixelRoutines PixelRoutinesSimd[4];
#if defined(__x86_64__) || defined(__i386__)
extern const PixelRoutines PixelRoutinesSse2[4];
extern const PixelRoutines PixelRoutinesAvx2[4];

// What each tier file supplies; the tables above complete it with the plain routines.
struct PixelBlockRoutines {
  PixelSetFn fill;
  PixelCopyFn copy;
};
extern const PixelBlockRoutines PixelBlocksSse2[4];
extern const PixelBlockRoutines PixelBlocksAvx2[4];
#endif
// True when the processor runs AVX2 (asked once).
bool ProcessorHasAvx2();

// The table for bpp: the packed-SIMD one when the processor has it (asked every time).
const PixelRoutines& PixelRoutinesFor(int bpp);

// Installs put/get/fill into the context for bpp: the alpha variants when the mode asked
// for alpha primitives, bpp is 4 and the colour is not fully opaque.
void ChoosePixelRoutines(DrawContext* ctx, int bpp, uint32_t color);

uint32_t BlendPixel(uint32_t a, uint32_t b);

}  // namespace kx::gfx
