// SPDX-License-Identifier: GPL-2.0-or-later
// libFuzzer target for the drawing operations with arbitrary arguments: mode setup, lines and
// boxes (a one-point line is PSET), PUT, GET, the view, the window mapping of coordinates
// and the palette, on the screen and on image buffers as targets.
//
// Preconditions the target keeps, because the routine has no size to check against: every
// image buffer (a PUT source, a drawing target) is exactly as large as its header describes;
// a GET without an array descriptor gets a destination large enough for any rectangle of its
// target; the palette table holds 256 values. Everything else comes from the input as it is.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz_support.h"
#include "gfx/draw.h"
#include "gfx/image.h"
#include "gfx/palette.h"
#include "gfx/put_blenders.h"
#include "gfx/screen.h"
#include "gfx/text_console.h"
#include "runtime/runtime.h"

namespace {

using kx::fuzz::Coordinate;
using kx::fuzz::Input;
namespace gfx = kx::gfx;

// An image buffer of exactly the bytes its header describes.
struct Image {
  std::vector<uint8_t> bytes;
  const void* data() const { return bytes.data(); }
};

Image MakeImage(Input& in) {
  Image image;
  const uint8_t form = in.Byte();
  int64_t size;
  if (form & 1) {
    // Long header: any bytes per pixel, size and pitch, kept to a few hundred kilobytes.
    uint32_t words[5] = {gfx::IMAGE_LONG_HEADER_TYPE, in.Byte(), in.Byte(), in.Byte(), in.Value<uint16_t>()};
    if (form & 2) words[1] = in.Value<uint32_t>();
    if (form & 4) words[2] = in.Value<uint32_t>(), words[3] = in.Value<uint32_t>();
    if (form & 8) words[4] = in.Value<uint32_t>();
    // Larger than a few megabytes: one row, then one pixel, so that the header stays true.
    const auto bytes_of = [&] {
      const int64_t w = static_cast<int32_t>(words[2]), h = static_cast<int32_t>(words[3]);
      const int64_t bpp = static_cast<int32_t>(words[1]), pitch = static_cast<int32_t>(words[4]);
      return (w > 0 && h > 0 && bpp > 0 && pitch >= 0) ? 32 + (h - 1) * pitch + w * bpp : int64_t{32};
    };
    constexpr int64_t kLargest = int64_t{1} << 22;
    if (bytes_of() > kLargest) words[3] = 1;
    if (bytes_of() > kLargest) words[2] = 1;
    if (bytes_of() > kLargest) words[1] = 4;
    size = bytes_of();
    image.bytes.resize(static_cast<size_t>(size));
    std::memcpy(image.bytes.data(), words, sizeof words);
  } else {
    const uint32_t bpp = (form >> 1) & 7;
    const uint32_t w = in.Byte() % 96, h = in.Byte() % 96;
    const uint32_t word = bpp | w << 3 | h << 16;
    const uint32_t real_bpp = bpp ? bpp : 4;  // a 0 takes the target's, at most 4
    size = 4 + int64_t{w} * h * real_bpp;
    if (word == gfx::IMAGE_LONG_HEADER_TYPE) size = 32;  // that word makes it a long header
    image.bytes.resize(static_cast<size_t>(size));
    std::memcpy(image.bytes.data(), &word, 4);
  }
  size_t n = 0;
  const uint8_t* fill = in.Bytes(16, &n);
  const size_t header = (form & 1) ? 32 : 4;
  for (size_t i = header; i < image.bytes.size() && n; ++i) image.bytes[i] = fill[i % n];
  return image;
}

// The largest image GET can write from a target: a long header and every row of the target
// at 4 bytes per pixel, rounded to 16.
size_t LargestGet(const Image* target) {
  int64_t w = 0, h = 0;
  if (!target) {
    w = gfx::screen_context->w;
    h = gfx::screen_context->h;
  } else {
    uint32_t words[5] = {};
    std::memcpy(words, target->bytes.data(), std::min<size_t>(20, target->bytes.size()));
    if (words[0] == gfx::IMAGE_LONG_HEADER_TYPE) {
      w = static_cast<int32_t>(words[2]);
      h = static_cast<int32_t>(words[3]);
    } else {
      w = (words[0] >> 3) & 0x1FFF;
      h = words[0] >> 16;
    }
  }
  w = std::clamp<int64_t>(w, 0, 1 << 16);
  h = std::clamp<int64_t>(h, 0, 1 << 16);
  return static_cast<size_t>(32 + h * ((w * 4 + 15) & ~int64_t{15}));
}

gfx::PutBlender Blender(uint8_t b) {
  switch (b & 3) {
    case 0: return gfx::PutTrans;
    case 1: return gfx::PutCopy;
    case 2: return gfx::PutAlphaMask;
    default: return nullptr;
  }
}

bool SetMode(Input& in) {
  static const int kDepths[] = {1, 2, 4, 8, 15, 16, 24, 32, 0, 3};
  const uint8_t kind = in.Byte();
  if (kind >= 0xF0) {
    // Arguments as they come; those within the memory bound stay small enough to run.
    const int32_t w = in.Value<int32_t>(), h = in.Value<int32_t>(), depth = in.Value<int32_t>();
    const int32_t pages = in.Value<int32_t>();
    const double bytes = double{1.0} * w * h * 4 * std::max(pages, 1);
    if (w > 0 && h > 0 && bytes <= double(int64_t{1} << 30) && bytes > double(int64_t{16} << 20)) return gfx::screen_context;
    gfx::ScreenRes(w, h, depth, pages, -1, 0);
  } else if (kind >= 0xE0) {
    gfx::ScreenMode(in.Byte() % 23, in.Byte(), static_cast<int8_t>(in.Byte()) % 5, -1, 0);
  } else {
    const int32_t w = 1 + in.Value<uint16_t>() % 400, h = 1 + in.Value<uint16_t>() % 300;
    gfx::ScreenRes(w, h, kDepths[kind % 10], static_cast<int8_t>(in.Byte()) % 5, -1, 0);
  }
  return gfx::screen_context != nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kx::fuzz::StartDrawing();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  if (!SetMode(in)) {
    gfx::CloseMode();
    return 0;
  }
  // Up to two image buffers that drawing may target.
  std::unique_ptr<Image> targets[2];
  int steps = 0;
  while (!in.empty() && gfx::screen_context && ++steps < 64) {
    const uint8_t op = in.Byte();
    const Image* target = nullptr;
    if (op & 0x80) {
      auto& t = targets[(op >> 6) & 1];
      if (!t) t = std::make_unique<Image>(MakeImage(in));
      target = t.get();
    }
    const void* target_data = target ? target->data() : nullptr;
    switch (op & 7) {
      case 0: {  // LINE, box, filled box; a one-point line is PSET
        const float x1 = Coordinate(in), y1 = Coordinate(in);
        const float x2 = (op & 8) ? x1 : Coordinate(in), y2 = (op & 8) ? y1 : Coordinate(in);
        const uint32_t colour = in.Value<uint32_t>();
        const int32_t type = static_cast<int8_t>(in.Byte());
        gfx::DrawLine(target_data, x1, y1, x2, y2, colour, type, in.Value<uint32_t>(), static_cast<int8_t>(in.Byte()));
        break;
      }
      case 1: {  // PUT
        const Image source = MakeImage(in);
        const float x = Coordinate(in), y = Coordinate(in);
        int32_t sx1 = gfx::PUT_WHOLE_IMAGE, sy1 = 0, sx2 = 0, sy2 = 0;
        if (op & 8) {
          sx1 = in.Value<int32_t>(), sy1 = in.Value<int32_t>(), sx2 = in.Value<int32_t>(), sy2 = in.Value<int32_t>();
        }
        const uint8_t m = in.Byte();
        const int32_t mode = (m & 0x80) ? static_cast<int8_t>(m) : (m & 7);
        const int32_t coord_type = (op & 16) ? static_cast<int8_t>(in.Byte()) : (m >> 3) & 3;
        const int32_t result = gfx::PutImage(target_data, x, y, source.data(), sx1, sy1, sx2, sy2, coord_type, mode,
                                             Blender(in.Byte()), in.Value<int32_t>(), 0, 0);
        if (result != 0 && result != 1) std::abort();
        break;
      }
      case 2: {  // GET, with or without the array's descriptor
        const float x1 = Coordinate(in), y1 = Coordinate(in), x2 = Coordinate(in), y2 = Coordinate(in);
        const int32_t flags = static_cast<int8_t>(in.Byte());
        int32_t result;
        // Without a descriptor the destination takes any rectangle of the target; where that
        // would be more than a few megabytes the array's descriptor goes along instead.
        if ((op & 8) || LargestGet(target) > (size_t{1} << 24)) {
          const size_t bytes = in.Value<uint16_t>();
          const size_t offset = std::min<size_t>(in.Byte(), bytes);
          std::vector<uint8_t> array(bytes);
          gfx::ArrayDescriptor d{};
          d.data = array.data();
          d.base = array.data();
          d.size = static_cast<int32_t>(bytes);
          result = gfx::GetImage(target_data, x1, y1, x2, y2, array.data() + offset, flags, &d);
          if (result == 0 && bytes == 0) std::abort();
        } else {
          std::vector<uint8_t> out(LargestGet(target));
          result = gfx::GetImage(target_data, x1, y1, x2, y2, out.data(), flags, nullptr);
        }
        if (result != 0 && result != 1) std::abort();
        break;
      }
      case 3: {  // VIEW
        int32_t c[4];
        for (int32_t& v : c) v = (op & 8) ? in.Value<int32_t>() : in.Value<int16_t>();
        gfx::SetView(c[0], c[1], c[2], c[3], in.Value<uint32_t>(), in.Value<uint32_t>(), in.Value<int32_t>());
        break;
      }
      case 4: {  // WINDOW: the mapping of coordinates, as the statement leaves it
        gfx::DrawContext* ctx = gfx::GetDrawContext();
        if (!ctx) break;
        const uint8_t f = in.Byte();
        ctx->flags &= ~(gfx::DRAW_WINDOW_MAPPING | gfx::DRAW_WINDOW_SCREEN_ORIENTED | gfx::DRAW_ABSOLUTE);
        if (f & 1) ctx->flags |= gfx::DRAW_WINDOW_MAPPING;
        if (f & 2) ctx->flags |= gfx::DRAW_WINDOW_SCREEN_ORIENTED;
        if (f & 4) ctx->flags |= gfx::DRAW_ABSOLUTE;
        ctx->win_x = Coordinate(in);
        ctx->win_y = Coordinate(in);
        ctx->win_w = Coordinate(in);
        ctx->win_h = Coordinate(in);
        break;
      }
      case 5: {  // PALETTE
        const uint8_t p = in.Byte();
        if (p & 1) {
          int32_t values[256];
          for (int32_t& v : values) v = (p & 2) ? in.Value<int32_t>() : static_cast<int8_t>(in.Byte());
          gfx::SetPaletteUsing(values);
        } else if (p & 2) {
          gfx::ResendPalette();
        } else {
          gfx::SetPalette(in.Value<int32_t>(), in.Value<uint32_t>(), in.Value<int32_t>(), in.Value<int32_t>());
        }
        break;
      }
      case 6: {  // pages and the text console's clear, which fills the view
        const int32_t a = static_cast<int8_t>(in.Byte()), b = static_cast<int8_t>(in.Byte());
        if (op & 8) gfx::GfxPageSet(a, b);
        else if (op & 16) gfx::GfxPageCopy(a, b);
        else gfx::GfxCls(a == -1 ? gfx::GFX_CLS_DEFAULT : a);
        break;
      }
      default:
        if (!SetMode(in)) targets[0].reset(), targets[1].reset();
        break;
    }
  }
  gfx::CloseMode();
  return 0;
}
