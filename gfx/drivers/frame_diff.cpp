// SPDX-License-Identifier: GPL-2.0-or-later
// Change detection for the window drivers: dirty rows against the last frame sent, joined
// into rectangles of column blocks.
#include "gfx/drivers/frame_diff.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "gfx/screen.h"

namespace kx::gfx {

namespace {

// True when the N bytes of a whole block differ; N is known to the compiler, which unrolls
// and vectorises the loop.
template <size_t N>
inline bool BlockDiffers(const uint8_t* a, const uint8_t* b) {
  uint64_t any = 0;
  for (size_t i = 0; i < N; i += 8) {
    uint64_t x, y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    any |= x ^ y;
  }
  return any != 0;
}

// Sets changed[b] for every block of N bytes of a row that differs (the last block may be
// narrower); false when none does.
template <size_t N>
bool FindChangedBlocksOf(const uint8_t* cur, const uint8_t* old, size_t row_bytes, uint8_t* changed) {
  const size_t whole = row_bytes / N;
  bool any = false;
  for (size_t b = 0; b < whole; ++b) {
    changed[b] = BlockDiffers<N>(cur + b * N, old + b * N);
    any |= changed[b] != 0;
  }
  if (const size_t tail = row_bytes - whole * N) {
    changed[whole] = std::memcmp(cur + whole * N, old + whole * N, tail) != 0;
    any |= changed[whole] != 0;
  }
  return any;
}

bool FindChangedBlocks(const uint8_t* cur, const uint8_t* old, size_t row_bytes, size_t block_bytes, uint8_t* changed) {
  switch (block_bytes) {
    case 16: return FindChangedBlocksOf<16>(cur, old, row_bytes, changed);
    case 32: return FindChangedBlocksOf<32>(cur, old, row_bytes, changed);
    case 64: return FindChangedBlocksOf<64>(cur, old, row_bytes, changed);
    default: break;  // pixels of other sizes do not occur in a mode
  }
  bool any = false;
  for (size_t at = 0, b = 0; at < row_bytes; at += block_bytes, ++b) {
    changed[b] = std::memcmp(cur + at, old + at, std::min(block_bytes, row_bytes - at)) != 0;
    any |= changed[b] != 0;
  }
  return any;
}

void Close(FrameDiff* diff, const FrameDiff::Open& o, int w) {
  const int x = o.b0 * FRAME_DIFF_BLOCK;
  diff->rects.push_back({x, o.y0, std::min(o.b1 * FRAME_DIFF_BLOCK, w) - x, o.y1 - o.y0 + 1});
}

// Too many rectangles cost the server more per request than their pixels: one rectangle of
// full width per run of rows, or one around everything.
void JoinRects(FrameDiff* diff, int w) {
  std::vector<FrameRect>& rects = diff->rects;
  if (static_cast<int>(rects.size()) <= FRAME_DIFF_MAX_RECTS) return;
  std::sort(rects.begin(), rects.end(), [](const FrameRect& a, const FrameRect& b) { return a.y < b.y; });
  std::vector<FrameRect> bands;
  for (const FrameRect& r : rects) {
    if (!bands.empty() && r.y <= bands.back().y + bands.back().h)
      bands.back().h = std::max(bands.back().h, r.y + r.h - bands.back().y);
    else
      bands.push_back({0, r.y, w, r.h});
  }
  if (static_cast<int>(bands.size()) > FRAME_DIFF_MAX_RECTS) {
    const int top = bands.front().y, bottom = bands.back().y + bands.back().h;
    bands.assign(1, FrameRect{0, top, w, bottom - top});
  }
  rects.swap(bands);
}

}  // namespace

void FrameDiffForget(FrameDiff* diff) { diff->valid = false; }

const std::vector<FrameRect>& FindFrameChanges(FrameDiff* diff, ScreenContext* s, uint8_t* reference,
                                               int reference_pitch) {
  diff->rects.clear();
  if (!s || !s->framebuffer || !s->dirty_lines || s->w <= 0 || s->h <= 0) return diff->rects;
  const int w = s->w, h = s->h, bpp = s->bpp;
  const size_t row_bytes = static_cast<size_t>(w) * bpp;
  uint8_t* dirty = s->dirty_lines;
  if (!reference) {
    const size_t bytes = row_bytes * h;
    if (diff->copy.size() != bytes) {
      diff->copy.assign(bytes, 0);
      diff->valid = false;
    }
    reference = diff->copy.data();
    reference_pitch = static_cast<int>(row_bytes);
  }
  uint8_t* const last = reference;  // the caller's surface or our copy
  // Bytes from..to of row y, from the framebuffer into the last frame sent.
  const auto take = [&](int y, size_t from, size_t to) {
    std::memcpy(last + static_cast<ptrdiff_t>(y) * reference_pitch + from,
                s->framebuffer + static_cast<ptrdiff_t>(y) * s->pitch + from, to - from);
  };

  if (!diff->valid) {
    std::memset(dirty, 1, static_cast<size_t>(h));
    for (int y = 0; y < h; ++y) take(y, 0, row_bytes);
    diff->rects.push_back({0, 0, w, h});
    diff->valid = true;
    return diff->rects;
  }

  const int blocks = (w + FRAME_DIFF_BLOCK - 1) / FRAME_DIFF_BLOCK;
  const size_t block_bytes = static_cast<size_t>(FRAME_DIFF_BLOCK) * bpp;
  diff->open.clear();
  diff->changed.resize(static_cast<size_t>(blocks));
  for (int y = 0; y < h; ++y) {
    diff->next.clear();
    const uint8_t* cur = s->framebuffer + static_cast<ptrdiff_t>(y) * s->pitch;
    const uint8_t* old = reference + static_cast<ptrdiff_t>(y) * reference_pitch;
    if (dirty[y]) {
      // Runs of changed blocks; a run takes in a gap of one unchanged block.
      int run_start = -1, run_end = -1;
      const bool any = FindChangedBlocks(cur, old, row_bytes, block_bytes, diff->changed.data());
      for (int b = 0; any && b < blocks; ++b) {
        if (!diff->changed[b]) continue;
        if (run_start >= 0 && b > run_end + 2) {
          diff->next.push_back({run_start, run_end + 1, y, y});
          run_start = -1;
        }
        if (run_start < 0) run_start = b;
        run_end = b;
      }
      if (run_start >= 0) {
        diff->next.push_back({run_start, run_end + 1, y, y});
        // Only the changed blocks of the row go into the last frame.
        for (const FrameDiff::Open& run : diff->next) take(y, run.b0 * block_bytes, std::min(run.b1 * block_bytes, row_bytes));
      } else {
        dirty[y] = 0;  // drawn over with what it held
      }
    }
    if (diff->next.empty() && diff->open.empty()) continue;
    // A rectangle open from the row above goes on in the first run of this row that it
    // touches (overlapping or side by side); one that touches none is finished.
    for (const FrameDiff::Open& o : diff->open) {
      bool continued = false;
      for (FrameDiff::Open& run : diff->next) {
        if (o.b1 < run.b0 || o.b0 > run.b1) continue;
        run.b0 = std::min(run.b0, o.b0);
        run.b1 = std::max(run.b1, o.b1);
        run.y0 = std::min(run.y0, o.y0);
        continued = true;
        break;
      }
      if (!continued) Close(diff, o, w);
    }
    // Runs that grew may touch each other now: join them.
    if (diff->next.size() > 1)
      std::sort(diff->next.begin(), diff->next.end(),
                [](const FrameDiff::Open& a, const FrameDiff::Open& b) { return a.b0 < b.b0; });
    diff->open.clear();
    for (const FrameDiff::Open& run : diff->next) {
      if (!diff->open.empty() && run.b0 <= diff->open.back().b1) {
        FrameDiff::Open& last = diff->open.back();
        last.b1 = std::max(last.b1, run.b1);
        last.y0 = std::min(last.y0, run.y0);
      } else {
        diff->open.push_back(run);
      }
    }
  }
  for (const FrameDiff::Open& o : diff->open) Close(diff, o, w);
  JoinRects(diff, w);
  std::sort(diff->rects.begin(), diff->rects.end(), [](const FrameRect& a, const FrameRect& b) {
    return a.y != b.y ? a.y < b.y : a.x < b.x;
  });
  return diff->rects;
}

}  // namespace kx::gfx
