// SPDX-License-Identifier: GPL-2.0-or-later
// Lines (Bresenham, Cohen-Sutherland clip), boxes with their style phase, the clip view.
#include "gfx/draw.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "gfx/pixels.h"
#include "runtime/runtime.h"

namespace kx::gfx {

namespace {

inline uint32_t RotateRight16(uint32_t mask, uint32_t n) {
  n &= 15;
  return ((mask >> n) | (mask << (16 - n))) & 0xFFFF;
}

inline uint32_t Reverse16(uint32_t v) {
  uint32_t r = 0;
  for (int i = 0; i < 16; ++i) r |= ((v >> i) & 1u) << (15 - i);
  return r;
}

// A filled box of one pixel: DrawBox's clip to the view, lock, fill and dirty mark without
// its loops. At 4 bytes per pixel without alpha primitives the fill of one pixel is a store.
// Everything that does not need the lock is worked out before it is taken. The lock is taken
// as ScreenLock takes it, without marking the screen locked: nothing before the unlock asks.
inline void FillOnePixel(DrawContext* ctx, int x, int y, uint32_t colour) {
  // x and y lie within +-(2^30 + 65535), so the differences cannot overflow.
  if (static_cast<uint32_t>(x - ctx->view_x) >= static_cast<uint32_t>(ctx->view_w) ||
      static_cast<uint32_t>(y - ctx->view_y) >= static_cast<uint32_t>(ctx->view_h))
    return;
  const ScreenContext* s = screen_context;
  const uint32_t flags = s->flags;
  const DisplayDriver* driver = s->driver;
  const bool take = !(flags & (SCREEN_LOCKED | SCREEN_AUTO_LOCKED));
  const bool store = ctx->target_bpp == 4 && !(flags & SCREEN_ALPHA_PRIMITIVES);
  uint8_t* p = ctx->line[y] + x * ctx->target_bpp;
  const bool shown = ctx->line[0] == s->framebuffer;
  if (take) driver->lock();
  if (store) [[likely]]
    std::memcpy(p, &colour, 4);
  else
    ctx->pixel_set(p, colour, 1);
  if (shown) [[likely]] {
    s->dirty_lines[y] = 1;
    MarkDirtySpan(s->dirty_spans + y, x, x);
  }
  if (take) driver->unlock();
}

int64_t TruncateClipped(long double v) {
  constexpr long double limit = 4611686018427387904.0L;  // 2^62
  return static_cast<int64_t>(std::clamp(v, -limit, limit));
}

}  // namespace

bool MapWindowPoint(const DrawContext* ctx, float x, float y, int* px, int* py) {
  if (std::isnan(x) || std::isnan(y)) return false;
  const double fx = ctx->view_w * (double{x} - ctx->win_x) / (double{ctx->win_w} - 1);
  const double fy = ctx->view_h * (double{y} - ctx->win_y) / (double{ctx->win_h} - 1);
  if (std::isnan(fx) || std::isnan(fy)) return false;
  int ix = RoundHalfAway(fx), iy = RoundHalfAway(fy);
  if (!(ctx->flags & DRAW_WINDOW_SCREEN_ORIENTED)) iy = ctx->view_h - 1 - iy;
  if (!(ctx->flags & DRAW_ABSOLUTE)) {
    ix += ctx->view_x;
    iy += ctx->view_y;
  }
  *px = ix;
  *py = iy;
  return true;
}

StepPoints ApplyRelativeStep(DrawContext* ctx, int32_t coord_flags, StepPoints p, bool two) {
  switch (coord_flags & 7) {
    case 1:
      if (two) {
        p.x2 += p.x1;
        p.y2 += p.y1;
      }
      break;
    case 2: case 5:
      p.x1 += ctx->last_x;
      p.y1 += ctx->last_y;
      break;
    case 3:
      p.x1 += ctx->last_x;
      p.y1 += ctx->last_y;
      if (two) {
        p.x2 += p.x1;
        p.y2 += p.y1;
      }
      break;
    default: break;
  }
  ctx->last_x = two ? p.x2 : p.x1;
  ctx->last_y = two ? p.y2 : p.y1;
  return p;
}

int ClipCode(const DrawContext* ctx, int64_t x, int64_t y) {
  int code = 0;
  if (x < ctx->view_x) code |= 1;
  else if (x >= int64_t{ctx->view_x} + ctx->view_w) code |= 2;
  if (y < ctx->view_y) code |= 8;
  else if (y >= int64_t{ctx->view_y} + ctx->view_h) code |= 4;
  return code;
}

void DrawBox(DrawContext* ctx, int x1, int y1, int x2, int y2, uint32_t colour, bool filled,
             uint32_t style) {
  const int vx = ctx->view_x, vy = ctx->view_y;
  const int vx2 = ctx->view_x + ctx->view_w - 1, vy2 = ctx->view_y + ctx->view_h - 1;
  if (x2 < vx || y2 < vy || x1 > vx2 || y1 > vy2) return;
  const int cx1 = std::max(x1, vx), cy1 = std::max(y1, vy);
  const int cx2 = std::min(x2, vx2), cy2 = std::min(y2, vy2);
  const int bpp = ctx->target_bpp;
  ScreenLock();
  if (filled) {
    const int n = cx2 - cx1 + 1;
    for (int y = cy1; y <= cy2; ++y) ctx->pixel_set(ctx->line[y] + cx1 * bpp, colour, n);
  } else {
    // Clipped-away counts as unsigned so that far-off corners cannot overflow.
    const uint32_t clip_left = static_cast<uint32_t>(cx1) - static_cast<uint32_t>(x1);
    const uint32_t clip_right = static_cast<uint32_t>(x2) - static_cast<uint32_t>(cx2);
    const uint32_t clip_top = static_cast<uint32_t>(cy1) - static_cast<uint32_t>(y1);
    const uint32_t clip_bottom = static_cast<uint32_t>(y2) - static_cast<uint32_t>(cy2);
    const uint32_t width = static_cast<uint32_t>(cx2 - cx1 + 1);
    const uint32_t height = static_cast<uint32_t>(cy2 - cy1 + 1);
    const bool solid = style == 0xFFFF;
    uint32_t mask = RotateRight16(0x8000, clip_left);
    auto horizontal = [&](int y) {
      if (y < vy || y > vy2) {
        mask = RotateRight16(mask, width);
        return;
      }
      if (solid) {
        // One fill; the mask moves on as the drawn pixels would have moved it.
        ctx->pixel_set(ctx->line[y] + cx1 * bpp, colour, static_cast<int>(width));
        mask = RotateRight16(mask, width);
        return;
      }
      for (int x = cx1; x <= cx2; ++x) {
        if (style & mask) ctx->put_pixel(ctx, x, y, colour);
        mask = RotateRight16(mask, 1);
      }
    };
    auto vertical = [&](int x) {
      if (x < vx || x > vx2) {
        mask = RotateRight16(mask, height);
        return;
      }
      for (int y = cy1; y <= cy2; ++y) {
        if (style & mask) ctx->put_pixel(ctx, x, y, colour);
        mask = RotateRight16(mask, 1);
      }
    };
    // The phase runs on across the four edges as if nothing were clipped.
    horizontal(y2);
    mask = RotateRight16(mask, clip_right + clip_left);
    horizontal(y1);
    mask = RotateRight16(mask, clip_right + clip_top);
    vertical(x2);
    mask = RotateRight16(mask, clip_bottom + clip_top);
    vertical(x1);
  }
  MarkDirtyRows(ctx, cy1, cy2, cx1, cx2);
  ScreenUnlock();
}

namespace {

// Everything but the one-pixel filled box of one point named twice; the lock is not yet
// taken.
[[gnu::noinline]] void DrawMapped(DrawContext* ctx, float fx1, float fy1, float fx2, float fy2, uint32_t colour,
                                  int32_t type, uint32_t style) {
  int ix1, iy1, ix2, iy2;
  if (!MapPoint(ctx, fx1, fy1, &ix1, &iy1) || !MapPoint(ctx, fx2, fy2, &ix2, &iy2)) return;
  if (type != LINE_PLAIN) {
    if (ix2 < ix1) std::swap(ix1, ix2);
    if (iy2 < iy1) std::swap(iy1, iy2);
    DrawBox(ctx, ix1, iy1, ix2, iy2, colour, type == LINE_FILLED_BOX, style);
    return;
  }

  // Cohen-Sutherland in integer pixels; the outside end is always clipped first.
  int64_t x1 = ix1, y1 = iy1, x2 = ix2, y2 = iy2;
  const int64_t vx = ctx->view_x, vy = ctx->view_y;
  const int64_t vx2 = vx + ctx->view_w - 1, vy2 = vy + ctx->view_h - 1;
  for (int round = 0;; ++round) {
    int c1 = ClipCode(ctx, x1, y1), c2 = ClipCode(ctx, x2, y2);
    if (!(c1 | c2)) break;
    if ((c1 & c2) || round >= 8) return;
    if (!c1) {
      std::swap(x1, x2);
      std::swap(y1, y2);
      std::swap(c1, c2);
    }
    const long double k = x1 == x2 ? 1.0L : static_cast<long double>(y2 - y1) / static_cast<long double>(x2 - x1);
    if (c1 & 1) {
      y1 = TruncateClipped(y1 + k * (vx - x1));
      x1 = vx;
    } else if (c1 & 2) {
      y1 = TruncateClipped(y1 + k * (vx2 - x1));
      x1 = vx2;
    } else if (c1 & 8) {
      if (x1 != x2) x1 = TruncateClipped(x1 + (vy - y1) / k);
      y1 = vy;
    } else {
      if (x1 != x2) x1 = TruncateClipped(x1 + (vy2 - y1) / k);
      y1 = vy2;
    }
  }

  int ax = static_cast<int>(x1), ay = static_cast<int>(y1);
  int bx = static_cast<int>(x2), by = static_cast<int>(y2);
  ScreenLock();
  if (ax == bx) {
    uint32_t mask = 0x8000;
    uint32_t pattern = style;
    if (ay > by) {
      std::swap(ay, by);
      pattern = Reverse16(style);
      mask = 1u << ((by - ay) & 15);
    }
    for (int y = ay; y <= by; ++y) {
      if (pattern & mask) ctx->put_pixel(ctx, ax, y, colour);
      mask = RotateRight16(mask, 1);
    }
  } else if (ay == by) {
    uint32_t mask = 0x8000;
    uint32_t pattern = style;
    if (ax > bx) {
      std::swap(ax, bx);
      pattern = Reverse16(style);
      mask = 1u << ((bx - ax) & 15);
    }
    if (pattern == 0xFFFF) {
      ctx->pixel_set(ctx->line[ay] + ax * ctx->target_bpp, colour, bx - ax + 1);
    } else {
      for (int x = ax; x <= bx; ++x) {
        if (pattern & mask) ctx->put_pixel(ctx, x, ay, colour);
        mask = RotateRight16(mask, 1);
      }
    }
  } else {
    const int dx = std::abs(bx - ax), dy = std::abs(by - ay);
    const int sx = bx > ax ? 1 : -1, sy = by > ay ? 1 : -1;
    uint32_t mask = 0x8000;
    int x = ax, y = ay;
    if (dx >= dy) {
      int err = 2 * dy - dx;
      for (int i = 0; i <= dx; ++i) {
        if (style & mask) ctx->put_pixel(ctx, x, y, colour);
        mask = RotateRight16(mask, 1);
        if (err >= 0) {
          y += sy;
          err -= 2 * dx;
        }
        x += sx;
        err += 2 * dy;
      }
    } else {
      int err = 2 * dx - dy;
      for (int i = 0; i <= dy; ++i) {
        if (style & mask) ctx->put_pixel(ctx, x, y, colour);
        mask = RotateRight16(mask, 1);
        if (err >= 0) {
          x += sx;
          err -= 2 * dy;
        }
        y += sy;
        err += 2 * dx;
      }
    }
  }
  MarkDirtyRows(ctx, std::min(ay, by), std::max(ay, by), std::min(ax, bx), std::max(ax, bx));
  ScreenUnlock();
}

}  // namespace

namespace {

// Every form of DrawLine but the paint's: a new mode or target, relative coordinates, the
// foreground colour, alpha primitives, the window mapping, a line or box.
[[gnu::noinline]] void DrawLineFully(const void* target, float fx1, float fy1, float fx2, float fy2, uint32_t colour,
                                     int32_t type, uint32_t style, int32_t coord_flags) {
  DrawContext* ctx = GetDrawContext();
  if (!ctx) return;
  SelectTarget(ctx, target);
  colour = coord_flags < 0 ? ctx->fg_color : FixColor(ctx->target_bpp, colour);
  // Without alpha primitives the plain routines that the target chose stay right.
  if (screen_context->flags & SCREEN_ALPHA_PRIMITIVES) ChoosePixelRoutines(ctx, ctx->target_bpp, colour);
  ApplyStep(ctx, coord_flags, &fx1, &fy1, &fx2, &fy2);
  // The paint's one-pixel boxes name one point twice: it maps to one pixel.
  if (type == LINE_FILLED_BOX && fx1 == fx2 && fy1 == fy2) [[likely]] {
    int x, y;
    if (MapPoint(ctx, fx1, fy1, &x, &y)) FillOnePixel(ctx, x, y, colour);
    return;
  }
  DrawMapped(ctx, fx1, fy1, fx2, fy2, colour, type, style & 0xFFFF);
}

}  // namespace

void DrawLine(const void* target, float fx1, float fy1, float fx2, float fy2, uint32_t colour,
              int32_t type, uint32_t style, int32_t coord_flags) {
  const ScreenContext* s = screen_context;
  if (!s) return;
  // The paint's one-pixel box on the work page with absolute coordinates, as every caller of
  // the background paint draws it, takes the short way: no call but the lock's.
  DrawContext* ctx = current_draw_context;
  if (ctx && ctx->id == s->id && !target && type == LINE_FILLED_BOX && fx1 == fx2 && fy1 == fy2 &&
      (coord_flags & (INT32_MIN | 7)) == 0 && !(s->flags & SCREEN_ALPHA_PRIMITIVES) &&
      !(ctx->flags & (DRAW_VIEW_FROM_SAVED | DRAW_TARGET_IMAGE | DRAW_WINDOW_MAPPING))) [[likely]] {
    ctx->last_target = nullptr;
    ctx->last_x = fx2;
    ctx->last_y = fy2;
    int x, y;
    if (MapPoint(ctx, fx1, fy1, &x, &y)) FillOnePixel(ctx, x, y, FixColor(ctx->target_bpp, colour));
    return;
  }
  DrawLineFully(target, fx1, fy1, fx2, fy2, colour, type, style, coord_flags);
}

void SetView(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t fill_colour,
             uint32_t border_colour, int32_t view_flags) {
  ScreenContext* s = screen_context;
  if (!s) return;
  DrawContext* ctx = GetDrawContext();
  if (!ctx) return;
  SelectTarget(ctx, nullptr);
  ChoosePixelRoutines(ctx, ctx->target_bpp, border_colour);
  if (x2 < x1) std::swap(x1, x2);
  if (y2 < y1) std::swap(y1, y2);
  if ((x1 | y1 | x2 | y2) == -32768) {
    ctx->flags &= ~DRAW_VIEW_SET;
    ctx->view_x = ctx->view_y = 0;
    ctx->view_w = s->w;
    ctx->view_h = s->h;
    return;
  }
  if (view_flags & 1) ctx->flags |= DRAW_VIEW_SET | DRAW_ABSOLUTE;
  else ctx->flags = (ctx->flags | DRAW_VIEW_SET) & ~DRAW_ABSOLUTE;
  if (!(view_flags & 0x40000000)) {
    const uint32_t border = FixColor(ctx->target_bpp, border_colour) & s->color_mask;
    ctx->view_x = ctx->view_y = 0;
    ctx->view_w = s->w;
    ctx->view_h = s->h;
    // Corners one pixel outside; 64-bit so that extreme corners cannot overflow.
    const auto widen = [](int32_t v, int d) {
      return static_cast<int>(std::clamp<int64_t>(int64_t{v} + d, -COORD_LIMIT, COORD_LIMIT));
    };
    DrawBox(ctx, widen(x1, -1), widen(y1, -1), widen(x2, 1), widen(y2, 1), border, false, 0xFFFF);
  }
  // The view stays inside the screen whatever the corners.
  ctx->view_x = std::clamp(x1, 0, s->w);
  ctx->view_y = std::clamp(y1, 0, s->h);
  ctx->view_w = static_cast<int32_t>(std::clamp<int64_t>(int64_t{x2} - ctx->view_x + 1, 0, s->w - ctx->view_x));
  ctx->view_h = static_cast<int32_t>(std::clamp<int64_t>(int64_t{y2} - ctx->view_y + 1, 0, s->h - ctx->view_y));
  if (view_flags >= 0) {
    const uint32_t saved = ctx->bg_color;
    ctx->bg_color = FixColor(ctx->target_bpp, fill_colour);
    if (auto* cls = rt::Runtime().hooks.cls) cls(1);
    ctx->bg_color = saved;
  }
}

}  // namespace kx::gfx
