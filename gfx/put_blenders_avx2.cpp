// SPDX-License-Identifier: GPL-2.0-or-later
// AVX2 tier of the PUT copy and transparent row walkers: 32 bytes per move, and 32, 16 or 8
// pixels per compare; rows narrower than a 32-byte vector take the 16-byte forms. The last
// partial vector of a row is redone overlapping the one before, as in the SSE2 tier.
#if defined(__x86_64__) || defined(__i386__)
#include "gfx/block_ops_avx2.h"
#include "gfx/put_blenders.h"

namespace kx::gfx {

namespace {

template <int Bpp>
inline __m256i TransBlend32(__m256i s, __m256i d) {
  __m256i m;
  if constexpr (Bpp == 4) {
    s = _mm256_and_si256(s, _mm256_set1_epi32(0x00FFFFFF));
    m = _mm256_cmpeq_epi32(s, _mm256_set1_epi32(static_cast<int>(TRANS_COLOR_32)));
  } else if constexpr (Bpp == 2) {
    m = _mm256_cmpeq_epi16(s, _mm256_set1_epi16(static_cast<short>(TRANS_COLOR_16)));
  } else {
    m = _mm256_cmpeq_epi8(s, _mm256_set1_epi8(static_cast<char>(TRANS_COLOR_8)));
  }
  return _mm256_blendv_epi8(s, d, m);
}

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
  return _mm_blendv_epi8(s, d, m);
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
void TransRowsAvx2(const uint8_t* src, uint8_t* dst, int32_t w, int32_t h, int32_t src_pitch,
                   int32_t dst_pitch, int32_t alpha, int32_t param1, int32_t param2) {
  if (w <= 0 || h <= 0) return;
  const size_t bytes = static_cast<size_t>(w) * Bpp;
  if (RangesOverlap(src, RowsSpan(h, src_pitch, bytes), dst, RowsSpan(h, dst_pitch, bytes))) {
    PutTransPlain.routine[Bpp - 1](src, dst, w, h, src_pitch, dst_pitch, alpha, param1, param2);
    return;
  }
  // At 4 bytes per pixel a masked store writes the opaque pixels alone: no target load and
  // no blend, and the overlapping last vector needs no care.
  if constexpr (Bpp == 4) {
    if (w >= 8) {
      const __m256i m24 = _mm256_set1_epi32(0x00FFFFFF), key = _mm256_set1_epi32(static_cast<int>(TRANS_COLOR_32));
      const __m256i ones = _mm256_set1_epi32(-1);
      const auto put = [&](const uint8_t* s, uint8_t* d) {
        const __m256i v = _mm256_and_si256(Load32(s), m24);
        const __m256i opaque = _mm256_xor_si256(_mm256_cmpeq_epi32(v, key), ones);
        _mm256_maskstore_epi32(reinterpret_cast<int*>(d), opaque, v);
      };
      for (; h > 0; --h, src += src_pitch, dst += dst_pitch) {
        for (int32_t x = 0; x < w - 8; x += 8) put(src + x * 4, dst + x * 4);
        put(src + (w - 8) * 4, dst + (w - 8) * 4);
      }
      return;
    }
  }
  constexpr int32_t lanes = 32 / Bpp, half = 16 / Bpp;
  const auto wide = [](const uint8_t* s, uint8_t* d) { Store32(d, TransBlend32<Bpp>(Load32(s), Load32(d))); };
  const auto narrow = [](const uint8_t* s, uint8_t* d) { Store16(d, TransBlend16<Bpp>(Load16(s), Load16(d))); };
  for (; h > 0; --h, src += src_pitch, dst += dst_pitch) {
    if (w >= lanes) {
      // The last vector is worked out before the row's stores, so that its target load
      // never waits on a store it overlaps; storing it last repeats identical results.
      const int32_t t = (w - lanes) * Bpp;
      const __m256i tail = TransBlend32<Bpp>(Load32(src + t), Load32(dst + t));
      for (int32_t x = 0; x < w - lanes; x += lanes) wide(src + x * Bpp, dst + x * Bpp);
      Store32(dst + t, tail);
    } else if (w >= half) {
      const int32_t t = (w - half) * Bpp;
      const __m128i tail = TransBlend16<Bpp>(Load16(src + t), Load16(dst + t));
      narrow(src, dst);
      Store16(dst + t, tail);
    } else {
      for (int32_t x = 0; x < w; ++x) TransPixel<Bpp>(src + x * Bpp, dst + x * Bpp);
    }
  }
}

template <int Bpp>
void CopyRowsAvx2(const uint8_t* src, uint8_t* dst, int32_t w, int32_t h, int32_t src_pitch,
                  int32_t dst_pitch, int32_t alpha, int32_t param1, int32_t param2) {
  if (w <= 0 || h <= 0) return;
  const size_t bytes = static_cast<size_t>(w) * Bpp;
  if (RangesOverlap(src, RowsSpan(h, src_pitch, bytes), dst, RowsSpan(h, dst_pitch, bytes))) {
    PutCopyPlain.routine[Bpp - 1](src, dst, w, h, src_pitch, dst_pitch, alpha, param1, param2);
    return;
  }
  for (; h > 0; --h, src += src_pitch, dst += dst_pitch) CopyBytes32(dst, src, bytes);
}

}  // namespace

const PutRoutineTable PutCopyAvx2 = {{CopyRowsAvx2<1>, CopyRowsAvx2<2>, nullptr, CopyRowsAvx2<4>}};
const PutRoutineTable PutTransAvx2 = {{TransRowsAvx2<1>, TransRowsAvx2<2>, nullptr, TransRowsAvx2<4>}};

}  // namespace kx::gfx
#endif
