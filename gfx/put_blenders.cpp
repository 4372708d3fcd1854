// SPDX-License-Identifier: GPL-2.0-or-later
// Plain PUT row walkers for 1, 2 and 4 bytes per pixel, the blenders PUT is handed, and the
// choice between the plain and the packed-SIMD tables.
#include "gfx/put_blenders.h"

#include <cstring>

#include "gfx/simd.h"

namespace kx::gfx {

namespace {

// Rows as memory blocks. memmove keeps an image put onto itself defined; the packed walkers
// hand such calls back to this routine so that every set gives the same bytes.
template <int Bpp>
void CopyRows(const uint8_t* src, uint8_t* dst, int32_t w, int32_t h, int32_t src_pitch,
              int32_t dst_pitch, int32_t, int32_t, int32_t) {
  const size_t bytes = static_cast<size_t>(w) * Bpp;
  for (; h > 0; --h, src += src_pitch, dst += dst_pitch) std::memmove(dst, src, bytes);
}

// One compare per pixel against the depth's transparent value; the written value is masked
// (at 4 bytes per pixel the top byte is cleared).
template <typename T, uint32_t KeyMask, uint32_t Key, uint32_t WriteMask>
void TransRows(const uint8_t* src, uint8_t* dst, int32_t w, int32_t h, int32_t src_pitch,
               int32_t dst_pitch, int32_t, int32_t, int32_t) {
  for (; h > 0; --h, src += src_pitch, dst += dst_pitch) {
    for (int32_t x = 0; x < w; ++x) {
      T s;
      std::memcpy(&s, src + x * sizeof(T), sizeof(T));
      if ((s & KeyMask) == Key) continue;
      const T v = static_cast<T>(s & WriteMask);
      std::memcpy(dst + x * sizeof(T), &v, sizeof(T));
    }
  }
}

}  // namespace

const PutRoutineTable PutCopyPlain = {{CopyRows<1>, CopyRows<2>, nullptr, CopyRows<4>}};
const PutRoutineTable PutTransPlain = {{
    TransRows<uint8_t, 0xFF, TRANS_COLOR_8, 0xFF>,
    TransRows<uint16_t, 0xFFFF, TRANS_COLOR_16, 0xFFFF>,
    nullptr,
    TransRows<uint32_t, 0xFFFFFF, TRANS_COLOR_32, 0xFFFFFF>,
}};

void PutCopy(const uint8_t* src, uint8_t* dst, int32_t w, int32_t h, int32_t src_pitch,
             int32_t dst_pitch, int32_t alpha, int32_t param1, int32_t param2) {
  DrawContext* ctx = current_draw_context;
  if (!ctx) return;
  if (!ctx->pset_routines) ctx->pset_routines = SimdChosen() ? &PutCopySimd() : &PutCopyPlain;
  const int32_t bpp = ctx->target_bpp;
  if (bpp < 1 || bpp > 4 || !ctx->pset_routines->routine[bpp - 1]) return;
  ctx->pset_routines->routine[bpp - 1](src, dst, w, h, src_pitch, dst_pitch, alpha, param1, param2);
}

void PutTrans(const uint8_t* src, uint8_t* dst, int32_t w, int32_t h, int32_t src_pitch,
              int32_t dst_pitch, int32_t alpha, int32_t param1, int32_t param2) {
  DrawContext* ctx = current_draw_context;
  if (!ctx) return;
  if (!ctx->trans_routines) ctx->trans_routines = SimdChosen() ? &PutTransSimd() : &PutTransPlain;
  const int32_t bpp = ctx->target_bpp;
  if (bpp < 1 || bpp > 4 || !ctx->trans_routines->routine[bpp - 1]) return;
  ctx->trans_routines->routine[bpp - 1](src, dst, w, h, src_pitch, dst_pitch, alpha, param1, param2);
}

void PutAlphaMaskPlain(const uint8_t* src, uint8_t* dst, int32_t w, int32_t h, int32_t src_pitch,
                       int32_t dst_pitch, int32_t, int32_t, int32_t) {
  for (; h > 0; --h, src += src_pitch, dst += dst_pitch) {
    for (int32_t x = 0; x < w; ++x) {
      uint32_t d;
      std::memcpy(&d, dst + x * 4, 4);
      d = (d & 0x00FFFFFFu) | (uint32_t{src[x]} << 24);
      std::memcpy(dst + x * 4, &d, 4);
    }
  }
}

void PutAlphaMask(const uint8_t* src, uint8_t* dst, int32_t w, int32_t h, int32_t src_pitch,
                  int32_t dst_pitch, int32_t alpha, int32_t param1, int32_t param2) {
  const PutBlender walker = SimdChosen() ? PutRoutinesSimd().alpha_mask : PutAlphaMaskPlain;
  walker(src, dst, w, h, src_pitch, dst_pitch, alpha, param1, param2);
}

}  // namespace kx::gfx
