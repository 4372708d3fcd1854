// SPDX-License-Identifier: GPL-2.0-or-later
// The packed blitter set, compiled for every Highway target and chosen at run time: a vector
// of pixels per step at every width, byte-identical to the plain set. 24-bit destinations
// from palette and 5-6-5 sources go through a 32-bit row piece kept in the L1 cache.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "gfx/drivers/blitters_simd.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"

#include <algorithm>

#include "gfx/drivers/blit_walk.h"
#include "gfx/drivers/blitters.h"
#include "gfx/simd_rows-inl.h"

HWY_BEFORE_NAMESPACE();
namespace kx::gfx {
namespace HWY_NAMESPACE {

enum Narrow { kRgb555, kBgr555, kRgb565, kBgr565 };

// 32-bit pixels (0x..RRGGBB) to 15 or 16 bits in the low halves of their lanes; the vector
// forms of PixelTo555, PixelTo555Swapped, PixelTo565 and PixelTo565Swapped.
template <Narrow kKind, class D, class V>
HWY_INLINE V NarrowPixels(D d, V p) {
  const auto field = [&](auto shifted, uint32_t mask) { return hn::And(shifted, hn::Set(d, mask)); };
  if constexpr (kKind == kRgb555) {
    return hn::Or(hn::Or(field(hn::ShiftRight<9>(p), 0x7C00), field(hn::ShiftRight<6>(p), 0x03E0)),
                  field(hn::ShiftRight<3>(p), 0x001F));
  } else if constexpr (kKind == kBgr555) {
    return hn::Or(hn::Or(field(hn::ShiftLeft<7>(p), 0x7C00), field(hn::ShiftRight<6>(p), 0x03E0)),
                  field(hn::ShiftRight<19>(p), 0x001F));
  } else if constexpr (kKind == kRgb565) {
    return hn::Or(hn::Or(field(hn::ShiftRight<8>(p), 0xF800), field(hn::ShiftRight<5>(p), 0x07E0)),
                  field(hn::ShiftRight<3>(p), 0x001F));
  } else {
    return hn::Or(hn::Or(field(hn::ShiftLeft<8>(p), 0xF800), field(hn::ShiftRight<5>(p), 0x07E0)),
                  field(hn::ShiftRight<19>(p), 0x001F));
  }
}

template <class D, class V>
HWY_INLINE V SwapRedBluePixels(D d, V p) {
  return hn::Or(hn::And(p, hn::Set(d, 0xFF00FF00u)),
                hn::Or(hn::And(hn::ShiftRight<16>(p), hn::Set(d, 0xFFu)),
                       hn::ShiftLeft<16>(hn::And(p, hn::Set(d, 0xFFu)))));
}

// 5-6-5 pixels zero-extended to 32-bit lanes, widened as the widening tables do it.
template <bool kRedLow, class D, class V>
HWY_INLINE V WidenPixels(D d, V p) {
  const auto green = hn::ShiftLeft<5>(hn::And(p, hn::Set(d, 0x07E0u)));
  if constexpr (kRedLow) {
    return hn::Or(hn::Or(hn::ShiftRight<8>(hn::And(p, hn::Set(d, 0xF800u))), green),
                  hn::ShiftLeft<19>(hn::And(p, hn::Set(d, 0x001Fu))));
  } else {
    return hn::Or(hn::Or(hn::ShiftLeft<8>(hn::And(p, hn::Set(d, 0xF800u))), green),
                  hn::ShiftLeft<3>(hn::And(p, hn::Set(d, 0x001Fu))));
  }
}

// 5-6-5 pixels in 16-bit lanes to the other 16-bit formats.
enum Narrow16 { k16To555, k16ToBgr555, k16ToBgr565 };

template <Narrow16 kKind, class D, class V>
HWY_INLINE V Convert565(D d, V p) {
  const auto field = [&](auto shifted, uint16_t mask) { return hn::And(shifted, hn::Set(d, mask)); };
  if constexpr (kKind == k16To555) {
    return hn::Or(field(hn::ShiftRight<1>(p), 0x7FE0), field(p, 0x001F));
  } else if constexpr (kKind == k16ToBgr555) {
    return hn::Or(hn::Or(field(hn::ShiftLeft<10>(p), 0x7C00), field(hn::ShiftRight<1>(p), 0x03E0)),
                  hn::ShiftRight<11>(p));
  } else {
    return hn::Or(hn::Or(hn::ShiftLeft<11>(p), field(p, 0x07E0)), hn::ShiftRight<11>(p));
  }
}

// Rows: d destination row, src source row, w pixels.

// The same from the two 16-bit halves of each pixel: lo holds green and blue, hi red (and
// the top byte, which the masks drop). Half the lanes' work of the 32-bit form.
template <Narrow kKind, class D, class V>
HWY_INLINE V NarrowHalves(D d, V lo, V hi) {
  const auto field = [&](auto shifted, uint16_t mask) { return hn::And(shifted, hn::Set(d, mask)); };
  if constexpr (kKind == kRgb555) {
    return hn::Or(hn::Or(field(hn::ShiftLeft<7>(hi), 0x7C00), field(hn::ShiftRight<6>(lo), 0x03E0)),
                  field(hn::ShiftRight<3>(lo), 0x001F));
  } else if constexpr (kKind == kBgr555) {
    return hn::Or(hn::Or(field(hn::ShiftLeft<7>(lo), 0x7C00), field(hn::ShiftRight<6>(lo), 0x03E0)),
                  field(hn::ShiftRight<3>(hi), 0x001F));
  } else if constexpr (kKind == kRgb565) {
    return hn::Or(hn::Or(field(hn::ShiftLeft<8>(hi), 0xF800), field(hn::ShiftRight<5>(lo), 0x07E0)),
                  field(hn::ShiftRight<3>(lo), 0x001F));
  } else {
    return hn::Or(hn::Or(field(hn::ShiftLeft<8>(lo), 0xF800), field(hn::ShiftRight<5>(lo), 0x07E0)),
                  field(hn::ShiftRight<3>(hi), 0x001F));
  }
}

// Vectors of four or more pixels split their 32-bit pixels into 16-bit halves; narrower
// ones narrow in 32-bit lanes.
template <Narrow kKind>
void RowRgb32To16(uint8_t* d, const uint8_t* src, int w) {
  [[maybe_unused]] const auto* halves = reinterpret_cast<const uint16_t*>(src);
  const auto* pixels = reinterpret_cast<const uint32_t*>(src);
  auto* out = reinterpret_cast<uint16_t*>(d);
  WalkRow(hn::ScalableTag<uint16_t>(), static_cast<size_t>(w), [&](auto dn, size_t i) {
#if HWY_TARGET != HWY_SCALAR  // the one-lane target has no lane concatenation
    if constexpr (hn::MaxLanes(dn) >= 4) {
      const auto a = hn::LoadU(dn, halves + 2 * i), b = hn::LoadU(dn, halves + 2 * i + hn::Lanes(dn));
      hn::StoreU(NarrowHalves<kKind>(dn, hn::ConcatEven(dn, b, a), hn::ConcatOdd(dn, b, a)), dn, out + i);
    } else  // NOLINT: the branch below is the only one on the one-lane target
#endif
    {
      const hn::Rebind<uint32_t, decltype(dn)> dw;
      hn::StoreU(hn::TruncateTo(dn, NarrowPixels<kKind>(dw, hn::LoadU(dw, pixels + i))), dn, out + i);
    }
  });
}

// The low three bytes of each 32-bit pixel, in memory order (kSwap: bytes 0 and 2 exchanged).
template <bool kSwap>
void RowRgb32To24(uint8_t* d, const uint8_t* src, int w) {
  WalkRow(hn::ScalableTag<uint8_t>(), static_cast<size_t>(w), [&](auto d8, size_t i) {
    hn::Vec<decltype(d8)> b, g, r, top;
    hn::LoadInterleaved4(d8, src + 4 * i, b, g, r, top);
    if constexpr (kSwap) {
      hn::StoreInterleaved3(r, g, b, d8, d + 3 * i);
    } else {
      hn::StoreInterleaved3(b, g, r, d8, d + 3 * i);
    }
  });
}

void RowRgb32ToBgr32(uint8_t* d, const uint8_t* src, int w) {
  const auto* s = reinterpret_cast<const uint32_t*>(src);
  auto* out = reinterpret_cast<uint32_t*>(d);
  WalkRow(hn::ScalableTag<uint32_t>(), static_cast<size_t>(w), [&](auto dw, size_t i) {
    hn::StoreU(SwapRedBluePixels(dw, hn::LoadU(dw, s + i)), dw, out + i);
  });
}

template <Narrow16 kKind>
void RowRgb565To16(uint8_t* d, const uint8_t* src, int w) {
  const auto* s = reinterpret_cast<const uint16_t*>(src);
  auto* out = reinterpret_cast<uint16_t*>(d);
  WalkRow(hn::ScalableTag<uint16_t>(), static_cast<size_t>(w), [&](auto dn, size_t i) {
    hn::StoreU(Convert565<kKind>(dn, hn::LoadU(dn, s + i)), dn, out + i);
  });
}

template <bool kRedLow>
void RowRgb565To32(uint8_t* d, const uint8_t* src, int w) {
  const auto* s = reinterpret_cast<const uint16_t*>(src);
  auto* out = reinterpret_cast<uint32_t*>(d);
  WalkRow(hn::ScalableTag<uint32_t>(), static_cast<size_t>(w), [&](auto dw, size_t i) {
    const hn::Rebind<uint16_t, decltype(dw)> dn;
    hn::StoreU(WidenPixels<kRedLow>(dw, hn::PromoteTo(dw, hn::LoadU(dn, s + i))), dw, out + i);
  });
}

// Palette rows: each index looks up a 256-entry table of finished destination values.
template <class DW>
HWY_INLINE hn::Vec<DW> LookUp(DW dw, const uint32_t* table, const uint8_t* indices) {
  const hn::Rebind<uint8_t, DW> d8;
  const hn::RebindToSigned<DW> di;
  return hn::GatherIndex(dw, table, hn::BitCast(di, hn::PromoteTo(dw, hn::LoadU(d8, indices))));
}

void RowPaletteTo32(uint32_t* out, const uint8_t* src, int w, const uint32_t* table) {
  WalkRow(hn::ScalableTag<uint32_t>(), static_cast<size_t>(w),
          [&](auto dw, size_t i) { hn::StoreU(LookUp(dw, table, src + i), dw, out + i); });
}

void RowPaletteTo16(uint16_t* out, const uint8_t* src, int w, const uint32_t* table) {
  WalkRow(hn::ScalableTag<uint32_t>(), static_cast<size_t>(w), [&](auto dw, size_t i) {
    const hn::Rebind<uint16_t, decltype(dw)> dn;
    hn::StoreU(hn::TruncateTo(dn, LookUp(dw, table, src + i)), dn, out + i);
  });
}

// A 24-bit row in pieces: each piece is made as 32-bit pixels first, then packed.
constexpr int kPiece = 256;

template <typename MakePiece>
HWY_INLINE void Row24ByPieces(uint8_t* d, int w, MakePiece make) {
  HWY_ALIGN uint32_t piece[kPiece];
  for (int x = 0; x < w; x += kPiece) {
    const int n = std::min(kPiece, w - x);
    make(piece, x, n);
    RowRgb32To24<false>(d + 3 * x, reinterpret_cast<const uint8_t*>(piece), n);
  }
}

template <bool kRedLow>
void RowRgb565To24(uint8_t* d, const uint8_t* src, int w) {
  Row24ByPieces(d, w, [src](uint32_t* piece, int x, int n) {
    RowRgb565To32<kRedLow>(reinterpret_cast<uint8_t*>(piece), src + 2 * x, n);
  });
}

// The device palette converted once per blit, before the first dirty row.
template <uint32_t (*Convert)(uint32_t)>
bool ConvertPalette(const ScreenContext& s, uint32_t* table) {
  if (s.device_palette == nullptr) return false;
  for (int i = 0; i < 256; ++i) table[i] = Convert(s.device_palette[i]);
  return true;
}

// A device_palette word has red low: as it is it is already the red-low 32-bit form.
inline uint32_t PaletteAsRedLow(uint32_t c) { return c & 0x00FFFFFF; }
inline uint32_t PaletteAsRedHigh(uint32_t c) { return SwapRedBlue(c) & 0x00FFFFFF; }

template <uint32_t (*Convert)(uint32_t)>
void PaletteTo16(uint8_t* dest, int32_t dest_pitch) {
  HWY_ALIGN uint32_t table[256];
  WalkDirtyRows(
      dest, dest_pitch, [&table](const ScreenContext& s) { return ConvertPalette<Convert>(s, table); },
      [&table](uint8_t* d, const uint8_t* src, int w) {
        RowPaletteTo16(reinterpret_cast<uint16_t*>(d), src, w, table);
      });
}

template <uint32_t (*Convert)(uint32_t)>
void PaletteTo24(uint8_t* dest, int32_t dest_pitch) {
  HWY_ALIGN uint32_t table[256];
  WalkDirtyRows(
      dest, dest_pitch, [&table](const ScreenContext& s) { return ConvertPalette<Convert>(s, table); },
      [&table](uint8_t* d, const uint8_t* src, int w) {
        Row24ByPieces(d, w, [&](uint32_t* piece, int x, int n) { RowPaletteTo32(piece, src + x, n, table); });
      });
}

template <uint32_t (*Convert)(uint32_t)>
void PaletteTo32(uint8_t* dest, int32_t dest_pitch) {
  HWY_ALIGN uint32_t table[256];
  WalkDirtyRows(
      dest, dest_pitch, [&table](const ScreenContext& s) { return ConvertPalette<Convert>(s, table); },
      [&table](uint8_t* d, const uint8_t* src, int w) {
        RowPaletteTo32(reinterpret_cast<uint32_t*>(d), src, w, table);
      });
}

template <void (*Row)(uint8_t*, const uint8_t*, int)>
void Rows(uint8_t* dest, int32_t dest_pitch) {
  WalkDirtyRows(dest, dest_pitch, Row);
}

const BlitterSet* Blitters() {
  // A device_palette word has red low, so the red-high destinations use the swapped forms.
  static constexpr BlitterSet kSet = {{
      {{BlitRowCopy, BlitRowCopy},
       {PaletteTo16<PixelTo555Swapped>, PaletteTo16<PixelTo555>},
       {PaletteTo16<PixelTo565Swapped>, PaletteTo16<PixelTo565>},
       {PaletteTo24<PaletteAsRedHigh>, PaletteTo24<PaletteAsRedLow>},
       {PaletteTo32<PaletteAsRedHigh>, PaletteTo32<PaletteAsRedLow>}},
      {{nullptr, nullptr},
       {Rows<RowRgb565To16<k16To555>>, Rows<RowRgb565To16<k16ToBgr555>>},
       {BlitRowCopy, Rows<RowRgb565To16<k16ToBgr565>>},
       {Rows<RowRgb565To24<false>>, Rows<RowRgb565To24<true>>},
       {Rows<RowRgb565To32<false>>, Rows<RowRgb565To32<true>>}},
      {{nullptr, nullptr},
       {Rows<RowRgb32To16<kRgb555>>, Rows<RowRgb32To16<kBgr555>>},
       {Rows<RowRgb32To16<kRgb565>>, Rows<RowRgb32To16<kBgr565>>},
       {Rows<RowRgb32To24<false>>, Rows<RowRgb32To24<true>>},
       {BlitRowCopy, Rows<RowRgb32ToBgr32>}},
  }};
  return &kSet;
}

}  // namespace HWY_NAMESPACE
}  // namespace kx::gfx
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace kx::gfx {

HWY_EXPORT(Blitters);

const BlitterSet* SimdBlitters() { return HWY_DYNAMIC_DISPATCH(Blitters)(); }

}  // namespace kx::gfx
#endif  // HWY_ONCE
