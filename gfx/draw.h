// SPDX-License-Identifier: GPL-2.0-or-later
// Lines, boxes and the clip view; coordinate mapping shared by every drawing operation.
#pragma once
#include <cstdint>

#include "gfx/screen.h"

namespace kx::gfx {

inline constexpr int32_t LINE_PLAIN = 0;
inline constexpr int32_t LINE_FILLED_BOX = 2;
inline constexpr int32_t LINE_BOX = 1;  // any value other than 0 and 2

void DrawLine(const void* target, float x1, float y1, float x2, float y2, uint32_t colour,
              int32_t type, uint32_t style, int32_t coord_flags);
// Corners ordered, in target pixels.
void DrawBox(DrawContext* ctx, int x1, int y1, int x2, int y2, uint32_t colour, bool filled,
             uint32_t style);
// Coordinates are clamped this far out: far outside any view (views are at most 65535
// pixels), yet safe to add and subtract.
inline constexpr double COORD_LIMIT = 1073741824.0;  // 2^30

inline uint32_t FixColor(int32_t bpp, uint32_t colour) {
  if (bpp == 1) return colour & 0xFF;
  if (bpp == 2) {
    const uint32_t r = (colour >> 16) & 0xFF, g = (colour >> 8) & 0xFF, b = colour & 0xFF;
    return ((b >> 3) | ((g << 3) & 0x7E0) | ((r << 8) & 0xF800)) & 0xFFFF;
  }
  return colour;
}

// Half away from zero, then toward zero, saturating at COORD_LIMIT; in double, where v + 0.5
// is exact for every float.
inline int RoundHalfAway(double v) {
  if (v >= 0) [[likely]]
    return v < COORD_LIMIT ? static_cast<int>(v + 0.5) : static_cast<int>(COORD_LIMIT);
  return v > -COORD_LIMIT ? static_cast<int>(v - 0.5) : -static_cast<int>(COORD_LIMIT);
}

// MapPoint through the window mapping (DRAW_WINDOW_MAPPING).
bool MapWindowPoint(const DrawContext* ctx, float x, float y, int* px, int* py);

// Rounds half away from zero and offsets by the view. Infinite values saturate far outside
// any view; false for NaN, which draws nothing.
inline bool MapPoint(const DrawContext* ctx, float x, float y, int* px, int* py) {
  if (ctx->flags & DRAW_WINDOW_MAPPING) return MapWindowPoint(ctx, x, y, px, py);
  if (x != x || y != y) return false;  // NaN
  int ix = RoundHalfAway(x), iy = RoundHalfAway(y);
  if (!(ctx->flags & DRAW_ABSOLUTE)) [[likely]] {
    ix += ctx->view_x;
    iy += ctx->view_y;
  }
  *px = ix;
  *py = iy;
  return true;
}

struct StepPoints {
  float x1, y1, x2, y2;
};
// ApplyStep for the relative forms (coord_flags AND 7 = 1, 2, 3 or 5); two: the operation
// has a second point. The points go in and out by value, so that the caller's stay in
// registers.
StepPoints ApplyRelativeStep(DrawContext* ctx, int32_t coord_flags, StepPoints p, bool two);

// Resolves relative coordinates (coord_flags AND 7) and updates the last point. y2/x2 may
// be null for operations with one point.
inline void ApplyStep(DrawContext* ctx, int32_t coord_flags, float* x1, float* y1, float* x2, float* y2) {
  const bool two = x2 && y2;
  switch (coord_flags & 7) {
    case 1: case 2: case 3: case 5: {
      const StepPoints p = ApplyRelativeStep(ctx, coord_flags, {*x1, *y1, two ? *x2 : 0.0f, two ? *y2 : 0.0f}, two);
      *x1 = p.x1;
      *y1 = p.y1;
      if (two) {
        *x2 = p.x2;
        *y2 = p.y2;
      }
      return;
    }
    default:
      ctx->last_x = two ? *x2 : *x1;
      ctx->last_y = two ? *y2 : *y1;
  }
}

int ClipCode(const DrawContext* ctx, int64_t x, int64_t y);
void SetView(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t fill_colour,
             uint32_t border_colour, int32_t view_flags);

}  // namespace kx::gfx
