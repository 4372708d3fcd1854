// SPDX-License-Identifier: GPL-2.0-or-later
// The packed-SIMD blitter set for the x86-64 baseline (SSE2): four to eight pixels per step,
// byte-identical to the plain set. Row tails shorter than a step go through the plain forms.
#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>

#include "gfx/drivers/blit_walk.h"
#include "gfx/drivers/blitters.h"

namespace kx::gfx {
namespace {

// The four 16-bit targets of a 32-bit source word: the Rgb kinds put the word's byte 2 in the top
// field, the Bgr kinds put its byte 0 there, as the factors in Narrow4Scaled choose.
enum Narrow { kRgb555, kBgr555, kRgb565, kBgr565 };

// Per-pixel form of the same narrowing, used only for the at most three pixels a row has left
// after the vector steps.
template <Narrow kKind>
inline uint32_t NarrowPixel(uint32_t p) {
  if constexpr (kKind == kRgb555) return PixelTo555(p);
  if constexpr (kKind == kBgr555) return PixelTo555Swapped(p);
  if constexpr (kKind == kRgb565) return PixelTo565(p);
  return PixelTo565Swapped(p);
}

// These put one mask in every 32-bit or 16-bit lane; the casts only reinterpret the bits for the
// signed intrinsic arguments.
inline __m128i Mask32(uint32_t m) { return _mm_set1_epi32(static_cast<int>(m)); }
inline __m128i Mask16(uint16_t m) { return _mm_set1_epi16(static_cast<short>(m)); }

// Four 32-bit pixels narrowed, scaled up so that green (cut to its top bits) is already in
// place: 32 times for 5-6-5, 64 times for 5-5-5. Red and blue, each cut to its top five bits,
// meet in one multiply-add of the 16-bit halves.
template <Narrow kKind>
inline constexpr int kScaleShift = (kKind == kRgb565 || kKind == kBgr565) ? 5 : 6;

template <Narrow kKind>
inline __m128i Narrow4Scaled(__m128i p) {
  constexpr bool k565 = kKind == kRgb565 || kKind == kBgr565;
  constexpr bool kRedHigh = kKind == kRgb565 || kKind == kRgb555;
  constexpr int kLow = k565 ? 4 : 8;  // the low field's place, scaled
  // madd multiplies each lane's two 16-bit halves by these factors and sums them. The half that
  // lands high is scaled by 8192, a shift of 13, and the other by kLow. For 5-6-5 with kRedHigh,
  // byte 2's top five bits (bits 3..7 of the high half) go to 16..20 and byte 0's go to 5..9.
  const __m128i factors = _mm_set1_epi32(kRedHigh ? 8192 << 16 | kLow : kLow << 16 | 8192);
  const __m128i red_blue = _mm_madd_epi16(_mm_and_si128(p, Mask32(0x00F800F8)), factors);
  // Example, 5-6-5, white 0x00FFFFFF: 0xF8 * 4 + 0xF8 * 8192 = 0x1F03E0, and with green 0xFC00
  // this gives 0x1FFFE0, which is 0xFFFF once shifted down by 5.
  return _mm_or_si128(red_blue, _mm_and_si128(p, Mask32(k565 ? 0xFC00 : 0xF800)));
}

// Two sets of four narrowed pixels to eight 16-bit lanes: the shift pair removes the scale
// and sign-extends, so that the signed pack keeps every value.
template <Narrow kKind>
inline __m128i Narrow8(__m128i a, __m128i b) {
  // The left shift by 16 - scale drops everything above bit 15 + scale. For white in 5-6-5,
  // 0x1FFFE0 << 11 is 0xFFFF0000, the arithmetic shift makes it -1, and the pack gives 0xFFFF. A
  // 5-5-5 value never has bit 15 set.
  a = _mm_srai_epi32(_mm_slli_epi32(Narrow4Scaled<kKind>(a), 16 - kScaleShift<kKind>), 16);
  b = _mm_srai_epi32(_mm_slli_epi32(Narrow4Scaled<kKind>(b), 16 - kScaleShift<kKind>), 16);
  return _mm_packs_epi32(a, b);
}

template <Narrow kKind>
inline void RowRgb32To16(uint8_t* d, const uint8_t* src, int w) {
  int x = 0;
  // Eight pixels per step: 32 source bytes in two loads give 16 output bytes in one store.
  for (; x + 8 <= w; x += 8) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * x));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * x + 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 2 * x), Narrow8<kKind>(a, b));
  }
  // With four to seven pixels left, one load is narrowed twice and only the low 8 bytes, the first
  // four results, are stored. Nothing past the row end is read or written.
  if (x + 4 <= w) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * x));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 2 * x), Narrow8<kKind>(a, a));
    x += 4;
  }
  for (; x < w; ++x) Store16(d + 2 * x, static_cast<uint16_t>(NarrowPixel<kKind>(Load32(src + 4 * x))));
}

