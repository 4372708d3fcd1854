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

// Calls step(d, i) with vectors of Lanes(d) elements so that the steps cover [0, n) exactly;
// the vector ending at n goes first and overlaps the next ones, so steps must give the same
// bytes when repeated. Steps that read the target they write take WalkRowInPlace.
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

// Like WalkRow, for steps that read the target they write: blend(d, i) returns the vector for
// [i, i + Lanes(d)) worked out from the source and the target's bytes as they were, and the
// walk stores it at dst + i. The row's last vector, which overlaps the one before it, is
// worked out before any store and stored last, so no load of the target waits on a store it
// partly overlaps (a store that cannot be forwarded costs a dozen cycles and more), and the
// overlap gets the same bytes twice.
template <class D, class Blend>
HWY_INLINE void WalkRowInPlace(D d, size_t n, hn::TFromD<D>* HWY_RESTRICT dst, const Blend& blend) {
  const size_t lanes = hn::Lanes(d);
  if (n >= lanes) {
    const auto last = blend(d, n - lanes);
    size_t i = 0;
    for (; i + 2 * lanes < n; i += 2 * lanes) {
      const auto a = blend(d, i), b = blend(d, i + lanes);
      hn::StoreU(a, d, dst + i);
      hn::StoreU(b, d, dst + i + lanes);
    }
    if (i + lanes < n) hn::StoreU(blend(d, i), d, dst + i);
    hn::StoreU(last, d, dst + n - lanes);
    return;
  }
  if constexpr (hn::MaxLanes(d) > 1) {
    WalkRowInPlace(hn::CappedTag<hn::TFromD<D>, hn::MaxLanes(d) / 2>(), n, dst, blend);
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
