// SPDX-License-Identifier: GPL-2.0-or-later
// Converters from the framebuffer's pixel format to a display surface's (8, 15, 16, 24 or
// 32 bits, either channel order), chosen once per driver set-up. Each converter writes only
// the rows marked in dirty_lines and leaves the flags for the driver to clear.
#pragma once
#include <cstdint>

namespace kx::gfx {

// dest: first destination row; dest_pitch: bytes from one destination row to the next.
// Everything else comes from the active ScreenContext.
using BlitFunction = void (*)(uint8_t* dest, int32_t dest_pitch);

// A 5-6-5 pixel p widens to lo[p & 0xFF] | hi[p >> 8]; lives in blitter_scratch.
struct WideningTables {
  uint32_t lo[256];
  uint32_t hi[256];
};
static_assert(sizeof(WideningTables) == 2048, "WideningTables fills the blitter scratch buffer");

// The tables inside blitter_scratch (null while there is no scratch buffer).
WideningTables* ActiveWideningTables();
void BuildWideningTables(WideningTables* tables, int red_low);

// dest_bits 8, 15, 16, 24 or 32; red_low 0 or 1. Rebuilds the widening tables for red_low,
// then returns the converter for the active mode, or null when the combination has none
// (also when no mode is active).
BlitFunction SelectBlitter(int dest_bits, int red_low);

// Routine sets. Every set gives byte-identical output. The packed set is the one of the
// processor's best vector target (blitters_simd.cpp); SelectBlitter takes it when the mode
// has SCREEN_HAS_SIMD, scanline_size is 1 and SimdChosen() says so, at every width.
enum class BlitTier { Plain, Simd };

// Source classes by the mode's depth.
enum BlitSource { BLIT_SOURCE_PALETTE, BLIT_SOURCE_16, BLIT_SOURCE_32 };
// Source class for a depth, or -1 when the depth has no blitter.
int BlitSourceForDepth(int depth);

// The converter of one set by source class, dest_bits and red_low, without looking at the
// mode; null when that cell has none. The widening tables
// must have been built for red_low before a 16-bit source is converted.
BlitFunction BlitterForCell(BlitTier tier, int source, int dest_bits, int red_low);

// Like SelectBlitter but with the set forced (tests and benchmarks compare the sets).
BlitFunction SelectBlitterTier(BlitTier tier, int dest_bits, int red_low);

// The row copy shared by every set: depth-sized pixels copied unchanged.
void BlitRowCopy(uint8_t* dest, int32_t dest_pitch);

// Plain set.
void BlitPaletteToRgb555(uint8_t* dest, int32_t dest_pitch);
void BlitPaletteToBgr555(uint8_t* dest, int32_t dest_pitch);
void BlitPaletteToRgb565(uint8_t* dest, int32_t dest_pitch);
void BlitPaletteToBgr565(uint8_t* dest, int32_t dest_pitch);
void BlitPaletteToRgb24(uint8_t* dest, int32_t dest_pitch);
void BlitPaletteToBgr24(uint8_t* dest, int32_t dest_pitch);
void BlitPaletteToRgb32(uint8_t* dest, int32_t dest_pitch);
void BlitPaletteToBgr32(uint8_t* dest, int32_t dest_pitch);
void BlitRgb565ToRgb555(uint8_t* dest, int32_t dest_pitch);
void BlitRgb565ToBgr555(uint8_t* dest, int32_t dest_pitch);
void BlitRgb565ToBgr565(uint8_t* dest, int32_t dest_pitch);
// Channel order from the widening tables.
void BlitRgb565To24(uint8_t* dest, int32_t dest_pitch);
void BlitRgb565To32(uint8_t* dest, int32_t dest_pitch);
void BlitRgb32ToRgb555(uint8_t* dest, int32_t dest_pitch);
void BlitRgb32ToBgr555(uint8_t* dest, int32_t dest_pitch);
void BlitRgb32ToRgb565(uint8_t* dest, int32_t dest_pitch);
void BlitRgb32ToBgr565(uint8_t* dest, int32_t dest_pitch);
void BlitRgb32ToRgb24(uint8_t* dest, int32_t dest_pitch);
void BlitRgb32ToBgr24(uint8_t* dest, int32_t dest_pitch);
void BlitRgb32ToBgr32(uint8_t* dest, int32_t dest_pitch);

// A set's converters indexed [source][dest index][red_low], dest index 0..4 for 8, 15, 16,
// 24 and 32 bits; null where the cell has none.
struct BlitterSet {
  BlitFunction cell[3][5][2];
};
extern const BlitterSet kPlainBlitters;
// The packed set of the target Highway has chosen (tests walk every target through it).
const BlitterSet* SimdBlitters();

}  // namespace kx::gfx