// Exchanges bytes 0 and 2 of each 32-bit lane while bytes 1 and 3 stay; the masks after the shifts
// drop the bytes that moved out of place.
inline __m128i SwapRedBlue4(__m128i p) {
  const __m128i keep = _mm_and_si128(p, Mask32(0xFF00FF00));
  const __m128i red = _mm_and_si128(_mm_srli_epi32(p, 16), Mask32(0x000000FF));
  const __m128i blue = _mm_and_si128(_mm_slli_epi32(p, 16), Mask32(0x00FF0000));
  return _mm_or_si128(keep, _mm_or_si128(red, blue));
}

// The low three bytes of four 32-bit lanes, packed into bytes 0..11 (bytes 12..15 are junk).
inline __m128i Pack4To12(__m128i p) {
  const __m128i low24 = _mm_set_epi32(0, 0x00FFFFFF, 0, 0x00FFFFFF);
  const __m128i low48 = _mm_set_epi32(0, 0, 0x0000FFFF, -1);
  // Within each 64-bit half, lane 0's three bytes stay at bytes 0..2. Lane 1 is shifted to bytes
  // 3..6, with its top byte at 6 and byte 7 zero.
  const __m128i pairs = _mm_or_si128(_mm_and_si128(p, low24),
                                     _mm_slli_epi64(_mm_srli_epi64(p, 32), 24));
  // This keeps bytes 0..5 of the low half and moves the high half up by 6 bytes, so lanes 2 and 3
  // land at bytes 6..11.
  return _mm_or_si128(_mm_and_si128(pairs, low48), _mm_slli_si128(_mm_srli_si128(pairs, 8), 6));
}

// Stores the 12 packed bytes; the 16-byte store is used when at least four more bytes of the
// row follow (the next step rewrites them), so nothing past the row end is touched.
inline void Store12(uint8_t* d, __m128i v, bool room) {
  if (room) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), v);
  } else {
    // Without room, 8 bytes and then the third 32-bit word (bytes 8..11) are stored, so exactly 12
    // bytes are written.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d), v);
    Store32(d + 8, static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(v, 8))));
  }
}

template <bool kSwap>
inline void RowRgb32To24(uint8_t* d, const uint8_t* src, int w) {
  int x = 0;
  for (; x + 4 <= w; x += 4) {
    __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * x));
    if constexpr (kSwap) p = SwapRedBlue4(p);
    // Room needs 3 * (w - x) >= 16, that is w - x >= 6. With 5 pixels left only 15 bytes remain,
    // so the split store is used.
    Store12(d + 3 * x, Pack4To12(p), w - x >= 6);
  }
  for (; x < w; ++x) {
    const uint32_t c = Load32(src + 4 * x);
    Store24(d + 3 * x, kSwap ? SwapRedBlue(c) : c);
  }
}

inline void RowRgb32ToBgr32(uint8_t* d, const uint8_t* src, int w) {
  int x = 0;
  // Four pixels per step; unlike the palette forms, byte 3 of each word passes through unchanged.
  for (; x + 4 <= w; x += 4) {
    const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * x), SwapRedBlue4(p));
  }
  for (; x < w; ++x) Store32(d + 4 * x, SwapRedBlue(Load32(src + 4 * x)));
}

