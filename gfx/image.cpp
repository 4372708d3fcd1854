// SPDX-License-Identifier: GPL-2.0-or-later
// PUT and GET of image buffers: header forms, the sub-rectangle, clipping to the view, the
// lock protocol and the dirty rows. The per-pixel work is the blenders' (put_blenders.cpp).
#include "gfx/image.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "gfx/draw.h"
#include "gfx/pixels.h"
#include "gfx/simd.h"
#include "runtime/runtime.h"

namespace kx::gfx {

namespace {

bool IsPixelSize(int32_t bpp) { return bpp == 1 || bpp == 2 || bpp == 4; }

void WriteWord(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

uint32_t ReadWord(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

inline bool ReadHeader(const void* image, int32_t target_bpp, ImageInfo* info) {
  const auto* bytes = static_cast<const uint8_t*>(image);
  const uint32_t first = ReadWord(bytes);
  if (first == IMAGE_LONG_HEADER_TYPE) {
    info->bpp = static_cast<int32_t>(ReadWord(bytes + 4));
    info->width = static_cast<int32_t>(ReadWord(bytes + 8));
    info->height = static_cast<int32_t>(ReadWord(bytes + 12));
    info->pitch = static_cast<int32_t>(ReadWord(bytes + 16));
    info->pixels = bytes + IMAGE_LONG_HEADER_SIZE;
    return info->bpp >= 0 && info->width >= 0 && info->height >= 0 && info->pitch >= 0;
  }
  info->bpp = static_cast<int32_t>(first & 7);
  if (info->bpp == 0) info->bpp = target_bpp;
  info->width = static_cast<int32_t>((first >> 3) & 0x1FFF);
  info->height = static_cast<int32_t>(first >> 16);
  info->pitch = info->width * info->bpp;
  info->pixels = bytes + IMAGE_SHORT_HEADER_SIZE;
  return true;
}

}  // namespace

bool ReadImageHeader(const void* image, int32_t target_bpp, ImageInfo* info) {
  return ReadHeader(image, target_bpp, info);
}

int32_t PutImage(const void* target, float x, float y, const void* source, int32_t sx1,
                 int32_t sy1, int32_t sx2, int32_t sy2, int32_t coord_type, int32_t mode,
                 PutBlender blender, int32_t alpha, int32_t param1, int32_t param2) {
  if (!screen_context) return rt::SetError(rt::ERR_NOT_POSSIBLE);
  DrawContext* ctx = GetDrawContext();
  if (!ctx || !source || coord_type < 0 || coord_type > 3) return rt::SetError(rt::ERR_NOT_POSSIBLE);
  SelectTarget(ctx, target);

  ApplyStep(ctx, (coord_type & 2) ? 5 : 4, &x, &y, nullptr, nullptr);
  // 64 bits: a relative corner may add two values near the int32 limits.
  int64_t ax = sx1, ay = sy1, bx = sx2, by = sy2;
  if (coord_type & 1) {
    bx += ax;
    by += ay;
  }
  int px, py;
  // A position that is not a number cannot be placed.
  if (!MapPoint(ctx, x, y, &px, &py)) return rt::SetError(rt::ERR_NOT_POSSIBLE);

  const int32_t bpp = ctx->target_bpp;
  ImageInfo image;
  if (!IsPixelSize(bpp) || !ReadHeader(source, bpp, &image)) return rt::SetError(rt::ERR_NOT_POSSIBLE);
  // The alpha-mask walker reads one byte and writes four per pixel: mode 6, or that walker
  // handed in for another mode, draws only a 1-byte source onto a 4-byte target. Everything
  // else needs source and target of one size.
  if (mode == PUT_MODE_ALPHA_MASK || blender == PutAlphaMask) {
    if (image.bpp != 1 || bpp != 4) return rt::SetError(rt::ERR_NOT_POSSIBLE);
    blender = PutAlphaMask;
  } else if (image.bpp != bpp) {
    return rt::SetError(rt::ERR_NOT_POSSIBLE);
  }
  if (!blender) return rt::SetError(rt::ERR_NOT_POSSIBLE);
  // Checked before the sub-rectangle, whose clamp would otherwise make a 0 x 0 image 1 x 1.
  if (image.width == 0 || image.height == 0) return rt::SetError(rt::ERR_OK);

  const uint8_t* src = image.pixels;
  int64_t w = image.width, h = image.height;
  if (sx1 != PUT_WHOLE_IMAGE) {
    if (bx < ax) std::swap(ax, bx);
    if (by < ay) std::swap(ay, by);
    ax = std::clamp<int64_t>(ax, 0, w - 1);
    bx = std::clamp<int64_t>(bx, 0, w - 1);
    ay = std::clamp<int64_t>(ay, 0, h - 1);
    by = std::clamp<int64_t>(by, 0, h - 1);
    src += ay * image.pitch + ax * image.bpp;
    w = bx - ax + 1;
    h = by - ay + 1;
  }

  const int64_t vx = ctx->view_x, vy = ctx->view_y;
  const int64_t vx2 = vx + ctx->view_w, vy2 = vy + ctx->view_h;  // exclusive
  int64_t dx = px, dy = py;
  if (dx + w <= vx || dx >= vx2 || dy + h <= vy || dy >= vy2) return rt::SetError(rt::ERR_OK);
  if (dx < vx) {
    src += (vx - dx) * image.bpp;
    w -= vx - dx;
    dx = vx;
  }
  if (dy < vy) {
    src += (vy - dy) * image.pitch;
    h -= vy - dy;
    dy = vy;
  }
  w = std::min(w, vx2 - dx);
  h = std::min(h, vy2 - dy);
  // An empty view (a VIEW at the bottom or right edge) leaves nothing: its row may lie past
  // the row table.
  if (w <= 0 || h <= 0) return rt::SetError(rt::ERR_OK);

  ScreenLock();
  blender(src, ctx->line[dy] + dx * bpp, static_cast<int32_t>(w), static_cast<int32_t>(h),
          image.pitch, ctx->target_pitch, alpha, param1, param2);
  MarkDirtyRows(ctx, static_cast<int>(dy), static_cast<int>(dy + h - 1), static_cast<int>(dx),
                static_cast<int>(dx + w - 1));
  ScreenUnlock();
  return rt::SetError(rt::ERR_OK);
}

int32_t GetImage(const void* target, float x1, float y1, float x2, float y2, void* destination,
                 int32_t coord_flags, const ArrayDescriptor* descriptor) {
  if (!screen_context) return rt::SetError(rt::ERR_NOT_POSSIBLE);
  DrawContext* ctx = GetDrawContext();
  if (!ctx || !destination) return rt::SetError(rt::ERR_NOT_POSSIBLE);
  SelectTarget(ctx, target);
  ApplyStep(ctx, coord_flags, &x1, &y1, &x2, &y2);
  int ax, ay, bx, by;
  if (!MapPoint(ctx, x1, y1, &ax, &ay) || !MapPoint(ctx, x2, y2, &bx, &by))
    return rt::SetError(rt::ERR_NOT_POSSIBLE);
  if (bx < ax) std::swap(ax, bx);
  if (by < ay) std::swap(ay, by);
  const int64_t vx = ctx->view_x, vy = ctx->view_y;
  if (ax < vx || ay < vy || bx >= vx + ctx->view_w || by >= vy + ctx->view_h)
    return rt::SetError(rt::ERR_NOT_POSSIBLE);

  const int32_t bpp = ctx->target_bpp;
  if (!IsPixelSize(bpp)) return rt::SetError(rt::ERR_NOT_POSSIBLE);
  const int64_t w = int64_t{bx} - ax + 1, h = int64_t{by} - ay + 1;
  const bool long_form = rt::Runtime().language_mode == 0;
  int64_t pitch, header;
  if (long_form) {
    pitch = (w * bpp + 15) & ~int64_t{15};
    header = IMAGE_LONG_HEADER_SIZE;
  } else {
    if (w > 0x1FFF || h > 0xFFFF) return rt::SetError(rt::ERR_NOT_POSSIBLE);  // not describable
    pitch = w * bpp;
    header = IMAGE_SHORT_HEADER_SIZE;
  }
  if (pitch > INT32_MAX) return rt::SetError(rt::ERR_NOT_POSSIBLE);

  // Checked before the header is written: a header over pixels that never arrive would
  // send a later PUT reading past the array.
  if (descriptor && descriptor->size > 0) {
    const auto dest = reinterpret_cast<uintptr_t>(destination);
    const auto data = reinterpret_cast<uintptr_t>(descriptor->data);
    const auto size = static_cast<uint64_t>(descriptor->size);
    const auto needed = static_cast<uint64_t>(header + h * pitch);
    if (dest < data || dest - data > size || needed > size - (dest - data))
      return rt::SetError(rt::ERR_NOT_POSSIBLE);
  }

  auto* out = static_cast<uint8_t*>(destination);
  if (long_form) {
    WriteWord(out, IMAGE_LONG_HEADER_TYPE);
    WriteWord(out + 4, static_cast<uint32_t>(bpp));
    WriteWord(out + 8, static_cast<uint32_t>(w));
    WriteWord(out + 12, static_cast<uint32_t>(h));
    WriteWord(out + 16, static_cast<uint32_t>(pitch));
  } else {
    WriteWord(out, static_cast<uint32_t>(bpp) | static_cast<uint32_t>(w) << 3 | static_cast<uint32_t>(h) << 16);
  }
  // The target's rows lie `target_pitch` apart, so one call of the copy-row walker does what
  // a pixel-row copy per row would, without a call per row.
  const PutBlender copy_rows = (SimdChosen() ? PutCopySimd() : PutCopyPlain).routine[bpp - 1];
  ScreenLock();
  copy_rows(ctx->line[ay] + static_cast<size_t>(ax) * bpp, out + header, static_cast<int32_t>(w),
            static_cast<int32_t>(h), ctx->target_pitch, static_cast<int32_t>(pitch), -1, 0, 0);
  ScreenUnlock();
  return rt::SetError(rt::ERR_OK);
}

}  // namespace kx::gfx
