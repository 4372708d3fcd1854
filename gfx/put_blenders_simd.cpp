// SPDX-License-Identifier: GPL-2.0-or-later
// The packed PUT row walkers (copy, transparent at 1, 2 and 4 bytes per pixel, the alpha mask),
// compiled for every Highway target and chosen at run time; the same bytes as the plain ones.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "gfx/put_blenders_simd.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"

#include <type_traits>

#include "gfx/put_blenders.h"
#include "gfx/simd.h"
#include "gfx/simd_rows-inl.h"

HWY_BEFORE_NAMESPACE();
namespace kx::gfx {
namespace HWY_NAMESPACE {

template <int Bpp>
using Pixel = std::conditional_t<Bpp == 1, uint8_t, std::conditional_t<Bpp == 2, uint16_t, uint32_t>>;

// True when h rows of src_bytes, src_pitch apart, share a byte with h rows of dst_bytes:
// a rectangle put onto itself, which the walkers hand to the plain ones (memmove, pixel
// order) so that it stays defined and every set gives the same bytes.
inline bool Overlap(const uint8_t* src, size_t src_bytes, int32_t src_pitch, const uint8_t* dst,
                    size_t dst_bytes, int32_t dst_pitch, int32_t h) {
  return RangesOverlap(src, RowsSpan(h, src_pitch, src_bytes), dst, RowsSpan(h, dst_pitch, dst_bytes));
}

// Rows as byte blocks.
template <int Bpp>
void CopyRows(const uint8_t* src, uint8_t* dst, int32_t w, int32_t h, int32_t src_pitch,
              int32_t dst_pitch, int32_t alpha, int32_t param1, int32_t param2) {
  if (w <= 0 || h <= 0) return;
  const size_t bytes = static_cast<size_t>(w) * Bpp;
  if (Overlap(src, bytes, src_pitch, dst, bytes, dst_pitch, h))
    return PutCopyPlain.routine[Bpp - 1](src, dst, w, h, src_pitch, dst_pitch, alpha, param1, param2);
  for (; h > 0; --h, src += src_pitch, dst += dst_pitch) CopyBytes(dst, src, bytes);
}

// True where a masked store is one instruction that costs no more than a plain
// store: it writes the opaque pixels alone, with no load of the target and no blend. AVX2's
// masked store (vpmaskmovd) is no such instruction on AMD processors, where it takes about ten
// times a store; elsewhere Highway emulates it lane by lane, or as a load, blend and store.
// There the transparent walk blends in registers instead.
constexpr bool MaskedStoreIsNative() {
#if HWY_ARCH_X86 && HWY_TARGET <= HWY_AVX3
  return true;
#elif HWY_TARGET == HWY_SVE || HWY_TARGET == HWY_SVE2 || HWY_TARGET == HWY_SVE_256 || HWY_TARGET == HWY_SVE2_128
  return true;
#else
  return false;
#endif
}

// Rows of a transparent PUT with vectors of tag D.
template <int Bpp, class D>
void TransRowsWith(D d, const uint8_t* src, uint8_t* dst, size_t w, int32_t h, int32_t src_pitch,
                   int32_t dst_pitch) {
  using T = hn::TFromD<D>;
  constexpr T kKey = Bpp == 1 ? TRANS_COLOR_8 : Bpp == 2 ? TRANS_COLOR_16 : TRANS_COLOR_32;
  const auto source = [](auto dv, const T* s) {
    auto v = hn::LoadU(dv, s);
    if constexpr (Bpp == 4) v = hn::And(v, hn::Set(dv, T{0x00FFFFFF}));
    return v;
  };
  for (; h > 0; --h, src += src_pitch, dst += dst_pitch) {
    const T* s = reinterpret_cast<const T*>(src);
    T* t = reinterpret_cast<T*>(dst);
    if constexpr (MaskedStoreIsNative()) {
      WalkRow(d, w, [&](auto dv, size_t i) {
        const auto v = source(dv, s + i);
        auto opaque = hn::Ne(v, hn::Set(dv, kKey));
        // A vector narrower than its register compares the lanes above it too (zeros after
        // the load, so "opaque"), and the masked store would write them past the row. A
        // scalable target's capped vectors are such vectors at any width.
        if constexpr (HWY_HAVE_SCALABLE || hn::MaxLanes(dv) * sizeof(T) < 16)
          opaque = hn::And(opaque, hn::FirstN(dv, hn::Lanes(dv)));
        hn::BlendedStore(v, opaque, dv, t + i);
      });
    } else {
      WalkRowInPlace(d, w, t, [&](auto dv, size_t i) {
        const auto v = source(dv, s + i);
        return hn::IfThenElse(hn::Eq(v, hn::Set(dv, kKey)), hn::LoadU(dv, t + i), v);
      });
    }
  }
}

// A vector of pixels compared with the depth's transparent value at once; the target keeps
// its pixel where the source has that value.
template <int Bpp>
void TransRows(const uint8_t* src, uint8_t* dst, int32_t w, int32_t h, int32_t src_pitch,
               int32_t dst_pitch, int32_t alpha, int32_t param1, int32_t param2) {
  if (w <= 0 || h <= 0) return;
  const size_t bytes = static_cast<size_t>(w) * Bpp;
  if (Overlap(src, bytes, src_pitch, dst, bytes, dst_pitch, h))
    return PutTransPlain.routine[Bpp - 1](src, dst, w, h, src_pitch, dst_pitch, alpha, param1, param2);
  using T = Pixel<Bpp>;
  const hn::ScalableTag<T> d;
  // Vectors wider than 256 bits only for rows of four of them or more: on a narrow row (the
  // 39-pixel snowflake is under three 512-bit vectors) their overlapping last vector redoes
  // much of the row, and each of their stores straddles two cache lines.
  if constexpr (!HWY_HAVE_SCALABLE && hn::MaxLanes(d) * sizeof(T) > 32) {
    if (static_cast<size_t>(w) < 4 * hn::Lanes(d))
      return TransRowsWith<Bpp>(hn::CappedTag<T, 32 / sizeof(T)>(), src, dst, static_cast<size_t>(w), h,
                                src_pitch, dst_pitch);
  }
  TransRowsWith<Bpp>(d, src, dst, static_cast<size_t>(w), h, src_pitch, dst_pitch);
}

// 1-byte source on a 4-byte target: each source byte becomes its pixel's top byte.
void AlphaMaskRows(const uint8_t* src, uint8_t* dst, int32_t w, int32_t h, int32_t src_pitch,
                   int32_t dst_pitch, int32_t alpha, int32_t param1, int32_t param2) {
  if (w <= 0 || h <= 0) return;
  const size_t width = static_cast<size_t>(w);
  if (Overlap(src, width, src_pitch, dst, width * 4, dst_pitch, h))
    return PutAlphaMaskPlain(src, dst, w, h, src_pitch, dst_pitch, alpha, param1, param2);
  for (; h > 0; --h, src += src_pitch, dst += dst_pitch) {
    uint32_t* t = reinterpret_cast<uint32_t*>(dst);
    const uint8_t* s = src;
    WalkRowInPlace(hn::ScalableTag<uint32_t>(), width, t, [&](auto d, size_t i) {
      const hn::Rebind<uint8_t, decltype(d)> d8;
      const auto top = hn::ShiftLeft<24>(hn::PromoteTo(d, hn::LoadU(d8, s + i)));
      const auto low = hn::And(hn::LoadU(d, t + i), hn::Set(d, 0x00FFFFFFu));
      return hn::Or(low, top);
    });
  }
}

const PutRoutineSets* Sets() {
  static constexpr PutRoutineSets kSets = {
      {{CopyRows<1>, CopyRows<2>, nullptr, CopyRows<4>}},
      {{TransRows<1>, TransRows<2>, nullptr, TransRows<4>}},
      AlphaMaskRows,
  };
  return &kSets;
}

}  // namespace HWY_NAMESPACE
}  // namespace kx::gfx
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace kx::gfx {

HWY_EXPORT(Sets);

const PutRoutineSets& PutRoutinesSimd() { return *HWY_DYNAMIC_DISPATCH(Sets)(); }

}  // namespace kx::gfx
#endif  // HWY_ONCE
