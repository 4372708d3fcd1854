// SPDX-License-Identifier: GPL-2.0-or-later
// SSE2 tier of the pixel fills and the pixel-row copy.
#if defined(__x86_64__) || defined(__i386__)
#include "gfx/block_ops_sse2.h"
#include "gfx/pixels.h"

namespace kx::gfx {

namespace {

// Broadcasts the low Bpp bytes of color into every lane of a 16-byte vector, then has FillBytes16
// write n * Bpp bytes. For example, Bpp 2 and n 10 write 20 bytes of 16-bit lanes. A count of zero
// or less writes nothing.
template <int Bpp>
void FillSse2(void* row, uint32_t color, int n) {
  if (n <= 0) return;
  __m128i v;
  if constexpr (Bpp == 1) v = _mm_set1_epi8(static_cast<char>(color));
  else if constexpr (Bpp == 2) v = _mm_set1_epi16(static_cast<short>(color));
  else v = _mm_set1_epi32(static_cast<int>(color));
  FillBytes16(static_cast<uint8_t*>(row), v, static_cast<size_t>(n) * Bpp, Bpp);
}

// Overlapping rows go to memmove, so the result stays defined. Only disjoint ranges take the
// 16-byte block copy.
template <int Bpp>
void CopySse2(void* dst, const void* src, int n) {
  if (n <= 0) return;
  const size_t bytes = static_cast<size_t>(n) * Bpp;
  if (RangesOverlap(dst, bytes, src, bytes)) {
    std::memmove(dst, src, bytes);
    return;
  }
  CopyBytes16(static_cast<uint8_t*>(dst), static_cast<const uint8_t*>(src), bytes);
}

}  // namespace

// Indexed by bytes per pixel - 1. The 3-byte slot is value-initialized, so both of its routines
// are null.
const PixelBlockRoutines PixelBlocksSse2[4] = {
    {FillSse2<1>, CopySse2<1>}, {FillSse2<2>, CopySse2<2>}, {}, {FillSse2<4>, CopySse2<4>}};

}  // namespace kx::gfx
#endif