// 5-6-5 sources, eight pixels in 16-bit lanes.
enum Narrow16 { k16To555, k16ToBgr555, k16ToBgr565 };

// Each 16-bit lane is one 5-6-5 pixel with the field that lands in the low bits of the 5-5-5
// result at bits 0..4, green at 5..10 and the top field at 11..15.
template <Narrow16 kKind>
inline __m128i Convert8(__m128i p) {
  if constexpr (kKind == k16To555) {
    // Shifting right by one moves the top field to 10..14 and green's top five bits to 5..9. The
    // mask drops green's lowest bit, which fell into bit 4, and bits 0..4 are taken as they are.
    return _mm_or_si128(_mm_and_si128(_mm_srli_epi16(p, 1), Mask16(0x7FE0)),
                        _mm_and_si128(p, Mask16(0x001F)));
  } else if constexpr (kKind == k16ToBgr555) {
    // Bits 0..4 shifted left by 10 go to 10..14, green is handled as for k16To555, and the top
    // field shifted right by 11 goes to 0..4. The logical shift needs no mask.
    return _mm_or_si128(_mm_or_si128(_mm_and_si128(_mm_slli_epi16(p, 10), Mask16(0x7C00)),
                                     _mm_and_si128(_mm_srli_epi16(p, 1), Mask16(0x03E0))),
                        _mm_srli_epi16(p, 11));
  } else {
    // The 16-bit lane shift drops everything but the low field's five bits, now at 11..15, and
    // green keeps its place.
    return _mm_or_si128(_mm_or_si128(_mm_slli_epi16(p, 11), _mm_and_si128(p, Mask16(0x07E0))),
                        _mm_srli_epi16(p, 11));
  }
}

template <Narrow16 kKind>
inline uint32_t Convert16Pixel(uint32_t p) {
  if constexpr (kKind == k16To555) return Rgb565To555(p);
  if constexpr (kKind == k16ToBgr555) return Rgb565ToBgr555(p);
  return Rgb565ToBgr565(p);
}

template <Narrow16 kKind>
inline void RowRgb565To16(uint8_t* d, const uint8_t* src, int w) {
  int x = 0;
  for (; x + 8 <= w; x += 8) {
    const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 2 * x), Convert8<kKind>(p));
  }
  // With four to seven pixels left, an 8-byte load reads exactly four pixels (the upper lanes are
  // zero) and an 8-byte store writes them.
  if (x + 4 <= w) {
    const __m128i p = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + 2 * x));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 2 * x), Convert8<kKind>(p));
    x += 4;
  }
  for (; x < w; ++x) Store16(d + 2 * x, static_cast<uint16_t>(Convert16Pixel<kKind>(Load16(src + 2 * x))));
}

// Eight 5-6-5 pixels widened: the low and high 16 bits of each 32-bit result, built in
// 16-bit lanes and interleaved.
template <bool kRedLow>
inline void Widen8(__m128i p, __m128i* first4, __m128i* last4) {
  const __m128i blue = _mm_and_si128(_mm_slli_epi16(p, 3), Mask16(0x00F8));
  const __m128i green = _mm_and_si128(_mm_slli_epi16(p, 5), Mask16(0xFC00));
  const __m128i red = _mm_and_si128(_mm_srli_epi16(p, 8), Mask16(0x00F8));
  const __m128i low = _mm_or_si128(green, kRedLow ? red : blue);
  const __m128i high = kRedLow ? blue : red;
  *first4 = _mm_unpacklo_epi16(low, high);
  *last4 = _mm_unpackhi_epi16(low, high);
}

template <bool kRedLow>
inline uint32_t WidenPixel(uint32_t p) {
  return kRedLow ? Widen565Swapped(p) : Widen565(p);
}

