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
  constexpr T kKey = Bpp == 1 ? TRANS_COLOR_8 : Bpp == 2 ? TRANS_COLOR_16 : TRANS_COLOR_32;
  for (; h > 0; --h, src += src_pitch, dst += dst_pitch) {
    const T* s = reinterpret_cast<const T*>(src);
    T* t = reinterpret_cast<T*>(dst);
    WalkRow(hn::ScalableTag<T>(), static_cast<size_t>(w), [&](auto d, size_t i) {
      auto v = hn::LoadU(d, s + i);
      if constexpr (Bpp == 4) v = hn::And(v, hn::Set(d, T{0x00FFFFFF}));
      const auto keep = hn::Eq(v, hn::Set(d, kKey));
      hn::StoreU(hn::IfThenElse(keep, hn::LoadU(d, t + i), v), d, t + i);
    });
  }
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
    WalkRow(hn::ScalableTag<uint32_t>(), width, [&](auto d, size_t i) {
      const hn::Rebind<uint8_t, decltype(d)> d8;
      const auto top = hn::ShiftLeft<24>(hn::PromoteTo(d, hn::LoadU(d8, s + i)));
      const auto low = hn::And(hn::LoadU(d, t + i), hn::Set(d, 0x00FFFFFFu));
      hn::StoreU(hn::Or(low, top), d, t + i);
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
