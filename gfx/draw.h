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
uint32_t FixColor(int32_t bpp, uint32_t colour);
// Rounds half away from zero and offsets by the view. Infinite values saturate far outside
// any view; false for NaN, which draws nothing.
bool MapPoint(const DrawContext* ctx, float x, float y, int* px, int* py);
// Resolves relative coordinates (coord_flags AND 7) and updates the last point. y2/x2 may
// be null for operations with one point.
void ApplyStep(DrawContext* ctx, int32_t coord_flags, float* x1, float* y1, float* x2, float* y2);
int ClipCode(const DrawContext* ctx, int64_t x, int64_t y);
void SetView(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t fill_colour,
             uint32_t border_colour, int32_t view_flags);

}  // namespace kx::gfx
