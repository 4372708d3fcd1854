// SPDX-License-Identifier: GPL-2.0-or-later
// The plain enlargement set, the reference of the packed one, and the choice between them.
#include "gfx/drivers/enlarge.h"

#include <cstddef>
#include <cstring>

#include "gfx/simd.h"

namespace kx::gfx {

namespace {

// The first row, then copies of it.
template <int kBytes>
void EnlargePlain(uint8_t* dest, int32_t dest_pitch, const uint8_t* src, int w, int scale) {
  uint8_t* out = dest;
  for (int x = 0; x < w; ++x, src += kBytes)
    for (int k = 0; k < scale; ++k, out += kBytes) std::memcpy(out, src, kBytes);
  const size_t row = static_cast<size_t>(w) * scale * kBytes;
  for (int k = 1; k < scale; ++k) std::memcpy(dest + static_cast<ptrdiff_t>(k) * dest_pitch, dest, row);
}

}  // namespace

const EnlargeSet kPlainEnlargers = {{EnlargePlain<1>, EnlargePlain<2>, EnlargePlain<3>, EnlargePlain<4>}};

EnlargeFunction SelectEnlarger(int bytes_per_pixel) {
  if (bytes_per_pixel < 1 || bytes_per_pixel > 4) return nullptr;
  const EnlargeSet* set = SimdChosen() ? SimdEnlargers() : &kPlainEnlargers;
  return set->by_bytes[bytes_per_pixel - 1];
}

}  // namespace kx::gfx
