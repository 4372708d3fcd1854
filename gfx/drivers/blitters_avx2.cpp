// SPDX-License-Identifier: GPL-2.0-or-later
// The packed-SIMD blitter set for processors with AVX2: eight to sixteen pixels per step,
// byte-identical to the plain set. Used only when the processor reports AVX2.
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include "gfx/drivers/blit_walk.h"
#include "gfx/drivers/blitters.h"

namespace kx::gfx {
namespace {

// The four 16-bit layouts a 32-bit pixel can narrow to: red in the top field (kRgb555, kRgb565) or
// blue in the top field (kBgr555, kBgr565).
enum Narrow { kRgb555, kBgr555, kRgb565, kBgr565 };

// Scalar form of the same narrowing, used for the last one to three pixels of a row that no vector
// step covers.
template <Narrow kKind>
inline uint32_t NarrowPixel(uint32_t p) {
  if constexpr (kKind == kRgb555) return PixelTo555(p);
  if constexpr (kKind == kBgr555) return PixelTo555Swapped(p);
  if constexpr (kKind == kRgb565) return PixelTo565(p);
  return PixelTo565Swapped(p);
}

// All loads and stores here are unaligned, so rows may start at any byte; Store64 writes only the
// low eight bytes of its vector.
inline __m256i Mask32(uint32_t m) { return _mm256_set1_epi32(static_cast<int>(m)); }
inline __m256i Mask16(uint16_t m) { return _mm256_set1_epi16(static_cast<short>(m)); }
inline __m256i Load256(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
inline void Store256(uint8_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
inline __m128i Load128(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void Store128(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
inline void Store64(uint8_t* p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); }

// Eight 32-bit pixels narrowed into the low halves of their lanes. Scaled up 32 times for
// 5-6-5 and 64 times for 5-5-5, green (cut to its top bits) is already in place; red and
// blue, each cut to its top five bits, meet in one multiply-add of the 16-bit halves.
template <Narrow kKind>
inline __m256i Narrow8(__m256i p) {
  constexpr bool k565 = kKind == kRgb565 || kKind == kBgr565;
  constexpr bool kRedHigh = kKind == kRgb565 || kKind == kRgb555;
  constexpr int kLow = k565 ? 4 : 8;  // the low field's place, scaled
  // The 16-bit multiplier pair: 8192 goes to whichever half holds the top field and kLow to the
  // other, so madd computes top*8192 + low*kLow in each 32-bit lane; both inputs are at most 0xF8,
  // so nothing overflows.
  const __m256i factors = _mm256_set1_epi32(kRedHigh ? 8192 << 16 | kLow : kLow << 16 | 8192);
  const __m256i red_blue = _mm256_madd_epi16(_mm256_and_si256(p, Mask32(0x00F800F8)), factors);
  const __m256i scaled = _mm256_or_si256(red_blue, _mm256_and_si256(p, Mask32(k565 ? 0xFC00 : 0xF800)));
  // Worked for kRgb565 with pixel 0x00FFFFFF: red_blue is 0xF8*8192 + 0xF8*4 = 0x1F03E0, or-ing
  // green 0xFC00 gives 0x1FFFE0, and the shift by 5 yields 0xFFFF.
  return _mm256_srli_epi32(scaled, k565 ? 5 : 6);
}

// Sixteen values 0..0xFFFF in 32-bit lanes to sixteen 16-bit lanes in pixel order.
inline __m256i Pack32To16(__m256i a, __m256i b) {
  // packus works per 128-bit lane, leaving the 64-bit quarters as a0-3, b0-3, a4-7, b4-7; 0xD8
  // reorders them to quarters 0, 2, 1, 3. Inputs never exceed 0xFFFF, so the unsigned saturation
  // never changes a value.
  return _mm256_permute4x64_epi64(_mm256_packus_epi32(a, b), 0xD8);
}

template <Narrow kKind>
inline void RowRgb32To16(uint8_t* d, const uint8_t* src, int w) {
  int x = 0;
  // Sixteen pixels per step: two 32-byte loads of source, one 32-byte store of destination.
  for (; x + 16 <= w; x += 16) {
    const __m256i a = Narrow8<kKind>(Load256(src + 4 * x));
    const __m256i b = Narrow8<kKind>(Load256(src + 4 * x + 32));
    Store256(d + 2 * x, Pack32To16(a, b));
  }
  // With a passed twice, the low 128 bits of the pack hold a0..a7, exactly the eight results.
  if (x + 8 <= w) {
    const __m256i a = Narrow8<kKind>(Load256(src + 4 * x));
    Store128(d + 2 * x, _mm256_castsi256_si128(Pack32To16(a, a)));
    x += 8;
  }
  // Loads exactly 16 bytes (four pixels) so the source row is never read past its end; the zeroed
  // upper lanes are packed but only the first eight bytes are stored.
  if (x + 4 <= w) {
    const __m256i a = Narrow8<kKind>(_mm256_zextsi128_si256(Load128(src + 4 * x)));
    Store64(d + 2 * x, _mm256_castsi256_si128(Pack32To16(a, a)));
    x += 4;
  }
  // At most three pixels remain here.
  for (; x < w; ++x) Store16(d + 2 * x, static_cast<uint16_t>(NarrowPixel<kKind>(Load32(src + 4 * x))));
}

// Byte orders of one 128-bit lane: the low three bytes of each 32-bit pixel packed into bytes
// 0..11, as they are (kSwap false) or with bytes 0 and 2 exchanged.
inline __m256i PackShuffle(bool swap) {
  // The -1 entries zero their bytes, so byte positions 12..15 of each 128-bit lane end up zero.
  return swap ? _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1,
                                 2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1)
              : _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,
                                 0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
}

// Eight 32-bit pixels to 24 bytes in bytes 0..23 (24..31 zero).
template <bool kSwap>
inline __m256i Pack8To24(__m256i p) {
  const __m256i lanes = _mm256_shuffle_epi8(p, PackShuffle(kSwap));
  // Dwords 3 and 7 hold the zeroed bytes; moving them to the top leaves the two lanes' 12 bytes
  // contiguous in bytes 0..23.
  return _mm256_permutevar8x32_epi32(lanes, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7));
}

// Stores 24 bytes; the 32-byte store only when at least eight more bytes of the row follow.
inline void Store24x8(uint8_t* d, __m256i v, bool room) {
  // The caller passes room as w - x >= 11: eight pixels start 3*x bytes in, and a 32-byte store
  // needs 32 of the remaining 3*(w - x) bytes, so 11 pixels (33 bytes) fit while 10 (30 bytes)
  // would write 2 past the row. The 8 extra zero bytes land where the next pixels go and are
  // overwritten by the later steps, since x only rises.
  if (room) {
    Store256(d, v);
  } else {
    Store128(d, _mm256_castsi256_si128(v));
    Store64(d + 16, _mm256_extracti128_si256(v, 1));
  }
}

// Four pixels to 12 bytes, stored exactly.
template <bool kSwap>
inline void Store4To12(uint8_t* d, __m128i p) {
  // The low lane of the shuffle mask packs the four pixels into bytes 0..11; Store64 plus the
  // third dword write exactly those 12 bytes.
  const __m128i v = _mm_shuffle_epi8(p, _mm256_castsi256_si128(PackShuffle(kSwap)));
  Store64(d, v);
  Store32(d + 8, static_cast<uint32_t>(_mm_extract_epi32(v, 2)));
}

template <bool kSwap>
inline void RowRgb32To24(uint8_t* d, const uint8_t* src, int w) {
  int x = 0;
  // Each step reads 32 source bytes and writes 24 destination bytes.
  for (; x + 8 <= w; x += 8) Store24x8(d + 3 * x, Pack8To24<kSwap>(Load256(src + 4 * x)), w - x >= 11);
  if (x + 4 <= w) {
    Store4To12<kSwap>(d + 3 * x, Load128(src + 4 * x));
    x += 4;
  }
  // At most three pixels remain; kSwap selects the scalar red/blue exchange for them.
  for (; x < w; ++x) {
    const uint32_t c = Load32(src + 4 * x);
    Store24(d + 3 * x, kSwap ? SwapRedBlue(c) : c);
  }
}

inline __m256i SwapRedBlue8(__m256i p) {
  // Exchanges bytes 0 and 2 of every pixel and keeps bytes 1 and 3 in place.
  return _mm256_shuffle_epi8(p, _mm256_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15,
                                                 2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15));
}

inline void RowRgb32ToBgr32(uint8_t* d, const uint8_t* src, int w) {
  int x = 0;
  // Eight pixels per step, then four from a zero-extended 16-byte load, then at most three scalar
  // pixels.
  for (; x + 8 <= w; x += 8) Store256(d + 4 * x, SwapRedBlue8(Load256(src + 4 * x)));
  if (x + 4 <= w) {
    Store128(d + 4 * x, _mm256_castsi256_si128(SwapRedBlue8(_mm256_zextsi128_si256(Load128(src + 4 * x)))));
    x += 4;
  }
  for (; x < w; ++x) Store32(d + 4 * x, SwapRedBlue(Load32(src + 4 * x)));
}

// 5-6-5 sources, sixteen pixels in 16-bit lanes.
enum Narrow16 { k16To555, k16ToBgr555, k16ToBgr565 };

template <Narrow16 kKind>
inline __m256i Convert16(__m256i p) {
  // The shift by 1 moves red (bits 11..15) to 10..14 and green's top five bits to 5..9; the mask
  // drops green's low bit, which lands in bit 4, and blue stays in bits 0..4.
  if constexpr (kKind == k16To555) {
    return _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi16(p, 1), Mask16(0x7FE0)),
                           _mm256_and_si256(p, Mask16(0x001F)));
  } else if constexpr (kKind == k16ToBgr555) {
    // Blue moves from 0..4 to 10..14, green's top five bits to 5..9, and red shifts down from
    // 11..15 to 0..4.
    return _mm256_or_si256(
        _mm256_or_si256(_mm256_and_si256(_mm256_slli_epi16(p, 10), Mask16(0x7C00)),
                        _mm256_and_si256(_mm256_srli_epi16(p, 1), Mask16(0x03E0))),
        _mm256_srli_epi16(p, 11));
  } else {
    // A 16-bit left shift by 11 keeps only blue's five bits, now at 11..15; green stays and red
    // drops to 0..4.
    return _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi16(p, 11), _mm256_and_si256(p, Mask16(0x07E0))),
                           _mm256_srli_epi16(p, 11));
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
  // Sixteen pixels fill one 32-byte vector.
  for (; x + 16 <= w; x += 16) Store256(d + 2 * x, Convert16<kKind>(Load256(src + 2 * x)));
  if (x + 8 <= w) {
    Store128(d + 2 * x, _mm256_castsi256_si128(Convert16<kKind>(_mm256_zextsi128_si256(Load128(src + 2 * x)))));
    x += 8;
  }
  if (x + 4 <= w) {
    // An eight-byte load, so exactly four source pixels are read.
    const __m128i p = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + 2 * x));
    Store64(d + 2 * x, _mm256_castsi256_si128(Convert16<kKind>(_mm256_zextsi128_si256(p))));
    x += 4;
  }
  // At most three pixels remain.
  for (; x < w; ++x) Store16(d + 2 * x, static_cast<uint16_t>(Convert16Pixel<kKind>(Load16(src + 2 * x))));
}