template <bool kRedLow>
inline void RowRgb565To32(uint8_t* d, const uint8_t* src, int w) {
  int x = 0;
  for (; x + 8 <= w; x += 8) {
    __m128i a, b;
    Widen8<kRedLow>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * x)), &a, &b);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * x), a);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * x + 16), b);
  }
  // The 8-byte load fills lanes 0..3 only, so first4 is stored; last4 widens zero lanes and is
  // dropped.
  if (x + 4 <= w) {
    __m128i a, b;
    Widen8<kRedLow>(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + 2 * x)), &a, &b);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * x), a);
    x += 4;
  }
  for (; x < w; ++x) Store32(d + 4 * x, WidenPixel<kRedLow>(Load16(src + 2 * x)));
}

template <bool kRedLow>
inline void RowRgb565To24(uint8_t* d, const uint8_t* src, int w) {
  int x = 0;
  for (; x + 8 <= w; x += 8) {
    __m128i a, b;
    Widen8<kRedLow>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * x)), &a, &b);
    // The first store always has room: w - x >= 8 leaves 24 bytes, and its 4 junk bytes are
    // rewritten by the second store at 3 * x + 12.
    Store12(d + 3 * x, Pack4To12(a), true);
    // The second store needs 3 * (w - x) >= 28, so w - x >= 10; with 8 or 9 pixels left it writes
    // exactly 12 bytes.
    Store12(d + 3 * x + 12, Pack4To12(b), w - x >= 10);
  }
  if (x + 4 <= w) {
    __m128i a, b;
    Widen8<kRedLow>(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + 2 * x)), &a, &b);
    // Same bound as in RowRgb32To24: a 16-byte store needs six pixels left.
    Store12(d + 3 * x, Pack4To12(a), w - x >= 6);
    x += 4;
  }
  for (; x < w; ++x) Store24(d + 3 * x, WidenPixel<kRedLow>(Load16(src + 2 * x)));
}

// Palette sources: the 256 device_palette words are converted once per blit into the
// destination format, then each pixel is one look-up.
template <Narrow kKind>
void PaletteTo16(uint8_t* dest, int32_t dest_pitch) {
  alignas(16) uint16_t table[256];
  WalkDirtyRows(
      dest, dest_pitch,
      [&table](const ScreenContext& s) {
        if (s.device_palette == nullptr) return false;
        // The table is narrowed with the row routine itself. 256 entries make thirty-two 8-pixel
        // steps, so neither tail path runs. With a null device_palette no entry is written and
        // false is returned.
        RowRgb32To16<kKind>(reinterpret_cast<uint8_t*>(table),
                            reinterpret_cast<const uint8_t*>(s.device_palette), 256);
        return true;
      },
      [&table](uint8_t* d, const uint8_t* src, int w) {
        int x = 0;
        // One 32-bit load gives four index bytes. On x86's little-endian order, byte 0 of i is
        // src[x], and the 64-bit word puts table[src[x]] at the lowest address, matching the tail
        // loop.
        for (; x + 4 <= w; x += 4) {
          const uint32_t i = Load32(src + x);
          const uint64_t v = uint64_t{table[i & 0xFF]} | uint64_t{table[(i >> 8) & 0xFF]} << 16 |
                             uint64_t{table[(i >> 16) & 0xFF]} << 32 | uint64_t{table[i >> 24]} << 48;
          std::memcpy(d + 2 * x, &v, 8);
        }
        for (; x < w; ++x) Store16(d + 2 * x, table[src[x]]);
      });
}

// Fills table with the device palette in the framebuffer's red-high order (kRedHigh) or as
// it is, top byte cleared.
template <bool kRedHigh>
inline bool ConvertPalette32(const ScreenContext& s, uint32_t* table) {
  if (s.device_palette == nullptr) return false;
  // The loop makes sixty-four steps of four entries each.
  for (int i = 0; i < 256; i += 4) {
    __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.device_palette + i));
    if constexpr (kRedHigh) p = SwapRedBlue4(p);
    // _mm_store_si128 needs a 16-byte aligned address, which the alignas(16) tables of both
    // callers provide. Zeroing the top byte is what lets PaletteTo24 OR neighbouring pixels
    // together.
    _mm_store_si128(reinterpret_cast<__m128i*>(table + i), _mm_and_si128(p, Mask32(0x00FFFFFF)));
  }
  return true;
}

