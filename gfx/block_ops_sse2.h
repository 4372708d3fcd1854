// SPDX-License-Identifier: GPL-2.0-or-later
// Byte-block copy and pattern fill with 16-byte moves; included only by the SSE2 tier files.
// Heads and tails use overlapping moves, so every length is done without a byte loop.
#pragma once
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kx::gfx {
namespace {

inline __m128i Load16(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void Store16(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// True when the byte ranges [a, a + a_len) and [b, b + b_len) share a byte.
inline bool RangesOverlap(const void* a, size_t a_len, const void* b, size_t b_len) {
  const auto pa = reinterpret_cast<uintptr_t>(a), pb = reinterpret_cast<uintptr_t>(b);
  return pa < pb + b_len && pb < pa + a_len;
}

// Extent in bytes of h rows of `bytes` bytes, `pitch` apart (h >= 1, pitch >= 0).
inline size_t RowsSpan(int32_t h, int32_t pitch, size_t bytes) {
  return static_cast<size_t>(h - 1) * static_cast<size_t>(pitch) + bytes;
}

inline void CopySmall(uint8_t* d, const uint8_t* s, size_t n) {
  if (n >= 8) {
    uint64_t a, b;
    std::memcpy(&a, s, 8);
    std::memcpy(&b, s + n - 8, 8);
    std::memcpy(d, &a, 8);
    std::memcpy(d + n - 8, &b, 8);
  } else if (n >= 4) {
    uint32_t a, b;
    std::memcpy(&a, s, 4);
    std::memcpy(&b, s + n - 4, 4);
    std::memcpy(d, &a, 4);
    std::memcpy(d + n - 4, &b, 4);
  } else if (n >= 2) {
    uint16_t a, b;
    std::memcpy(&a, s, 2);
    std::memcpy(&b, s + n - 2, 2);
    std::memcpy(d, &a, 2);
    std::memcpy(d + n - 2, &b, 2);
  } else if (n == 1) {
    *d = *s;
  }
}

// Non-overlapping copy: an unaligned head, aligned stores, an unaligned tail.
inline void CopyBytes16(uint8_t* d, const uint8_t* s, size_t n) {
  if (n < 16) {
    CopySmall(d, s, n);
    return;
  }
  if (n <= 32) {
    const __m128i a = Load16(s), b = Load16(s + n - 16);
    Store16(d, a);
    Store16(d + n - 16, b);
    return;
  }
  Store16(d, Load16(s));
  size_t i = 16 - (reinterpret_cast<uintptr_t>(d) & 15);
  for (; i + 16 < n; i += 16) _mm_store_si128(reinterpret_cast<__m128i*>(d + i), Load16(s + i));
  Store16(d + n - 16, Load16(s + n - 16));
}

// n bytes of a pattern that repeats every `unit` bytes (1, 2 or 4; n a multiple of it).
// Every store lands at an offset that is a multiple of unit, so the phase holds.
inline void FillSmall(uint8_t* d, uint64_t pattern, size_t n) {
  if (n >= 8) {
    std::memcpy(d, &pattern, 8);
    std::memcpy(d + n - 8, &pattern, 8);
  } else if (n >= 4) {
    const auto p = static_cast<uint32_t>(pattern);
    std::memcpy(d, &p, 4);
    std::memcpy(d + n - 4, &p, 4);
  } else if (n >= 2) {
    const auto p = static_cast<uint16_t>(pattern);
    std::memcpy(d, &p, 2);
    std::memcpy(d + n - 2, &p, 2);
  } else if (n == 1) {
    *d = static_cast<uint8_t>(pattern);
  }
}

inline void FillBytes16(uint8_t* d, __m128i v, size_t n, size_t unit) {
  if (n < 16) {
    uint64_t pattern;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(&pattern), v);
    FillSmall(d, pattern, n);
    return;
  }
  Store16(d, v);
  Store16(d + n - 16, v);
  if (n <= 32) return;
  size_t i = 16 - (reinterpret_cast<uintptr_t>(d) & 15);
  if (i % unit == 0) {
    for (; i + 16 < n; i += 16) _mm_store_si128(reinterpret_cast<__m128i*>(d + i), v);
  } else {  // pixels not on their natural boundary: stay in phase with unaligned stores
    for (i = 16; i + 16 < n; i += 16) Store16(d + i, v);
  }
}

}  // namespace
}  // namespace kx::gfx