template <bool kRedLow>
inline uint32_t WidenPixel(uint32_t p) {
  return kRedLow ? Widen565Swapped(p) : Widen565(p);
}

// Eight 5-6-5 pixels (zero-extended into 32-bit lanes) widened.
template <bool kRedLow>
inline __m256i Widen8(__m256i p) {
  // Green (bits 5..10) moves to 10..15, the top six bits of the middle byte.
  const __m256i green = _mm256_and_si256(_mm256_slli_epi32(p, 5), Mask32(0x0000FC00));
  if constexpr (kRedLow) {
    // Red-low order: red's five bits go to 3..7 and blue's to 19..23.
    const __m256i red = _mm256_and_si256(_mm256_srli_epi32(p, 8), Mask32(0x000000F8));
    const __m256i blue = _mm256_and_si256(_mm256_slli_epi32(p, 19), Mask32(0x00F80000));
    return _mm256_or_si256(_mm256_or_si256(red, green), blue);
  } else {
    // Red-high order: red to 19..23, blue to 3..7. For example 0xFFFF widens to 0x00F8FCF8; the
    // low bits of each byte and the top byte stay zero.
    const __m256i red = _mm256_and_si256(_mm256_slli_epi32(p, 8), Mask32(0x00F80000));
    const __m256i blue = _mm256_and_si256(_mm256_slli_epi32(p, 3), Mask32(0x000000F8));
    return _mm256_or_si256(_mm256_or_si256(red, green), blue);
  }
}

