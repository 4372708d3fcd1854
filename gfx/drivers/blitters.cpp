// SPDX-License-Identifier: GPL-2.0-or-later
// The plain blitter set, the shared row copy, the widening tables and SelectBlitter.
// The packed set lives in blitters_simd.cpp.
#include "gfx/drivers/blitters.h"

#include <cstring>

#include "gfx/drivers/blit_walk.h"
#include "gfx/screen.h"
#include "gfx/simd.h"

namespace kx::gfx {

// The tables live in blitter_scratch. SelectBlitterTier builds them there before it hands out a
// blitter, and the 5-6-5 widening blitters read them through this on every blit, so they hold the
// red_low of the last selection.
WideningTables* ActiveWideningTables() {
  return reinterpret_cast<WideningTables*>(blitter_scratch);
}

// A 5-6-5 pixel splits into a low byte (blue and the low three green bits) and a high byte (the
// high three green bits and red), and lo[low] | hi[high] is the 32-bit pixel. For example, with
// red_low 0, pixel 0xF800 gives lo[0x00] = 0 and hi[0xF8] = 0xF80000. The low three bits of each
// channel stay zero, as in Widen565.
void BuildWideningTables(WideningTables* tables, int red_low) {
  for (uint32_t i = 0; i < 256; ++i) {
    if (red_low) {
      tables->lo[i] = (i & 0x1F) << 19 | (i & 0xE0) << 5;
      tables->hi[i] = (i & 0x07) << 13 | (i & 0xF8);
    } else {
      tables->lo[i] = (i & 0x1F) << 3 | (i & 0xE0) << 5;
      tables->hi[i] = (i & 0x07) << 13 | (i & 0xF8) << 16;
    }
  }
}

// Any other depth gives -1, and then BlitRowCopy returns at once and BlitterForCell answers
// nullptr.
int BlitSourceForDepth(int depth) {
  switch (depth) {
    case 1: case 2: case 4: case 8: return BLIT_SOURCE_PALETTE;
    case 15: case 16: return BLIT_SOURCE_16;
    case 24: case 32: return BLIT_SOURCE_32;
    default: return -1;
  }
}

// The row copy: framebuffer pixels unchanged, w pixels of the depth's size per row (the whole
// pitch in every mode). Runs of dirty rows go in one copy when both sides are contiguous.
void BlitRowCopy(uint8_t* dest, int32_t dest_pitch) {
  const ScreenContext* s = screen_context;
  if (s == nullptr || s->framebuffer == nullptr || s->dirty_lines == nullptr) return;
  const int source = BlitSourceForDepth(s->depth);
  if (source < 0 || s->w <= 0 || s->h <= 0) return;
  // Depths below 8 also count as one byte per pixel here. For example, w 640 at depth 16 gives
  // 1280 bytes.
  const size_t bytes = static_cast<size_t>(s->w) * (source == BLIT_SOURCE_PALETTE ? 1
                                                    : source == BLIT_SOURCE_16    ? 2
                                                                                  : 4);
  // One destination row per framebuffer row, equal pitches and rows without padding mean that a
  // run of consecutive dirty rows is one contiguous block on both sides.
  if (s->scanline_size == 1 && dest_pitch == s->pitch && bytes == static_cast<size_t>(s->pitch)) {
    const uint8_t* dirty = s->dirty_lines;
    for (int k = 0; k < s->h;) {
      if (!dirty[k]) {
        ++k;
        continue;
      }
      // The run ends at the first clean row or the bottom. For example, dirty rows 3, 4 and 5
      // become one memcpy of 3 * bytes at offset 3 * pitch.
      int end = k + 1;
      while (end < s->h && dirty[end]) ++end;
      const ptrdiff_t offset = static_cast<ptrdiff_t>(k) * s->pitch;
      std::memcpy(dest + offset, s->framebuffer + offset, bytes * (end - k));
      k = end;
    }
    return;
  }
  // Otherwise WalkDirtyRows copies each dirty row once for every one of its scanline_size
  // destination rows.
  WalkDirtyRows(dest, dest_pitch,
                [bytes](uint8_t* d, const uint8_t* src, int) { std::memcpy(d, src, bytes); });
}

namespace {

// The device palette converted once per blit into finished destination values, so that a
// row is one table look-up per pixel.
template <uint32_t (*Convert)(uint32_t)>
auto ConvertPalette(uint32_t* table) {
  // This is the prepare step of WalkDirtyRows. Without a device_palette it answers false, so
  // nothing is written. All 256 entries are filled, so any source byte indexes a finished value.
  return [table](const ScreenContext& s) {
    if (s.device_palette == nullptr) return false;
    for (int i = 0; i < 256; ++i) table[i] = Convert(s.device_palette[i]);
    return true;
  };
}

// A device_palette word has red low: as it is it is already the red-low 32-bit form.
inline uint32_t PaletteAsRedLow(uint32_t c) { return c & 0x00FFFFFF; }
// For example, 0x00112233 becomes 0x00332211.
inline uint32_t PaletteAsRedHigh(uint32_t c) { return SwapRedBlue(c) & 0x00FFFFFF; }

// 15- and 16-bit destinations: two pixels per 32-bit store, the first in the low half.
template <typename Convert>
inline void Row16(uint8_t* d, int w, Convert convert) {
  // For example, w 5 gives two 32-bit stores for pixels 0 to 3, then one 16-bit store for pixel 4.
  int x = 0;
  for (; x + 2 <= w; x += 2, d += 4) Store32(d, convert(x) | convert(x + 1) << 16);
  if (x < w) Store16(d, static_cast<uint16_t>(convert(x)));
}

// The rows read the table through a local pointer: the byte stores could alias anything
// reached through the closure, a local the compiler keeps in a register.
template <uint32_t (*Narrow)(uint32_t)>
void PaletteTo16(uint8_t* dest, int32_t dest_pitch) {
  // The table is filled by prepare before the first dirty row is converted, and it lives only for
  // this blit.
  uint32_t table[256];
  WalkDirtyRows(dest, dest_pitch, ConvertPalette<Narrow>(table), [&table](uint8_t* d, const uint8_t* src, int w) {
    const uint32_t* const t = table;
    Row16(d, w, [t, src](int x) { return t[src[x]]; });
  });
}

// Each pixel takes three bytes; byte 3 of the table value is dropped by Store24.
template <uint32_t (*Convert)(uint32_t)>
void PaletteTo24(uint8_t* dest, int32_t dest_pitch) {
  uint32_t table[256];
  WalkDirtyRows(dest, dest_pitch, ConvertPalette<Convert>(table), [&table](uint8_t* d, const uint8_t* src, int w) {
    const uint32_t* const t = table;
    for (int x = 0; x < w; ++x, d += 3) Store24(d, t[src[x]]);
  });
}

template <uint32_t (*Convert)(uint32_t)>
void PaletteTo32(uint8_t* dest, int32_t dest_pitch) {
  uint32_t table[256];
  WalkDirtyRows(dest, dest_pitch, ConvertPalette<Convert>(table), [&table](uint8_t* d, const uint8_t* src, int w) {
    const uint32_t* const t = table;
    int x = 0;
    // The value of pixel x forms the low 32 bits of the 8-byte store, and an odd last pixel gets a
    // 4-byte store.
    for (; x + 2 <= w; x += 2, d += 8) {  // two pixels per store: stores, not loads, bound this
      const uint64_t two = t[src[x]] | static_cast<uint64_t>(t[src[x + 1]]) << 32;
      std::memcpy(d, &two, 8);
    }
    if (x < w) Store32(d, t[src[x]]);
  });
}

// Source pixels are two bytes each, read with unaligned-safe loads. There is no prepare step, so
// nothing is needed before the first row.
template <uint32_t (*Convert)(uint32_t)>
void Rgb565To16(uint8_t* dest, int32_t dest_pitch) {
  WalkDirtyRows(dest, dest_pitch, [](uint8_t* d, const uint8_t* src, int w) {
    Row16(d, w, [&](int x) { return Convert(Load16(src + 2 * x)); });
  });
}

template <uint32_t (*Narrow)(uint32_t)>
void Rgb32To16(uint8_t* dest, int32_t dest_pitch) {
  WalkDirtyRows(dest, dest_pitch, [](uint8_t* d, const uint8_t* src, int w) {
    Row16(d, w, [&](int x) { return Narrow(Load32(src + 4 * x)); });
  });
}

// kRedLow is fixed at compile time. The red-low form swaps bytes 0 and 2 before the low three
// bytes are stored.
template <bool kRedLow>
void Rgb32To24(uint8_t* dest, int32_t dest_pitch) {
  WalkDirtyRows(dest, dest_pitch, [](uint8_t* d, const uint8_t* src, int w) {
    for (int x = 0; x < w; ++x, d += 3) {
      const uint32_t c = Load32(src + 4 * x);
      Store24(d, kRedLow ? SwapRedBlue(c) : c);
    }
  });
}

}  // namespace

// Palette words have red low, so the red-high (Rgb) destinations use the Swapped narrowing and the
// Bgr ones the plain narrowing.
void BlitPaletteToRgb555(uint8_t* d, int32_t p) { PaletteTo16<PixelTo555Swapped>(d, p); }
void BlitPaletteToBgr555(uint8_t* d, int32_t p) { PaletteTo16<PixelTo555>(d, p); }
void BlitPaletteToRgb565(uint8_t* d, int32_t p) { PaletteTo16<PixelTo565Swapped>(d, p); }
void BlitPaletteToBgr565(uint8_t* d, int32_t p) { PaletteTo16<PixelTo565>(d, p); }
void BlitPaletteToRgb24(uint8_t* d, int32_t p) { PaletteTo24<PaletteAsRedHigh>(d, p); }
void BlitPaletteToBgr24(uint8_t* d, int32_t p) { PaletteTo24<PaletteAsRedLow>(d, p); }
void BlitPaletteToRgb32(uint8_t* d, int32_t p) { PaletteTo32<PaletteAsRedHigh>(d, p); }
void BlitPaletteToBgr32(uint8_t* d, int32_t p) { PaletteTo32<PaletteAsRedLow>(d, p); }

// The 5-6-5 to 5-6-5 cell with red_low 0 is BlitRowCopy in kPlainBlitters, so it has no converter
// here.
void BlitRgb565ToRgb555(uint8_t* d, int32_t p) { Rgb565To16<Rgb565To555>(d, p); }
void BlitRgb565ToBgr555(uint8_t* d, int32_t p) { Rgb565To16<Rgb565ToBgr555>(d, p); }
void BlitRgb565ToBgr565(uint8_t* d, int32_t p) { Rgb565To16<Rgb565ToBgr565>(d, p); }

// Four pixels per step into three 32-bit stores, then two and then one pixel.
void BlitRgb565To24(uint8_t* dest, int32_t dest_pitch) {
  // The widening tables must already hold the red_low the blitter was chosen for, because this one
  // function serves both red_low cells.
  const WideningTables* t = ActiveWideningTables();
  if (t == nullptr) return;
  WalkDirtyRows(dest, dest_pitch, [t](uint8_t* d, const uint8_t* src, int w) {
    auto widen = [&](int x) {
      const uint32_t p = Load16(src + 2 * x);
      return t->lo[p & 0xFF] | t->hi[p >> 8];
    };
    int x = 0;
    // Four 24-bit pixels make 12 bytes. The first word holds a's three bytes and b's low byte, the
    // second b's upper two bytes and c's low two, and the third c's top byte and e's three.
    for (; x + 4 <= w; x += 4, d += 12) {
      const uint32_t a = widen(x), b = widen(x + 1), c = widen(x + 2), e = widen(x + 3);
      Store32(d, (a & 0xFFFFFF) | b << 24);
      Store32(d + 4, ((b >> 8) & 0xFFFF) | c << 16);
      Store32(d + 8, ((c >> 16) & 0xFF) | e << 8);
    }
    // At most three pixels remain here. Two of them take six bytes, as a 32-bit store and a 16-bit
    // store.
    if (x + 2 <= w) {
      const uint32_t a = widen(x), b = widen(x + 1);
      Store32(d, (a & 0xFFFFFF) | b << 24);
      Store16(d + 4, static_cast<uint16_t>(b >> 8));
      x += 2;
      d += 6;
    }
    if (x < w) Store24(d, widen(x));
  });
}

// Two pixels per step, then an odd last pixel.
void BlitRgb565To32(uint8_t* dest, int32_t dest_pitch) {
  const WideningTables* t = ActiveWideningTables();
  if (t == nullptr) return;
  WalkDirtyRows(dest, dest_pitch, [t](uint8_t* d, const uint8_t* src, int w) {
    int x = 0;
    for (; x + 2 <= w; x += 2, d += 8) {
      // One load reads two source pixels. Bytes 0 and 1 of pair are pixel x and bytes 2 and 3 are
      // pixel x + 1, each split into its low byte for lo and its high byte for hi.
      const uint32_t pair = Load32(src + 2 * x);
      Store32(d, t->lo[pair & 0xFF] | t->hi[(pair >> 8) & 0xFF]);
      Store32(d + 4, t->lo[(pair >> 16) & 0xFF] | t->hi[pair >> 24]);
    }
    if (x < w) {
      const uint32_t p = Load16(src + 2 * x);
      Store32(d, t->lo[p & 0xFF] | t->hi[p >> 8]);
    }
  });
}

// Framebuffer pixels are 0x..RRGGBB, so here the Rgb destinations use the plain narrowing and the
// Bgr ones the Swapped narrowing, the opposite of the palette sources.
void BlitRgb32ToRgb555(uint8_t* d, int32_t p) { Rgb32To16<PixelTo555>(d, p); }
void BlitRgb32ToBgr555(uint8_t* d, int32_t p) { Rgb32To16<PixelTo555Swapped>(d, p); }
void BlitRgb32ToRgb565(uint8_t* d, int32_t p) { Rgb32To16<PixelTo565>(d, p); }
void BlitRgb32ToBgr565(uint8_t* d, int32_t p) { Rgb32To16<PixelTo565Swapped>(d, p); }
void BlitRgb32ToRgb24(uint8_t* d, int32_t p) { Rgb32To24<false>(d, p); }
void BlitRgb32ToBgr24(uint8_t* d, int32_t p) { Rgb32To24<true>(d, p); }

// Byte 3 of each pixel passes through unchanged.
void BlitRgb32ToBgr32(uint8_t* dest, int32_t dest_pitch) {
  WalkDirtyRows(dest, dest_pitch, [](uint8_t* d, const uint8_t* src, int w) {
    for (int x = 0; x < w; ++x) Store32(d + 4 * x, SwapRedBlue(Load32(src + 4 * x)));
  });
}

// The table is indexed as cell[source][destination index][red_low]. A 5-6-5 or 32-bit source into
// an 8-bit destination has no converter, and that nullptr reaches the caller through
// BlitterForCell.
const BlitterSet kPlainBlitters = {{
    // palette: 8, 15, 16, 24, 32 bits; each {red_low 0, red_low 1}
    {{BlitRowCopy, BlitRowCopy},
     {BlitPaletteToRgb555, BlitPaletteToBgr555},
     {BlitPaletteToRgb565, BlitPaletteToBgr565},
     {BlitPaletteToRgb24, BlitPaletteToBgr24},
     {BlitPaletteToRgb32, BlitPaletteToBgr32}},
    // 5-6-5
    {{nullptr, nullptr},
     {BlitRgb565ToRgb555, BlitRgb565ToBgr555},
     {BlitRowCopy, BlitRgb565ToBgr565},
     {BlitRgb565To24, BlitRgb565To24},
     {BlitRgb565To32, BlitRgb565To32}},
    // 32-bit
    {{nullptr, nullptr},
     {BlitRgb32ToRgb555, BlitRgb32ToBgr555},
     {BlitRgb32ToRgb565, BlitRgb32ToBgr565},
     {BlitRgb32ToRgb24, BlitRgb32ToBgr24},
     {BlitRowCopy, BlitRgb32ToBgr32}},
}};

namespace {

int DestIndex(int dest_bits) {
  switch (dest_bits) {
    case 8: return 0;
    case 15: return 1;
    case 16: return 2;
    case 24: return 3;
    case 32: return 4;
    default: return -1;
  }
}

// A null set from SimdBlitters makes BlitterForCell answer nullptr.
const BlitterSet* SetForTier(BlitTier tier) {
  return tier == BlitTier::Simd ? SimdBlitters() : &kPlainBlitters;
}

}  // namespace

// Every index is checked before the table is read, so a bad depth, width or red_low gives nullptr
// instead of reading out of range.
BlitFunction BlitterForCell(BlitTier tier, int source, int dest_bits, int red_low) {
  const int dest = DestIndex(dest_bits);
  const BlitterSet* set = SetForTier(tier);
  if (set == nullptr || dest < 0 || source < 0 || source > 2 || (red_low != 0 && red_low != 1))
    return nullptr;
  return set->cell[source][dest][red_low];
}

// The tables are rebuilt on every selection, even when the chosen cell does not widen, so a later
// 5-6-5 blit never sees a stale red_low.
BlitFunction SelectBlitterTier(BlitTier tier, int dest_bits, int red_low) {
  const ScreenContext* s = screen_context;
  WideningTables* tables = ActiveWideningTables();
  if (s == nullptr || tables == nullptr || (red_low != 0 && red_low != 1)) return nullptr;
  BuildWideningTables(tables, red_low);
  return BlitterForCell(tier, BlitSourceForDepth(s->depth), dest_bits, red_low);
}

BlitFunction SelectBlitter(int dest_bits, int red_low) {
  const ScreenContext* s = screen_context;
  if (s == nullptr) return nullptr;
  // The packed set is used only with SCREEN_HAS_SIMD, one destination row per framebuffer row, and
  // SimdChosen agreeing; every other case takes the plain set.
  const bool simd = (s->flags & SCREEN_HAS_SIMD) && s->scanline_size == 1 && SimdChosen();
  return SelectBlitterTier(simd ? BlitTier::Simd : BlitTier::Plain, dest_bits, red_low);
}

}  // namespace kx::gfx
