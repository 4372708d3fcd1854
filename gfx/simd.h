// SPDX-License-Identifier: GPL-2.0-or-later
// The packed routine sets (fills, row copies, PUT blenders, blitters) are written once over
// Highway and compiled for each vector target; this header holds what their users share.
#pragma once
#include <cstddef>
#include <cstdint>

namespace kx::gfx {

// True when the processor's best vector target really works with vectors: Highway's
// one-lane fallback, all an old x86 without SSSE3 gets, is no faster than the plain set.
bool SimdTargetUseful();

// True when the processor has packed SIMD, the program allows it (CpuAllowSimd) and the
// best target is useful: the condition under which the packed sets are chosen.
bool SimdChosen();

// True when the byte ranges [a, a + a_len) and [b, b + b_len) share a byte.
inline bool RangesOverlap(const void* a, size_t a_len, const void* b, size_t b_len) {
  const auto pa = reinterpret_cast<uintptr_t>(a), pb = reinterpret_cast<uintptr_t>(b);
  return pa < pb + b_len && pb < pa + a_len;
}

// Extent in bytes of h rows of `bytes` bytes, `pitch` apart (h >= 1, pitch >= 0).
inline size_t RowsSpan(int32_t h, int32_t pitch, size_t bytes) {
  return static_cast<size_t>(h - 1) * static_cast<size_t>(pitch) + bytes;
}

}  // namespace kx::gfx
