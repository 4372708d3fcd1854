// SPDX-License-Identifier: GPL-2.0-or-later
// What a window driver's update has to send: the rows flagged in dirty_lines compared with
// the last frame sent, as a few rectangles of changed pixels. Leaves conversion and sending
// to the driver.
#pragma once
#include <cstdint>
#include <vector>

namespace kx::gfx {

struct ScreenContext;

// Framebuffer pixels (columns x .. x + w - 1, rows y .. y + h - 1).
struct FrameRect {
  int x, y, w, h;
  bool operator==(const FrameRect&) const = default;
};

struct FrameDiff {
  // The last frame sent, in the framebuffer's own format, when the driver keeps none.
  std::vector<uint8_t> copy;
  bool valid = false;  // false: the next frame goes out whole
  std::vector<FrameRect> rects;
  // Work space: the changed column blocks of the rows being joined into rectangles.
  struct Open {
    int b0, b1, y0, y1;  // blocks b0 .. b1 - 1, rows y0 .. y1
  };
  std::vector<Open> open, next;
  std::vector<uint8_t> changed;  // per column block of the row being compared
};

// Columns are compared in blocks of this many pixels; a rectangle's sides fall on block
// edges (or the frame's right edge).
inline constexpr int FRAME_DIFF_BLOCK = 16;
// More rectangles than this are joined into bands of rows, and those into one.
inline constexpr int FRAME_DIFF_MAX_RECTS = 32;

// Forgets the last frame: the next FindFrameChanges reports the whole frame. For a new
// window or surface, or a new palette (the same pixels then look different).
void FrameDiffForget(FrameDiff* diff);

// Compares the rows that s->dirty_lines flags with the last frame sent and takes the changes
// in as sent. Afterwards dirty_lines flags only the rows that changed, so that a blitter
// converts no others, and diff->rects holds the changed rectangles, top to bottom (empty:
// nothing to send). A forgotten frame flags every row and gives one rectangle of the whole.
// reference: the driver's surface when it holds the framebuffer's own bytes (row k at
// reference + k * reference_pitch); the diff then compares with it and copies the changed
// blocks into it itself, and the driver needs no conversion. Null: the diff keeps a copy of
// its own, and the driver converts the flagged rows.
const std::vector<FrameRect>& FindFrameChanges(FrameDiff* diff, ScreenContext* s, uint8_t* reference,
                                               int reference_pitch);

}  // namespace kx::gfx
