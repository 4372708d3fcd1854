// SPDX-License-Identifier: GPL-2.0-or-later
// AVX2 tier of the pixel fills and the pixel-row copy.
#if defined(__x86_64__) || defined(__i386__)
#include "gfx/block_ops_avx2.h"
#include "gfx/pixels.h"

namespace kx::gfx {

namespace {

template <int Bpp>
void FillAvx2(void* row, uint32_t color, int n) {
  if (n <= 0) return;
  __m256i v;
  // The low 8, 16 or 32 bits of color are repeated across all 32 bytes of the vector.
  if constexpr (Bpp == 1) v = _mm256_set1_epi8(static_cast<char>(color));
  else if constexpr (Bpp == 2) v = _mm256_set1_epi16(static_cast<short>(color));
  else v = _mm256_set1_epi32(static_cast<int>(color));
  FillBytes32(static_cast<uint8_t*>(row), v, static_cast<size_t>(n) * Bpp, Bpp);
}

template <int Bpp>
void CopyAvx2(void* dst, const void* src, int n) {
  if (n <= 0) return;
  const size_t bytes = static_cast<size_t>(n) * Bpp;
  // Overlapping ranges go to memmove; CopyBytes32 is used only for disjoint ones.
  if (RangesOverlap(dst, bytes, src, bytes)) {
    std::memmove(dst, src, bytes);
    return;
  }
  CopyBytes32(static_cast<uint8_t*>(dst), static_cast<const uint8_t*>(src), bytes);
}

}  // namespace

// Laid out like PixelRoutinesPlain, indexed by bytes per pixel - 1 with the 3-byte slot empty.
const PixelBlockRoutines PixelBlocksAvx2[4] = {
    {FillAvx2<1>, CopyAvx2<1>}, {FillAvx2<2>, CopyAvx2<2>}, {}, {FillAvx2<4>, CopyAvx2<4>}};

}  // namespace kx::gfx
#endif
