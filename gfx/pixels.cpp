// SPDX-License-Identifier: GPL-2.0-or-later
// Plain pixel routines for 1, 2 and 4 bytes per pixel and the 32-bit alpha blend.
#include "gfx/pixels.h"

#include <cstring>

#include "gfx/simd.h"

namespace kx::gfx {

namespace {

// No bounds check: the caller keeps x and y inside the page. Only the low bytes of color are
// stored.
template <typename T>
void PutPixel(DrawContext* ctx, int x, int y, uint32_t color) {
  reinterpret_cast<T*>(ctx->line[y])[x] = static_cast<T>(color);
}

template <typename T>
uint32_t GetPixel(DrawContext* ctx, int x, int y) {
  return reinterpret_cast<const T*>(ctx->line[y])[x];
}

template <typename T>
void Fill(void* row, uint32_t color, int n) {
  T* p = static_cast<T*>(row);
  const T value = static_cast<T>(color);
  for (int i = 0; i < n; ++i) p[i] = value;
}

void Fill8(void* row, uint32_t color, int n) {
  if (n > 0) std::memset(row, static_cast<int>(color & 0xFF), static_cast<size_t>(n));
}

// memmove lets source and destination overlap.
template <int Bpp>
void CopyPixels(void* dst, const void* src, int n) {
  if (n > 0) std::memmove(dst, src, static_cast<size_t>(n) * Bpp);
}

void AlphaPut32(DrawContext* ctx, int x, int y, uint32_t color) {
  uint32_t* p = reinterpret_cast<uint32_t*>(ctx->line[y]) + x;
  *p = BlendPixel(color, *p);
}

void AlphaFill32(void* row, uint32_t color, int n) {
  uint32_t* p = static_cast<uint32_t*>(row);
  for (int i = 0; i < n; ++i) p[i] = BlendPixel(color, p[i]);
}

}  // namespace

uint32_t BlendPixel(uint32_t a, uint32_t b) {
  // The weight is alpha / 256, and red and blue blend together in one word. For example, alpha
  // 128, green 0xFF00 over 0 gives (0xFF00 * 128) >> 8 = 0x7F80, masked to 0x7F00. The result
  // keeps a's alpha byte.
  const uint32_t alpha = a >> 24;
  const uint32_t rb =
      ((b & 0x00FF00FFu) + ((((a & 0x00FF00FFu) - (b & 0x00FF00FFu)) * alpha) >> 8)) & 0x00FF00FFu;
  const uint32_t g = ((b & 0xFF00u) + ((((a & 0xFF00u) - (b & 0xFF00u)) * alpha) >> 8)) & 0xFF00u;
  return rb | g | (a & 0xFF000000u);
}

// Indexed by bytes per pixel - 1. The 1- and 2-byte rows reuse the plain put and fill in their
// alpha slots.
const PixelRoutines PixelRoutinesPlain[4] = {
    {PutPixel<uint8_t>, GetPixel<uint8_t>, Fill8, PutPixel<uint8_t>, Fill8, CopyPixels<1>},
    {PutPixel<uint16_t>, GetPixel<uint16_t>, Fill<uint16_t>, PutPixel<uint16_t>, Fill<uint16_t>,
     CopyPixels<2>},
    {},
    {PutPixel<uint32_t>, GetPixel<uint32_t>, Fill<uint32_t>, AlphaPut32, AlphaFill32,
     CopyPixels<4>},
};

const PixelRoutines& PixelRoutinesFor(int bpp) {
  // Any depth other than 1 or 2 takes the 4-byte row, so the empty 3-byte row is never returned.
  if (bpp != 1 && bpp != 2) bpp = 4;
  return (SimdChosen() ? PixelRoutinesSimd() : PixelRoutinesPlain)[bpp - 1];
}

void ChoosePixelRoutines(DrawContext* ctx, int bpp, uint32_t color) {
  const PixelRoutines& r = PixelRoutinesFor(bpp);
  // The alpha variants are chosen only for 4 bytes per pixel, a colour whose alpha byte is not
  // 0xFF, and a mode that asked for alpha primitives.
  const bool alpha = screen_context && (screen_context->flags & SCREEN_ALPHA_PRIMITIVES) &&
                     bpp == 4 && (color >> 24) != 0xFF;
  ctx->put_pixel = alpha ? r.alpha_put : r.put;
  ctx->get_pixel = r.get;
  ctx->pixel_set = alpha ? r.alpha_fill : r.fill;
}

}  // namespace kx::gfx