// Zero-extends eight (or four, upper lanes then zero) 16-bit pixels into 32-bit lanes; both read
// exactly those pixels' bytes.
inline __m256i LoadWiden8(const uint8_t* src) { return _mm256_cvtepu16_epi32(Load128(src)); }
inline __m256i LoadWiden4(const uint8_t* src) {
  return _mm256_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(src)));
}

template <bool kRedLow>
inline void RowRgb565To32(uint8_t* d, const uint8_t* src, int w) {
  int x = 0;
  // Sixteen pixels per step as two eight-pixel halves, each filling one 32-byte store.
  for (; x + 16 <= w; x += 16) {
    Store256(d + 4 * x, Widen8<kRedLow>(LoadWiden8(src + 2 * x)));
    Store256(d + 4 * x + 32, Widen8<kRedLow>(LoadWiden8(src + 2 * x + 16)));
  }
  if (x + 8 <= w) {
    Store256(d + 4 * x, Widen8<kRedLow>(LoadWiden8(src + 2 * x)));
    x += 8;
  }
  if (x + 4 <= w) {
    Store128(d + 4 * x, _mm256_castsi256_si128(Widen8<kRedLow>(LoadWiden4(src + 2 * x))));
    x += 4;
  }
  for (; x < w; ++x) Store32(d + 4 * x, WidenPixel<kRedLow>(Load16(src + 2 * x)));
}