template <bool kRedHigh>
void PaletteTo24(uint8_t* dest, int32_t dest_pitch) {
  alignas(16) uint32_t table[256];
  WalkDirtyRows(
      dest, dest_pitch, [&table](const ScreenContext& s) { return ConvertPalette32<kRedHigh>(s, table); },
      [&table](uint8_t* d, const uint8_t* src, int w) {
        int x = 0;
        // Four 3-byte pixels go out as three 32-bit words, and each OR fills only free bytes. With
        // a as A0 A1 A2, b as B0 B1 B2, and so on, the words hold A0 A1 A2 B0, then B1 B2 C0 C1,
        // then C2 E0 E1 E2.
        for (; x + 4 <= w; x += 4, d += 12) {
          const uint32_t i = Load32(src + x);
          const uint32_t a = table[i & 0xFF], b = table[(i >> 8) & 0xFF];
          const uint32_t c = table[(i >> 16) & 0xFF], e = table[i >> 24];
          Store32(d, a | b << 24);
          Store32(d + 4, b >> 8 | c << 16);
          Store32(d + 8, c >> 16 | e << 8);
        }
        for (; x < w; ++x, d += 3) Store24(d, table[src[x]]);
      });
}

template <bool kRedHigh>
void PaletteTo32(uint8_t* dest, int32_t dest_pitch) {
  alignas(16) uint32_t table[256];
  WalkDirtyRows(
      dest, dest_pitch, [&table](const ScreenContext& s) { return ConvertPalette32<kRedHigh>(s, table); },
      [&table](uint8_t* d, const uint8_t* src, int w) {
        int x = 0;
        for (; x + 4 <= w; x += 4) {
          const uint32_t i = Load32(src + x);
          // _mm_set_epi32 takes the highest lane first, so lane 0, at the lowest address, gets
          // table[src[x]].
          const __m128i v = _mm_set_epi32(static_cast<int>(table[i >> 24]),
                                          static_cast<int>(table[(i >> 16) & 0xFF]),
                                          static_cast<int>(table[(i >> 8) & 0xFF]),
                                          static_cast<int>(table[i & 0xFF]));
          _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * x), v);
        }
        for (; x < w; ++x) Store32(d + 4 * x, table[src[x]]);
      });
}

// The row function is passed as a template argument, giving each converter the blitter's (dest,
// pitch) form that the table holds.
template <void (*Row)(uint8_t*, const uint8_t*, int)>
void Rows(uint8_t* dest, int32_t dest_pitch) {
  WalkDirtyRows(dest, dest_pitch, Row);
}

}  // namespace

// A device_palette word has red low, so the red-high destinations use the swapped narrowing.
void BlitPaletteToRgb555Sse2(uint8_t* d, int32_t p) { PaletteTo16<kBgr555>(d, p); }
void BlitPaletteToBgr555Sse2(uint8_t* d, int32_t p) { PaletteTo16<kRgb555>(d, p); }
void BlitPaletteToRgb565Sse2(uint8_t* d, int32_t p) { PaletteTo16<kBgr565>(d, p); }
void BlitPaletteToBgr565Sse2(uint8_t* d, int32_t p) { PaletteTo16<kRgb565>(d, p); }
// For 24 and 32 bits the same swap is made in ConvertPalette32: kRedHigh true exchanges bytes 0
// and 2 for the Rgb forms.
void BlitPaletteToRgb24Sse2(uint8_t* d, int32_t p) { PaletteTo24<true>(d, p); }
void BlitPaletteToBgr24Sse2(uint8_t* d, int32_t p) { PaletteTo24<false>(d, p); }
void BlitPaletteToRgb32Sse2(uint8_t* d, int32_t p) { PaletteTo32<true>(d, p); }
void BlitPaletteToBgr32Sse2(uint8_t* d, int32_t p) { PaletteTo32<false>(d, p); }

