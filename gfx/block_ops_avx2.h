// SPDX-License-Identifier: GPL-2.0-or-later
// Byte-block copy and pattern fill with 32-byte moves; included only by the AVX2 tier files.
// Lengths below 32 bytes take the 16-byte forms (VEX-encoded here, so no transition stalls).
#pragma once
#include <immintrin.h>

#include "gfx/block_ops_sse2.h"

namespace kx::gfx {
namespace {

inline __m256i Load32(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
inline void Store32(uint8_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }

inline void CopyBytes32(uint8_t* d, const uint8_t* s, size_t n) {
  if (n <= 32) {
    CopyBytes16(d, s, n);
    return;
  }
  if (n <= 64) {
    const __m256i a = Load32(s), b = Load32(s + n - 32);
    Store32(d, a);
    Store32(d + n - 32, b);
    return;
  }
  Store32(d, Load32(s));
  size_t i = 32 - (reinterpret_cast<uintptr_t>(d) & 31);
  for (; i + 32 < n; i += 32) _mm256_store_si256(reinterpret_cast<__m256i*>(d + i), Load32(s + i));
  Store32(d + n - 32, Load32(s + n - 32));
}

inline void FillBytes32(uint8_t* d, __m256i v, size_t n, size_t unit) {
  if (n < 32) {
    FillBytes16(d, _mm256_castsi256_si128(v), n, unit);
    return;
  }
  Store32(d, v);
  Store32(d + n - 32, v);
  if (n <= 64) return;
  size_t i = 32 - (reinterpret_cast<uintptr_t>(d) & 31);
  if (i % unit == 0) {
    for (; i + 32 < n; i += 32) _mm256_store_si256(reinterpret_cast<__m256i*>(d + i), v);
  } else {  // pixels not on their natural boundary: stay in phase with unaligned stores
    for (i = 32; i + 32 < n; i += 32) Store32(d + i, v);
  }
}

}  // namespace
}  // namespace kx::gfx