template <bool kRedLow>
inline void RowRgb565To24(uint8_t* d, const uint8_t* src, int w) {
  int x = 0;
  // Widen8 has already placed red and blue for kRedLow, so the packing copies bytes without a
  // second swap.
  for (; x + 8 <= w; x += 8)
    Store24x8(d + 3 * x, Pack8To24<false>(Widen8<kRedLow>(LoadWiden8(src + 2 * x))), w - x >= 11);
  if (x + 4 <= w) {
    Store4To12<false>(d + 3 * x, _mm256_castsi256_si128(Widen8<kRedLow>(LoadWiden4(src + 2 * x))));
    x += 4;
  }
  for (; x < w; ++x) Store24(d + 3 * x, WidenPixel<kRedLow>(Load16(src + 2 * x)));
}

// Palette sources: the 256 device_palette words are converted once per blit into the
// destination format (zero-extended to 32 bits), then gathered eight at a time.
inline __m256i Gather8(const uint32_t* table, const uint8_t* indices) {
  // Reads exactly eight index bytes; each index 0..255 scaled by 4 picks one word of the 256-entry
  // table.
  const __m256i i = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(indices)));
  return _mm256_i32gather_epi32(reinterpret_cast<const int*>(table), i, 4);
}

template <Narrow kKind>
inline bool ConvertPalette16(const ScreenContext& s, uint32_t* table) {
  // With no device palette the table is left untouched and false is returned.
  if (s.device_palette == nullptr) return false;
  // 256 entries in 32 steps of eight.
  for (int i = 0; i < 256; i += 8) {
    const __m256i p = Load256(reinterpret_cast<const uint8_t*>(s.device_palette + i));
    // Entries are at most 0xFFFF, zero-extended, so the later Pack32To16 reproduces them exactly.
    Store256(reinterpret_cast<uint8_t*>(table + i), Narrow8<kKind>(p));
  }
  return true;
}

// The device palette in the framebuffer's red-high order (kRedHigh) or as it is, top byte
// cleared.
template <bool kRedHigh>
inline bool ConvertPalette32(const ScreenContext& s, uint32_t* table) {
  if (s.device_palette == nullptr) return false;
  for (int i = 0; i < 256; i += 8) {
    __m256i p = Load256(reinterpret_cast<const uint8_t*>(s.device_palette + i));
    if constexpr (kRedHigh) p = SwapRedBlue8(p);
    // The top byte is cleared so 32-bit destinations get a zero top byte and 24-bit stores see
    // only colour bytes.
    Store256(reinterpret_cast<uint8_t*>(table + i), _mm256_and_si256(p, Mask32(0x00FFFFFF)));
  }
  return true;
}

