// SPDX-License-Identifier: GPL-2.0-or-later
// Change detection for the window drivers: what it reports is exactly enough to bring a
// window that shows the last frame sent up to the framebuffer.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "gfx/drivers/frame_diff.h"
#include "gfx/screen.h"

namespace kx::gfx {
namespace {

// A framebuffer of its own (only the fields the diff reads), the driver's surface, to which
// a blitter brings the flagged rows (or the diff the changes, when it is the reference), and
// the window, which receives the reported rectangles from the surface.
struct Frame {
  Frame(int w, int h, int bpp)
      : pixels(static_cast<size_t>(w) * h * bpp), dirty(h), surface(pixels.size()), window(pixels.size()) {
    s.w = w;
    s.h = h;
    s.bpp = bpp;
    s.pitch = w * bpp;
    s.scanline_size = 1;
    s.framebuffer = pixels.data();
    s.dirty_lines = dirty.data();
  }
  size_t Offset(int x, int y) const { return (static_cast<size_t>(y) * s.w + x) * s.bpp; }
  // Changes pixel (x, y) and flags its row, as drawing does.
  void Poke(int x, int y, uint8_t value) {
    std::memset(pixels.data() + Offset(x, y), value, static_cast<size_t>(s.bpp));
    dirty[y] = 1;
  }
  // One update of a driver: find, convert the flagged rows, send, clear the flags.
  const std::vector<FrameRect>& Present(FrameDiff* diff, bool reference) {
    const std::vector<FrameRect>& rects =
        FindFrameChanges(diff, &s, reference ? surface.data() : nullptr, s.w * s.bpp);
    if (!reference)  // the blitter's work; with a reference the diff brings the changes itself
      for (int y = 0; y < s.h; ++y)
        if (dirty[y]) std::memcpy(surface.data() + Offset(0, y), pixels.data() + Offset(0, y), static_cast<size_t>(s.w) * s.bpp);
    for (const FrameRect& r : rects)
      for (int y = r.y; y < r.y + r.h; ++y)
        std::memcpy(window.data() + Offset(r.x, y), surface.data() + Offset(r.x, y), static_cast<size_t>(r.w) * s.bpp);
    std::fill(dirty.begin(), dirty.end(), 0);
    return rects;
  }
  ScreenContext s{};
  std::vector<uint8_t> pixels, dirty, surface, window;
};

TEST(FrameDiff, FirstFrameGoesOutWholeAndAnUnchangedOneNotAtAll) {
  Frame f(37, 9, 4);
  FrameDiff diff;
  f.Poke(3, 3, 7);
  std::fill(f.dirty.begin(), f.dirty.end(), 0);
  EXPECT_EQ(FindFrameChanges(&diff, &f.s, nullptr, 0), (std::vector<FrameRect>{{0, 0, 37, 9}}));
  EXPECT_EQ(f.dirty, std::vector<uint8_t>(9, 1));  // every row for the blitter
  // Rows flagged but drawn over with what they held: nothing to send, no row to convert.
  std::fill(f.dirty.begin(), f.dirty.end(), 1);
  EXPECT_TRUE(FindFrameChanges(&diff, &f.s, nullptr, 0).empty());
  EXPECT_EQ(f.dirty, std::vector<uint8_t>(9, 0));
  // Forgotten (a new window, a new palette): whole again.
  FrameDiffForget(&diff);
  EXPECT_EQ(FindFrameChanges(&diff, &f.s, nullptr, 0), (std::vector<FrameRect>{{0, 0, 37, 9}}));
}

TEST(FrameDiff, ChangesBecomeBlockAlignedRectanglesOfTheChangedRowsOnly) {
  Frame f(100, 20, 4);
  FrameDiff diff;
  FindFrameChanges(&diff, &f.s, nullptr, 0);
  std::fill(f.dirty.begin(), f.dirty.end(), 1);  // all flagged, three places changed
  f.Poke(5, 2, 1);
  f.Poke(20, 3, 1);    // the block beside: the same rectangle
  f.Poke(70, 2, 1);    // two blocks of gap: a rectangle of its own
  f.Poke(99, 10, 1);   // the last, narrower block
  const std::vector<FrameRect> expected = {{0, 2, 32, 2}, {64, 2, 16, 1}, {96, 10, 4, 1}};
  EXPECT_EQ(FindFrameChanges(&diff, &f.s, nullptr, 0), expected);
  std::vector<uint8_t> rows(20, 0);
  rows[2] = rows[3] = rows[10] = 1;
  EXPECT_EQ(f.dirty, rows);
}

// Sprites moving over a picture, as the snowflakes do, in every pixel size and in widths off
// the block size; after every frame the window equals the framebuffer. With a reference the
// driver's surface is the last frame, which the diff brings up to date.
TEST(FrameDiff, WindowFollowsTheFramebufferThroughAnimation) {
  struct Case {
    int w, h, bpp;
    bool reference;
  };
  const Case cases[] = {{302, 460, 4, false}, {302, 460, 4, true}, {45, 30, 2, false},
                        {33, 17, 1, true},    {640, 8, 1, false},  {16, 16, 4, false}};
  for (const Case& c : cases) {
    Frame f(c.w, c.h, c.bpp);
    std::mt19937 random(static_cast<uint32_t>(c.w * 1000 + c.h * 10 + c.bpp));
    for (uint8_t& p : f.pixels) p = static_cast<uint8_t>(random());
    FrameDiff diff;
    const auto present = [&] {
      for (const FrameRect& r : f.Present(&diff, c.reference)) {
        ASSERT_TRUE(r.x >= 0 && r.y >= 0 && r.w > 0 && r.h > 0 && r.x + r.w <= c.w && r.y + r.h <= c.h);
      }
      ASSERT_LE(static_cast<int>(diff.rects.size()), FRAME_DIFF_MAX_RECTS);
    };
    present();
    int x[10], y[10];
    for (int k = 0; k < 10; ++k) {
      x[k] = static_cast<int>(random() % c.w);
      y[k] = static_cast<int>(random() % c.h);
    }
    for (int frame = 0; frame < 60; ++frame) {
      // Each sprite: a 9 x 7 patch moved by one pixel, with its rows flagged (and a few more).
      for (int k = 0; k < 10; ++k) {
        x[k] = (x[k] + static_cast<int>(random() % 3) - 1 + c.w) % c.w;
        y[k] = (y[k] + 1) % c.h;
        const uint8_t value = static_cast<uint8_t>(random());
        for (int dy = 0; dy < 7 && y[k] + dy < c.h; ++dy)
          for (int dx = 0; dx < 9 && x[k] + dx < c.w; ++dx)
            if ((dx + dy + frame) % 3) f.Poke(x[k] + dx, y[k] + dy, value);
        f.dirty[(y[k] + 20) % c.h] = 1;  // flagged without a change
      }
      if (frame % 17 == 5) {  // scattered single pixels, more places than rectangles allowed
        for (int n = 0; n < 3 * FRAME_DIFF_MAX_RECTS; ++n)
          f.Poke(static_cast<int>(random() % c.w), static_cast<int>(random() % c.h), static_cast<uint8_t>(random()));
      }
      present();
      ASSERT_EQ(f.window, f.pixels) << c.w << "x" << c.h << "x" << c.bpp << (c.reference ? " reference" : "")
                                    << " frame " << frame;
    }
  }
}

}  // namespace
}  // namespace kx::gfx