// For a 5-6-5 source, the Rgb565 destination needs no conversion, and the table holds a row copy
// in that cell.
void BlitRgb565ToRgb555Sse2(uint8_t* d, int32_t p) { Rows<RowRgb565To16<k16To555>>(d, p); }
void BlitRgb565ToBgr555Sse2(uint8_t* d, int32_t p) { Rows<RowRgb565To16<k16ToBgr555>>(d, p); }
void BlitRgb565ToBgr565Sse2(uint8_t* d, int32_t p) { Rows<RowRgb565To16<k16ToBgr565>>(d, p); }
// For 24 and 32 bits, false puts the top 5-6-5 field in byte 2 and true puts it in byte 0, as
// Widen8's kRedLow sets.
void BlitRgb565ToRgb24Sse2(uint8_t* d, int32_t p) { Rows<RowRgb565To24<false>>(d, p); }
void BlitRgb565ToBgr24Sse2(uint8_t* d, int32_t p) { Rows<RowRgb565To24<true>>(d, p); }
void BlitRgb565ToRgb32Sse2(uint8_t* d, int32_t p) { Rows<RowRgb565To32<false>>(d, p); }
void BlitRgb565ToBgr32Sse2(uint8_t* d, int32_t p) { Rows<RowRgb565To32<true>>(d, p); }

// 32-bit sources narrow through Narrow4Scaled, where the Rgb kinds put byte 2 in the top field and
// the Bgr kinds put byte 0 there.
void BlitRgb32ToRgb555Sse2(uint8_t* d, int32_t p) { Rows<RowRgb32To16<kRgb555>>(d, p); }
void BlitRgb32ToBgr555Sse2(uint8_t* d, int32_t p) { Rows<RowRgb32To16<kBgr555>>(d, p); }
void BlitRgb32ToRgb565Sse2(uint8_t* d, int32_t p) { Rows<RowRgb32To16<kRgb565>>(d, p); }
void BlitRgb32ToBgr565Sse2(uint8_t* d, int32_t p) { Rows<RowRgb32To16<kBgr565>>(d, p); }
// The 24-bit forms drop byte 3; true also exchanges bytes 0 and 2.
void BlitRgb32ToRgb24Sse2(uint8_t* d, int32_t p) { Rows<RowRgb32To24<false>>(d, p); }
void BlitRgb32ToBgr24Sse2(uint8_t* d, int32_t p) { Rows<RowRgb32To24<true>>(d, p); }
// Only the Bgr 32-bit destination needs a routine; the Rgb one is a row copy in the table.
void BlitRgb32ToBgr32Sse2(uint8_t* d, int32_t p) { Rows<RowRgb32ToBgr32>(d, p); }

// The widening cells come in both channel orders here; SelectBlitter rebuilds the widening
// tables for the same red_low, so the plain set's single table-driven routine agrees.
const BlitterSet kSse2Blitters = {{
    {{BlitRowCopy, BlitRowCopy},
     {BlitPaletteToRgb555Sse2, BlitPaletteToBgr555Sse2},
     {BlitPaletteToRgb565Sse2, BlitPaletteToBgr565Sse2},
     {BlitPaletteToRgb24Sse2, BlitPaletteToBgr24Sse2},
     {BlitPaletteToRgb32Sse2, BlitPaletteToBgr32Sse2}},
    {{nullptr, nullptr},
     {BlitRgb565ToRgb555Sse2, BlitRgb565ToBgr555Sse2},
     {BlitRowCopy, BlitRgb565ToBgr565Sse2},
     {BlitRgb565ToRgb24Sse2, BlitRgb565ToBgr24Sse2},
     {BlitRgb565ToRgb32Sse2, BlitRgb565ToBgr32Sse2}},
    {{nullptr, nullptr},
     {BlitRgb32ToRgb555Sse2, BlitRgb32ToBgr555Sse2},
     {BlitRgb32ToRgb565Sse2, BlitRgb32ToBgr565Sse2},
     {BlitRgb32ToRgb24Sse2, BlitRgb32ToBgr24Sse2},
     {BlitRowCopy, BlitRgb32ToBgr32Sse2}},
}};

}  // namespace kx::gfx
#endif
