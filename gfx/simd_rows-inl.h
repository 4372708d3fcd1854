// SPDX-License-Identifier: GPL-2.0-or-later
// The row walk of the packed routine sets, compiled once per Highway target: whole vectors,
// the row's end covered by one more vector that overlaps the one before, and rows narrower
// than a vector done with half-width vectors down to one lane. Nothing outside the row is
// read or written, so every width takes the same code and no tail needs a plain loop.

// Per-target include guard, as Highway's own -inl headers do it.
#if defined(KX_GFX_SIMD_ROWS_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef KX_GFX_SIMD_ROWS_INL_H_
#undef KX_GFX_SIMD_ROWS_INL_H_
#else
#define KX_GFX_SIMD_ROWS_INL_H_
#endif

#include <cstddef>

#include "hwy/highway.h"

HWY_BEFORE_NAMESPACE();
namespace kx::gfx {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Calls step(d, i) with vectors of Lanes(d) elements so that the steps cover [0, n) exactly.
// The vector ending at n goes first, so that a step which reads its target is never kept
// waiting on a store it overlaps; steps must therefore give the same bytes when repeated
// (every step of the packed sets depends only on its source and the target's old value
// where it keeps it).
template <class D, class Step>
HWY_INLINE void WalkRow(D d, size_t n, const Step& step) {
  const size_t lanes = hn::Lanes(d);
  if (n >= lanes) {
    step(d, n - lanes);
    size_t i = 0;
    // Two steps a turn: the loop's own work is shared, and two independent steps overlap.
    for (; i + 2 * lanes < n; i += 2 * lanes) {
      step(d, i);
      step(d, i + lanes);
    }
    if (i + lanes < n) step(d, i);
    return;
  }
  if constexpr (hn::MaxLanes(d) > 1) {
    WalkRow(hn::CappedTag<hn::TFromD<D>, hn::MaxLanes(d) / 2>(), n, step);
  }
}

// n bytes from src to dst (not overlapping). Rows of two vectors or more store whole
// vectors on the target's vector boundaries between an unaligned first and last vector:
// a store that straddles two cache lines costs about two.
HWY_INLINE void CopyBytes(uint8_t* HWY_RESTRICT dst, const uint8_t* HWY_RESTRICT src, size_t n) {
  const hn::ScalableTag<uint8_t> d;
  const size_t lanes = hn::Lanes(d);
  if (n < 2 * lanes) {
    WalkRow(d, n, [&](auto dv, size_t i) { hn::StoreU(hn::LoadU(dv, src + i), dv, dst + i); });
    return;
  }
  const size_t last = n - lanes;
  const auto tail = hn::LoadU(d, src + last);
  hn::StoreU(hn::LoadU(d, src), d, dst);
  for (size_t i = lanes - reinterpret_cast<uintptr_t>(dst) % lanes; i < last; i += lanes)
    hn::Store(hn::LoadU(d, src + i), d, dst + i);
  hn::StoreU(tail, d, dst + last);
}

}  // namespace HWY_NAMESPACE
}  // namespace kx::gfx
HWY_AFTER_NAMESPACE();

#endif  // include guard
