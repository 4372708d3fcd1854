// SPDX-License-Identifier: GPL-2.0-or-later
// The packed pixel tables: the plain put/get/alpha routines with vector fills and the vector
// pixel-row copy, compiled for every Highway target and chosen at run time.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "gfx/pixels_simd.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"

#include <cstring>

#include "gfx/pixels.h"
#include "gfx/simd.h"
#include "gfx/simd_rows-inl.h"

HWY_BEFORE_NAMESPACE();
namespace kx::gfx {
namespace HWY_NAMESPACE {

template <typename T>
void Fill(void* row, uint32_t color, int n) {
  if (n <= 0) return;
  T* p = static_cast<T*>(row);
  WalkRow(hn::ScalableTag<T>(), static_cast<size_t>(n),
          [&](auto d, size_t i) { hn::StoreU(hn::Set(d, static_cast<T>(color)), d, p + i); });
}

template <int Bpp>
void Copy(void* dst, const void* src, int n) {
  if (n <= 0) return;
  const size_t bytes = static_cast<size_t>(n) * Bpp;
  if (RangesOverlap(dst, bytes, src, bytes)) {
    std::memmove(dst, src, bytes);
    return;
  }
  CopyBytes(static_cast<uint8_t*>(dst), static_cast<const uint8_t*>(src), bytes);
}

PixelRoutines WithBlocks(int i, PixelSetFn fill, PixelCopyFn copy) {
  PixelRoutines r = PixelRoutinesPlain[i];
  r.fill = fill;
  r.copy = copy;
  return r;
}

const PixelRoutines* Routines() {
  // Built on first use; the plain table it starts from is constant-initialised.
  static const PixelRoutines table[4] = {
      WithBlocks(0, Fill<uint8_t>, Copy<1>), WithBlocks(1, Fill<uint16_t>, Copy<2>), {},
      WithBlocks(3, Fill<uint32_t>, Copy<4>)};
  return table;
}

}  // namespace HWY_NAMESPACE
}  // namespace kx::gfx
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace kx::gfx {

HWY_EXPORT(Routines);

const PixelRoutines* PixelRoutinesSimd() { return HWY_DYNAMIC_DISPATCH(Routines)(); }

}  // namespace kx::gfx
#endif  // HWY_ONCE
