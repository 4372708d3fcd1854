// SPDX-License-Identifier: GPL-2.0-or-later
// The packed-SIMD pixel tables: the plain put/get/alpha routines with each tier's fills and
// block copy, and the choice of tier for this processor.
#include "gfx/pixels.h"

namespace kx::gfx {

bool ProcessorHasAvx2() {
#if defined(__x86_64__) || defined(__i386__)
  // Also asked from static initialisers, which may run before libgcc's own.
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return has;
#else
  return false;
#endif
}

namespace {

#if defined(__x86_64__) || defined(__i386__)
// The tier files' block tables are constant-initialised, so these dynamic initialisers can
// read them; all three tables below are built in this file, in this order.
PixelRoutines WithBlocks(int i, const PixelBlockRoutines* blocks) {
  PixelRoutines r = PixelRoutinesPlain[i];
  if (blocks[i].fill) r.fill = blocks[i].fill;
  if (blocks[i].copy) r.copy = blocks[i].copy;
  return r;
}
#endif

}  // namespace

#if defined(__x86_64__) || defined(__i386__)
const PixelRoutines PixelRoutinesSse2[4] = {
    WithBlocks(0, PixelBlocksSse2), WithBlocks(1, PixelBlocksSse2), {}, WithBlocks(3, PixelBlocksSse2)};
const PixelRoutines PixelRoutinesAvx2[4] = {
    WithBlocks(0, PixelBlocksAvx2), WithBlocks(1, PixelBlocksAvx2), {}, WithBlocks(3, PixelBlocksAvx2)};
const PixelRoutines PixelRoutinesSimd[4] = {
    ProcessorHasAvx2() ? PixelRoutinesAvx2[0] : PixelRoutinesSse2[0],
    ProcessorHasAvx2() ? PixelRoutinesAvx2[1] : PixelRoutinesSse2[1],
    {},
    ProcessorHasAvx2() ? PixelRoutinesAvx2[3] : PixelRoutinesSse2[3],
};
#else
const PixelRoutines PixelRoutinesSimd[4] = {
    PixelRoutinesPlain[0], PixelRoutinesPlain[1], {}, PixelRoutinesPlain[3],
};
#endif

}  // namespace kx::gfx
