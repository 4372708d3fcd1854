// SPDX-License-Identifier: GPL-2.0-or-later
// SSE2 tier of the PUT copy and transparent row walkers: 16 bytes per move, and 16, 8 or 4
// pixels per compare against the transparent value. A row's last partial vector is redone
// overlapping the previous one, which is harmless because each result depends only on the
// source pixel and the untouched target pixel.
#if defined(__x86_64__) || defined(__i386__)
#include "gfx/block_ops_sse2.h"
#include "gfx/put_blenders.h"

namespace kx::gfx {

namespace {

template <int Bpp>
inline __m128i TransBlend16(__m128i s, __m128i d) {
  __m128i m;
  if constexpr (Bpp == 4) {
    s = _mm_and_si128(s, _mm_set1_epi32(0x00FFFFFF));
    m = _mm_cmpeq_epi32(s, _mm_set1_epi32(static_cast<int>(TRANS_COLOR_32)));
  } else if constexpr (Bpp == 2) {
    m = _mm_cmpeq_epi16(s, _mm_set1_epi16(static_cast<short>(TRANS_COLOR_16)));
  } else {
    m = _mm_cmpeq_epi8(s, _mm_set1_epi8(static_cast<char>(TRANS_COLOR_8)));
  }
  return _mm_or_si128(_mm_and_si128(m, d), _mm_andnot_si128(m, s));
}

template <int Bpp>
inline void TransPixel(const uint8_t* s, uint8_t* d) {
  if constexpr (Bpp == 4) {
    uint32_t v;
    std::memcpy(&v, s, 4);
    v &= 0x00FFFFFF;
    if (v != TRANS_COLOR_32) std::memcpy(d, &v, 4);
  } else if constexpr (Bpp == 2) {
    uint16_t v;
    std::memcpy(&v, s, 2);
    if (v != TRANS_COLOR_16) std::memcpy(d, &v, 2);
  } else {
    if (*s != TRANS_COLOR_8) *d = *s;
  }
}

template <int Bpp>
void TransRowsSse2(const uint8_t* src, uint8_t* dst, int32_t w, int32_t h, int32_t src_pitch,
                   int32_t dst_pitch, int32_t alpha, int32_t param1, int32_t param2) {
  if (w <= 0 || h <= 0) return;
  const size_t bytes = static_cast<size_t>(w) * Bpp;
  if (RangesOverlap(src, RowsSpan(h, src_pitch, bytes), dst, RowsSpan(h, dst_pitch, bytes))) {
    PutTransPlain.routine[Bpp - 1](src, dst, w, h, src_pitch, dst_pitch, alpha, param1, param2);
    return;
  }
  constexpr int32_t lanes = 16 / Bpp;
  const auto step = [](const uint8_t* s, uint8_t* d) { Store16(d, TransBlend16<Bpp>(Load16(s), Load16(d))); };
  for (; h > 0; --h, src += src_pitch, dst += dst_pitch) {
    if (w < lanes) {
      for (int32_t x = 0; x < w; ++x) TransPixel<Bpp>(src + x * Bpp, dst + x * Bpp);
      continue;
    }
    // The last vector is worked out before the row's stores, so that its target load never
    // waits on a store it overlaps; storing it last repeats identical results.
    const int32_t t = (w - lanes) * Bpp;
    const __m128i tail = TransBlend16<Bpp>(Load16(src + t), Load16(dst + t));
    for (int32_t x = 0; x < w - lanes; x += lanes) step(src + x * Bpp, dst + x * Bpp);
    Store16(dst + t, tail);
  }
}

template <int Bpp>
void CopyRowsSse2(const uint8_t* src, uint8_t* dst, int32_t w, int32_t h, int32_t src_pitch,
                  int32_t dst_pitch, int32_t alpha, int32_t param1, int32_t param2) {
  if (w <= 0 || h <= 0) return;
  const size_t bytes = static_cast<size_t>(w) * Bpp;
  if (RangesOverlap(src, RowsSpan(h, src_pitch, bytes), dst, RowsSpan(h, dst_pitch, bytes))) {
    PutCopyPlain.routine[Bpp - 1](src, dst, w, h, src_pitch, dst_pitch, alpha, param1, param2);
    return;
  }
  for (; h > 0; --h, src += src_pitch, dst += dst_pitch) CopyBytes16(dst, src, bytes);
}

}  // namespace

const PutRoutineTable PutCopySse2 = {{CopyRowsSse2<1>, CopyRowsSse2<2>, nullptr, CopyRowsSse2<4>}};
const PutRoutineTable PutTransSse2 = {{TransRowsSse2<1>, TransRowsSse2<2>, nullptr, TransRowsSse2<4>}};

}  // namespace kx::gfx
#endif
