// SPDX-License-Identifier: GPL-2.0-or-later
// PUT drawing modes: the blender routines and their per-depth tables of plain and packed-SIMD
// row walkers. Blenders of modes this program never uses (OR, AND, XOR, alpha, custom) are absent.
#pragma once
#include <cstdint>

#include "gfx/screen.h"

namespace kx::gfx {

// Walks the whole w x h rectangle row by row; pitches in bytes. Callers have clipped both
// rectangles, and source and target do not overlap.
using PutBlender = void (*)(const uint8_t* src, uint8_t* dst, int32_t w, int32_t h,
                            int32_t src_pitch, int32_t dst_pitch, int32_t alpha, int32_t param1,
                            int32_t param2);

// Mode numbers as PUT receives them with their blender.
inline constexpr int32_t PUT_MODE_TRANS = 0;
inline constexpr int32_t PUT_MODE_PSET = 1;
inline constexpr int32_t PUT_MODE_ALPHA_MASK = 6;

// Transparent values of PutTrans per depth.
inline constexpr uint32_t TRANS_COLOR_8 = 0;
inline constexpr uint32_t TRANS_COLOR_16 = 0xF81F;
inline constexpr uint32_t TRANS_COLOR_32 = 0xFF00FF;  // low 24 bits only

// Indexed by bytes per pixel - 1; the 3-byte entry is empty.
struct PutRoutineTable {
  PutBlender routine[4];
};

extern const PutRoutineTable PutCopyPlain;
extern const PutRoutineTable PutTransPlain;
// The plain alpha-mask walker (see PutAlphaMask).
void PutAlphaMaskPlain(const uint8_t* src, uint8_t* dst, int32_t w, int32_t h, int32_t src_pitch,
                       int32_t dst_pitch, int32_t alpha, int32_t param1, int32_t param2);

// The packed walkers of the processor's best vector target (gfx/put_blenders_simd.cpp).
// They follow the target Highway has chosen, so tests can walk every target.
struct PutRoutineSets {
  PutRoutineTable copy;
  PutRoutineTable trans;
  PutBlender alpha_mask;
};
const PutRoutineSets& PutRoutinesSimd();
inline const PutRoutineTable& PutCopySimd() { return PutRoutinesSimd().copy; }
inline const PutRoutineTable& PutTransSimd() { return PutRoutinesSimd().trans; }

// The blenders PUT is handed. PutCopy and PutTrans read the target depth from the drawing
// context and pick their table there on first use (cleared when the context is rebuilt).
void PutCopy(const uint8_t* src, uint8_t* dst, int32_t w, int32_t h, int32_t src_pitch,
             int32_t dst_pitch, int32_t alpha, int32_t param1, int32_t param2);
void PutTrans(const uint8_t* src, uint8_t* dst, int32_t w, int32_t h, int32_t src_pitch,
              int32_t dst_pitch, int32_t alpha, int32_t param1, int32_t param2);
// 1-byte source on a 4-byte target: the source byte becomes the target's top byte. Packed
// when SimdChosen().
void PutAlphaMask(const uint8_t* src, uint8_t* dst, int32_t w, int32_t h, int32_t src_pitch,
                  int32_t dst_pitch, int32_t alpha, int32_t param1, int32_t param2);

}  // namespace kx::gfx
