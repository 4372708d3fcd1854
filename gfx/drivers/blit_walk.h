// SPDX-License-Identifier: GPL-2.0-or-later
// Shared by the blitter sets: the dirty-row walk and the one-pixel conversions that every set
// uses for its plain steps and row tails. Everything here has internal linkage, so that each
// set's file, compiled with its own processor flags, keeps its own copy.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "gfx/screen.h"

namespace kx::gfx {
namespace {  // NOLINT: one copy per processor tier on purpose

// Calls row(dest_row, source_row, w) for every destination row that shows a dirty framebuffer
// row: framebuffer row k appears as destination rows k * scanline_size .. + scanline_size - 1.
// prepare(context) runs once, before the first dirty row, and only when there is one; when it
// answers false (a table it needs is missing) nothing is written.
template <typename Prepare, typename Row>
inline void WalkDirtyRows(uint8_t* dest, int32_t dest_pitch, Prepare prepare, Row row) {
  const ScreenContext* s = screen_context;
  if (s == nullptr || s->framebuffer == nullptr || s->dirty_lines == nullptr) return;
  const int w = s->w;
  const int h = s->h;
  const int lines = s->scanline_size;
  if (w <= 0 || h <= 0 || lines <= 0) return;
  const uint8_t* dirty = s->dirty_lines;
  bool prepared = false;
  for (int k = 0; k < h; ++k) {
    if (!dirty[k]) continue;
    if (!prepared) {
      if (!prepare(*s)) return;
      prepared = true;
    }
    const uint8_t* src = s->framebuffer + static_cast<ptrdiff_t>(k) * s->pitch;
    uint8_t* d = dest + static_cast<ptrdiff_t>(k) * lines * dest_pitch;
    for (int r = 0; r < lines; ++r, d += dest_pitch) row(d, src, w);
  }
}

template <typename Row>
inline void WalkDirtyRows(uint8_t* dest, int32_t dest_pitch, Row row) {
  WalkDirtyRows(dest, dest_pitch, [](const ScreenContext&) { return true; }, row);
}

inline uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline uint16_t Load16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
inline void Store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
inline void Store16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }
// The low three bytes of v, lowest first.
inline void Store24(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
}

// 32-bit pixel 0x..RRGGBB (the framebuffer's order). "Swapped" forms put the low byte's
// channel on top, which also turns a device_palette word (red low) into red-high forms.
inline uint32_t PixelTo555(uint32_t p) {
  return ((p >> 9) & 0x7C00) | ((p >> 6) & 0x03E0) | ((p >> 3) & 0x001F);
}
inline uint32_t PixelTo555Swapped(uint32_t p) {
  return ((p << 7) & 0x7C00) | ((p >> 6) & 0x03E0) | ((p >> 19) & 0x001F);
}
inline uint32_t PixelTo565(uint32_t p) {
  return ((p >> 8) & 0xF800) | ((p >> 5) & 0x07E0) | ((p >> 3) & 0x001F);
}
inline uint32_t PixelTo565Swapped(uint32_t p) {
  return ((p << 8) & 0xF800) | ((p >> 5) & 0x07E0) | ((p >> 19) & 0x001F);
}
// Exchanges bytes 0 and 2; byte 3 passes through.
inline uint32_t SwapRedBlue(uint32_t p) {
  return (p & 0xFF00FF00u) | ((p >> 16) & 0xFF) | ((p & 0xFF) << 16);
}

// 5-6-5 source pixel conversions.
inline uint32_t Rgb565To555(uint32_t p) { return ((p >> 1) & 0x7FE0) | (p & 0x1F); }
inline uint32_t Rgb565ToBgr555(uint32_t p) {
  return ((p & 0x1F) << 10) | ((p >> 1) & 0x03E0) | ((p >> 11) & 0x1F);
}
inline uint32_t Rgb565ToBgr565(uint32_t p) {
  return ((p & 0x1F) << 11) | (p & 0x07E0) | ((p >> 11) & 0x1F);
}
// Widening computed directly; equals the widening tables built for the same red_low.
inline uint32_t Widen565(uint32_t p) {
  return ((p & 0xF800) << 8) | ((p & 0x07E0) << 5) | ((p & 0x1F) << 3);
}
inline uint32_t Widen565Swapped(uint32_t p) {
  return ((p & 0xF800) >> 8) | ((p & 0x07E0) << 5) | ((p & 0x1F) << 19);
}

}  // namespace
}  // namespace kx::gfx