template <Narrow kKind>
void PaletteTo16(uint8_t* dest, int32_t dest_pitch) {
  // The table lives on the stack of each call and both callbacks capture it by reference: the
  // first fills it from the context, the second reads it per row.
  alignas(32) uint32_t table[256];
  WalkDirtyRows(
      dest, dest_pitch, [&table](const ScreenContext& s) { return ConvertPalette16<kKind>(s, table); },
      [&table](uint8_t* d, const uint8_t* src, int w) {
        int x = 0;
        // Two eight-index gathers per step give sixteen 16-bit results in one store.
        for (; x + 16 <= w; x += 16)
          Store256(d + 2 * x, Pack32To16(Gather8(table, src + x), Gather8(table, src + x + 8)));
        if (x + 8 <= w) {
          const __m256i a = Gather8(table, src + x);
          Store128(d + 2 * x, _mm256_castsi256_si128(Pack32To16(a, a)));
          x += 8;
        }
        // At most seven pixels remain; each is a direct table lookup.
        for (; x < w; ++x) Store16(d + 2 * x, static_cast<uint16_t>(table[src[x]]));
      });
}

template <bool kRedHigh>
void PaletteTo24(uint8_t* dest, int32_t dest_pitch) {
  alignas(32) uint32_t table[256];
  WalkDirtyRows(
      dest, dest_pitch, [&table](const ScreenContext& s) { return ConvertPalette32<kRedHigh>(s, table); },
      [&table](uint8_t* d, const uint8_t* src, int w) {
        int x = 0;
        // No four-pixel step here, so up to seven pixels fall to the scalar loop; the table is
        // already in destination order, hence the unswapped packing.
        for (; x + 8 <= w; x += 8)
          Store24x8(d + 3 * x, Pack8To24<false>(Gather8(table, src + x)), w - x >= 11);
        for (; x < w; ++x) Store24(d + 3 * x, table[src[x]]);
      });
}

template <bool kRedHigh>
void PaletteTo32(uint8_t* dest, int32_t dest_pitch) {
  alignas(32) uint32_t table[256];
  WalkDirtyRows(
      dest, dest_pitch, [&table](const ScreenContext& s) { return ConvertPalette32<kRedHigh>(s, table); },
      [&table](uint8_t* d, const uint8_t* src, int w) {
        int x = 0;
        // Each gather yields eight finished destination pixels.
        for (; x + 8 <= w; x += 8) Store256(d + 4 * x, Gather8(table, src + x));
        for (; x < w; ++x) Store32(d + 4 * x, table[src[x]]);
      });
}

// Turns a row function into a BlitFunction by fixing it as a template argument.
template <void (*Row)(uint8_t*, const uint8_t*, int)>
void Rows(uint8_t* dest, int32_t dest_pitch) {
  WalkDirtyRows(dest, dest_pitch, Row);
}

}  // namespace

// A device_palette word has red low, so the red-high destinations use the swapped narrowing.
void BlitPaletteToRgb555Avx2(uint8_t* d, int32_t p) { PaletteTo16<kBgr555>(d, p); }
void BlitPaletteToBgr555Avx2(uint8_t* d, int32_t p) { PaletteTo16<kRgb555>(d, p); }
void BlitPaletteToRgb565Avx2(uint8_t* d, int32_t p) { PaletteTo16<kBgr565>(d, p); }
void BlitPaletteToBgr565Avx2(uint8_t* d, int32_t p) { PaletteTo16<kRgb565>(d, p); }
// The 24- and 32-bit red-high destinations swap red and blue of the red-low palette word; the Bgr
// ones take it as it is.
void BlitPaletteToRgb24Avx2(uint8_t* d, int32_t p) { PaletteTo24<true>(d, p); }
void BlitPaletteToBgr24Avx2(uint8_t* d, int32_t p) { PaletteTo24<false>(d, p); }
void BlitPaletteToRgb32Avx2(uint8_t* d, int32_t p) { PaletteTo32<true>(d, p); }
void BlitPaletteToBgr32Avx2(uint8_t* d, int32_t p) { PaletteTo32<false>(d, p); }

