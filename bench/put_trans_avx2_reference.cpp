// SPDX-License-Identifier: GPL-2.0-or-later
// The hand-written AVX2 transparent PUT walker at 4 bytes per pixel as it was before the packed
// sets moved to Highway: a masked store of the opaque pixels, 8 at a time, the row's last
// vector redone overlapping the one before; rows narrower than 8 take 16-byte blends.
#include "bench/put_trans_avx2_reference.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

namespace kx::bench {

bool PutTransAvx2ReferenceRuns() { return __builtin_cpu_supports("avx2"); }

namespace {

constexpr uint32_t kKey = 0xFF00FF;

__attribute__((target("avx2"))) inline __m128i Blend16(__m128i s, __m128i d) {
  s = _mm_and_si128(s, _mm_set1_epi32(0x00FFFFFF));
  return _mm_blendv_epi8(s, d, _mm_cmpeq_epi32(s, _mm_set1_epi32(static_cast<int>(kKey))));
}

// Writes the opaque pixels of 8 source pixels with their top byte cleared.
__attribute__((target("avx2"))) inline void Put8(const uint8_t* s, uint8_t* d) {
  const __m256i v = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s)), _mm256_set1_epi32(0x00FFFFFF));
  const __m256i opaque = _mm256_xor_si256(_mm256_cmpeq_epi32(v, _mm256_set1_epi32(static_cast<int>(kKey))), _mm256_set1_epi32(-1));
  _mm256_maskstore_epi32(reinterpret_cast<int*>(d), opaque, v);
}

}  // namespace

__attribute__((target("avx2"))) void PutTransAvx2Reference(const uint8_t* src, uint8_t* dst, int32_t w, int32_t h,
                                                            int32_t src_pitch, int32_t dst_pitch, int32_t, int32_t,
                                                            int32_t) {
  if (w <= 0 || h <= 0) return;
  if (w >= 8) {
    for (; h > 0; --h, src += src_pitch, dst += dst_pitch) {
      for (int32_t x = 0; x < w - 8; x += 8) Put8(src + x * 4, dst + x * 4);
      Put8(src + (w - 8) * 4, dst + (w - 8) * 4);
    }
    return;
  }
  const auto load = [](const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
  for (; h > 0; --h, src += src_pitch, dst += dst_pitch) {
    if (w >= 4) {
      const int32_t t = (w - 4) * 4;
      const __m128i tail = Blend16(load(src + t), load(dst + t));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), Blend16(load(src), load(dst)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + t), tail);
    } else {
      for (int32_t x = 0; x < w; ++x) {
        uint32_t v;
        std::memcpy(&v, src + x * 4, 4);
        v &= 0x00FFFFFF;
        if (v != kKey) std::memcpy(dst + x * 4, &v, 4);
      }
    }
  }
}

}  // namespace kx::bench
#else  // no AVX2 on this processor family: the reference is never timed

namespace kx::bench {

bool PutTransAvx2ReferenceRuns() { return false; }
void PutTransAvx2Reference(const uint8_t*, uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {}

}  // namespace kx::bench
#endif
