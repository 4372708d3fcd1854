// SPDX-License-Identifier: GPL-2.0-or-later
// The packed enlargement set, compiled for every Highway target and chosen at run time: 16
// bytes of the enlarged row per step, shuffled out of the source bytes they repeat. 3-byte
// pixels, rows under 16 bytes and targets without 16-byte vectors take the plain routine.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "gfx/drivers/enlarge_simd.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "gfx/drivers/enlarge.h"

HWY_BEFORE_NAMESPACE();
namespace kx::gfx {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Output bytes [ob, ob + 16) cover pixels o = ob / bytes on; they repeat source pixels from
// o / scale on, at most 16 / bytes of them: one 16-byte load holds them all, and a byte
// shuffle with the indices of the phase o % scale spreads them. The load is moved back where
// it would pass the row's end; the indices move forward by as much.
template <int kBytes>
void EnlargeRow(uint8_t* HWY_RESTRICT dest, int32_t dest_pitch, const uint8_t* HWY_RESTRICT src, int w,
                int scale) {
  const hn::CappedTag<uint8_t, 16> d;
  const size_t total = static_cast<size_t>(w) * scale * kBytes;
  if (hn::Lanes(d) < 16 || total < 16) {
    kPlainEnlargers.by_bytes[kBytes - 1](dest, dest_pitch, src, w, scale);
    return;
  }
  constexpr int kPixels = 16 / kBytes;  // pixels per step
  // A row shorter than one load is read from a copy padded to it.
  HWY_ALIGN uint8_t padded[16] = {};
  int src_w = w;
  if (w < kPixels) {
    std::memcpy(padded, src, static_cast<size_t>(w) * kBytes);
    src = padded;
    src_w = kPixels;
  }
  HWY_ALIGN uint8_t index[ENLARGE_MAX_SCALE][16];
  for (int r = 0; r < scale; ++r)
    for (int b = 0; b < 16; ++b) index[r][b] = static_cast<uint8_t>((r + b / kBytes) / scale * kBytes + b % kBytes);
  const auto step = [&](size_t ob) {
    const size_t o = ob / kBytes;
    const size_t base = o / static_cast<size_t>(scale);
    const size_t start = std::min(base, static_cast<size_t>(src_w - kPixels));
    const auto bytes = hn::LoadU(d, src + start * kBytes);
    const auto shift = hn::Set(d, static_cast<uint8_t>((base - start) * kBytes));
    const auto indices = hn::Add(hn::Load(d, index[o % static_cast<size_t>(scale)]), shift);
    hn::StoreU(hn::TableLookupBytes(bytes, indices), d, dest + ob);
  };
  for (size_t ob = 0; ob + 16 < total; ob += 16) step(ob);
  step(total - 16);  // the last step overlaps the one before it with the same bytes
  for (int k = 1; k < scale; ++k) std::memcpy(dest + static_cast<ptrdiff_t>(k) * dest_pitch, dest, total);
}

void Enlarge24(uint8_t* dest, int32_t dest_pitch, const uint8_t* src, int w, int scale) {
  kPlainEnlargers.by_bytes[2](dest, dest_pitch, src, w, scale);
}

const EnlargeSet* Enlargers() {
  static const EnlargeSet set = {{EnlargeRow<1>, EnlargeRow<2>, Enlarge24, EnlargeRow<4>}};
  return &set;
}

}  // namespace HWY_NAMESPACE
}  // namespace kx::gfx
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace kx::gfx {

HWY_EXPORT(Enlargers);

const EnlargeSet* SimdEnlargers() { return HWY_DYNAMIC_DISPATCH(Enlargers)(); }

}  // namespace kx::gfx
#endif  // HWY_ONCE