// 5-6-5 sources use their own shifts; Rgb565 to Rgb565 needs no conversion and is the row copy in
// the table below.
void BlitRgb565ToRgb555Avx2(uint8_t* d, int32_t p) { Rows<RowRgb565To16<k16To555>>(d, p); }
void BlitRgb565ToBgr555Avx2(uint8_t* d, int32_t p) { Rows<RowRgb565To16<k16ToBgr555>>(d, p); }
void BlitRgb565ToBgr565Avx2(uint8_t* d, int32_t p) { Rows<RowRgb565To16<k16ToBgr565>>(d, p); }
// The template flag is red_low: false widens to red-high order, true to red-low.
void BlitRgb565ToRgb24Avx2(uint8_t* d, int32_t p) { Rows<RowRgb565To24<false>>(d, p); }
void BlitRgb565ToBgr24Avx2(uint8_t* d, int32_t p) { Rows<RowRgb565To24<true>>(d, p); }
void BlitRgb565ToRgb32Avx2(uint8_t* d, int32_t p) { Rows<RowRgb565To32<false>>(d, p); }
void BlitRgb565ToBgr32Avx2(uint8_t* d, int32_t p) { Rows<RowRgb565To32<true>>(d, p); }

// 32-bit sources keep red high, so the Rgb destinations use the unswapped narrowing.
void BlitRgb32ToRgb555Avx2(uint8_t* d, int32_t p) { Rows<RowRgb32To16<kRgb555>>(d, p); }
void BlitRgb32ToBgr555Avx2(uint8_t* d, int32_t p) { Rows<RowRgb32To16<kBgr555>>(d, p); }
void BlitRgb32ToRgb565Avx2(uint8_t* d, int32_t p) { Rows<RowRgb32To16<kRgb565>>(d, p); }
void BlitRgb32ToBgr565Avx2(uint8_t* d, int32_t p) { Rows<RowRgb32To16<kBgr565>>(d, p); }
void BlitRgb32ToRgb24Avx2(uint8_t* d, int32_t p) { Rows<RowRgb32To24<false>>(d, p); }
void BlitRgb32ToBgr24Avx2(uint8_t* d, int32_t p) { Rows<RowRgb32To24<true>>(d, p); }
void BlitRgb32ToBgr32Avx2(uint8_t* d, int32_t p) { Rows<RowRgb32ToBgr32>(d, p); }

// Indexed [source][dest index][red_low] as in BlitterSet; identical formats map to BlitRowCopy,
// and 16- and 32-bit sources have no 8-bit converter.
const BlitterSet kAvx2Blitters = {{
    {{BlitRowCopy, BlitRowCopy},
     {BlitPaletteToRgb555Avx2, BlitPaletteToBgr555Avx2},
     {BlitPaletteToRgb565Avx2, BlitPaletteToBgr565Avx2},
     {BlitPaletteToRgb24Avx2, BlitPaletteToBgr24Avx2},
     {BlitPaletteToRgb32Avx2, BlitPaletteToBgr32Avx2}},
    {{nullptr, nullptr},
     {BlitRgb565ToRgb555Avx2, BlitRgb565ToBgr555Avx2},
     {BlitRowCopy, BlitRgb565ToBgr565Avx2},
     {BlitRgb565ToRgb24Avx2, BlitRgb565ToBgr24Avx2},
     {BlitRgb565ToRgb32Avx2, BlitRgb565ToBgr32Avx2}},
    {{nullptr, nullptr},
     {BlitRgb32ToRgb555Avx2, BlitRgb32ToBgr555Avx2},
     {BlitRgb32ToRgb565Avx2, BlitRgb32ToBgr565Avx2},
     {BlitRgb32ToRgb24Avx2, BlitRgb32ToBgr24Avx2},
     {BlitRowCopy, BlitRgb32ToBgr32Avx2}},
}};

}  // namespace kx::gfx
#endif
