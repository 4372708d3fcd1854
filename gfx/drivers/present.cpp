// SPDX-License-Identifier: GPL-2.0-or-later
// The present pipeline: one update loop and one conversion for every driver with a surface of
// its own; the drivers keep only their transport.
#include "gfx/drivers/present.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "gfx/drivers/enlarge.h"
#include "gfx/drivers/window_thread.h"
#include "gfx/screen.h"

namespace kx::gfx {

namespace {

// Never destroyed: an update thread left behind on a frozen server may still use it while
// the process runs its exit.
struct Pipeline {
  PresentSurface surface;
  bool has_surface;
  std::vector<uint8_t> staging;    // the 1:1 conversion when the picture is enlarged
  int staging_pitch;
  EnlargeFunction enlarge;
  std::vector<uint8_t> band_flags;  // the dirty flags of a frame converted in bands
  std::vector<DirtySpan> spans;     // the columns to show of rows first.. of this update
  std::vector<PresentRect> rects;   // noted under the lock, sent after it
  BlitFunction mode_blitter;
};
Pipeline& pipe = *new Pipeline{};

// More rectangles than this go out as the one rectangle around them all: each costs the
// server more per request than their pixels.
constexpr int kMaxRects = 32;
// Columns a rectangle may grow by to take in the next row's span: a drawing that moves a
// pixel or two between updates stays one rectangle.
constexpr int kJoinSlack = 8;
// Pixels (of the picture) two rectangles may waste to go out as one.
constexpr int kMergeSlack = 1024;

// The flagged rows' spans of rows first..last into pipe.spans (an empty span for a clean row,
// the whole width for a flagged row without one).
void TakeSpans(const ScreenContext* s, int first, int last) {
  pipe.spans.assign(static_cast<size_t>(last - first + 1), DIRTY_SPAN_NONE);
  for (int y = first; y <= last; ++y) {
    if (!s->dirty_lines[y]) continue;
    DirtySpan span = s->dirty_spans[y];
    if (span.x0 > span.x1) span = DirtySpan{0, s->w - 1};
    span.x0 = std::max(span.x0, 0);
    span.x1 = std::min(span.x1, s->w - 1);
    pipe.spans[static_cast<size_t>(y - first)] = span;
  }
}

// Notes the spans of rows first..last as rectangles in surface pixels: a row's span joins the
// rectangle of the row above when their columns overlap or touch and the two together are
// little wider than either (a row that spans two drawings side by side, or a slanting line,
// would otherwise widen the rectangle over many rows that need no more).
void NoteRects(int first, int last) {
  const ScreenContext* s = screen_context;
  const PresentSurface& f = pipe.surface;
  const int sc = f.scale, lines = s->scanline_size, rows = window_state.mode_h;
  const size_t base = pipe.rects.size();
  int y0 = 0, y1 = -2, x0 = 0, x1 = -1;  // the open rectangle, in framebuffer pixels
  const auto close = [&] {
    if (y1 < y0) return;
    const int dy = y0 * lines;
    const int n = std::min((y1 - y0 + 1) * lines, rows - dy);
    if (n > 0) pipe.rects.push_back(PresentRect{f.x_offset + x0 * sc, f.y_offset + dy * sc, (x1 - x0 + 1) * sc, n * sc});
  };
  for (int y = first; y <= last; ++y) {
    const DirtySpan span = pipe.spans[static_cast<size_t>(y - first)];
    if (span.x0 > span.x1) continue;
    const int joined = std::max(x1, span.x1) - std::min(x0, span.x0);
    if (y == y1 + 1 && span.x0 <= x1 + 1 && span.x1 >= x0 - 1 &&
        joined <= std::min(x1 - x0, span.x1 - span.x0) + kJoinSlack) {
      x0 = std::min(x0, span.x0);
      x1 = std::max(x1, span.x1);
      y1 = y;
      continue;
    }
    close();
    y0 = y1 = y;
    x0 = span.x0;
    x1 = span.x1;
  }
  close();
  // Rectangles whose surrounding one is barely larger than the two together go out as that
  // one: each request costs the server more than a few pixels do.
  const auto area = [](const PresentRect& r) { return int64_t{r.w} * r.h; };
  for (bool merged = true; merged;) {
    merged = false;
    for (size_t i = base; i < pipe.rects.size() && !merged; ++i)
      for (size_t j = i + 1; j < pipe.rects.size() && !merged; ++j) {
        const PresentRect a = pipe.rects[i], b = pipe.rects[j];
        const int x = std::min(a.x, b.x), y = std::min(a.y, b.y);
        const PresentRect u{x, y, std::max(a.x + a.w, b.x + b.w) - x, std::max(a.y + a.h, b.y + b.h) - y};
        if (area(u) > area(a) + area(b) + kMergeSlack * sc * sc) continue;
        pipe.rects[i] = u;
        pipe.rects.erase(pipe.rects.begin() + static_cast<ptrdiff_t>(j));
        merged = true;
      }
  }
  if (pipe.rects.size() - base > static_cast<size_t>(kMaxRects)) {
    PresentRect all = pipe.rects[base];
    for (size_t i = base + 1; i < pipe.rects.size(); ++i) {
      const PresentRect& r = pipe.rects[i];
      const int right = std::max(all.x + all.w, r.x + r.w), bottom = std::max(all.y + all.h, r.y + r.h);
      all.x = std::min(all.x, r.x);
      all.y = std::min(all.y, r.y);
      all.w = right - all.x;
      all.h = bottom - all.y;
    }
    pipe.rects.resize(base);
    pipe.rects.push_back(all);
  }
}

// The spans' columns of the display rows of framebuffer rows first..last: copied unchanged
// from the framebuffer into to (a surface that takes its bytes), or enlarged from the staging
// image into the surface (to null).
void CopySpans(int first, int last, uint8_t* to, int to_pitch) {
  const ScreenContext* s = screen_context;
  const PresentSurface& f = pipe.surface;
  const int lines = s->scanline_size, rows = window_state.mode_h, bpp = f.bytes_per_pixel;
  for (int y = first; y <= last; ++y) {
    const DirtySpan span = pipe.spans[static_cast<size_t>(y - first)];
    if (span.x0 > span.x1) continue;
    const int n = span.x1 - span.x0 + 1;
    for (int dy = y * lines; dy < (y + 1) * lines && dy < rows; ++dy) {
      if (to) {
        std::memcpy(to + static_cast<ptrdiff_t>(dy) * to_pitch + static_cast<ptrdiff_t>(span.x0) * bpp,
                    s->framebuffer + static_cast<ptrdiff_t>(y) * s->pitch + static_cast<ptrdiff_t>(span.x0) * bpp,
                    static_cast<size_t>(n) * bpp);
      } else {
        pipe.enlarge(f.picture + static_cast<ptrdiff_t>(dy) * f.scale * f.pitch +
                         static_cast<ptrdiff_t>(span.x0) * f.scale * bpp,
                     f.pitch,
                     pipe.staging.data() + static_cast<ptrdiff_t>(dy) * pipe.staging_pitch +
                         static_cast<ptrdiff_t>(span.x0) * bpp,
                     n, f.scale);
      }
    }
  }
}

// Brings the columns that drawing marked since the last update into the surface and notes
// their rectangles; the flags and spans are cleared. Nothing marked notes nothing; false
// then.
bool Update(const PresentTransport& t) {
  const WindowState& ws = window_state;
  ScreenContext* s = screen_context;
  if (!s || !s->dirty_lines || !pipe.has_surface || !ws.blitter) return false;
  int first = 0, last = s->h - 1;
  while (first < s->h && !s->dirty_lines[first]) ++first;
  if (first == s->h) return false;
  while (!s->dirty_lines[last]) --last;
  TakeSpans(s, first, last);
  if (t.changed_rows) t.changed_rows(first, last);

  const PresentSurface& f = pipe.surface;
  const bool enlarged = f.scale > 1;
  if (f.holds_frame) {
    // The surface takes the framebuffer's own bytes: the spans are copied, nothing converted.
    if (enlarged) CopySpans(first, last, pipe.staging.data(), pipe.staging_pitch);
    CopySpans(first, last, enlarged ? nullptr : f.picture, f.pitch);
  } else if (enlarged) {
    ws.blitter(pipe.staging.data(), pipe.staging_pitch);
    CopySpans(first, last, nullptr, f.pitch);
  } else {
    // The blitter converts the flagged rows whole. Large frames go in bands of rows, so
    // that one band's rows are still in the cache when the next band is read.
    const int band = f.band_bytes <= 0 ? s->h : f.pitch * 64 >= f.band_bytes ? 64 : f.band_bytes / f.pitch;
    if (last - first < band) {
      ws.blitter(f.picture, f.pitch);
    } else {
      pipe.band_flags.assign(s->dirty_lines + first, s->dirty_lines + last + 1);
      std::memset(s->dirty_lines + first, 0, static_cast<size_t>(last - first) + 1);
      for (int y = first; y <= last; y += band) {
        const int n = std::min(last - y + 1, band);
        std::memcpy(s->dirty_lines + y, pipe.band_flags.data() + (y - first), static_cast<size_t>(n));
        ws.blitter(f.picture, f.pitch);
        std::memset(s->dirty_lines + y, 0, static_cast<size_t>(n));
      }
    }
  }
  ClearDirtyRows(s);
  NoteRects(first, last);
  return true;
}

}  // namespace

void PresentLayOut(const PresentSurface& surface) {
  WindowState& ws = window_state;
  pipe.surface = surface;
  pipe.has_surface = surface.picture != nullptr;
  pipe.rects.clear();
  pipe.enlarge = nullptr;
  if (surface.scale > 1) {
    pipe.staging_pitch = ws.mode_w * surface.bytes_per_pixel;
    pipe.staging.assign(static_cast<size_t>(pipe.staging_pitch) * ws.mode_h, 0);
    pipe.enlarge = SelectEnlarger(surface.bytes_per_pixel);
    if (!pipe.enlarge) pipe.has_surface = false;
  }
  ws.image_x = surface.x_offset;
  ws.image_y = surface.y_offset;
  ws.image_scale = surface.scale;
  MarkAllRowsDirty();
}

void PresentForget() {
  pipe.has_surface = false;
  pipe.rects.clear();
}

BlitFunction PresentBlitter(int dest_bits, int red_low) {
  if (!pipe.mode_blitter && dest_bits) pipe.mode_blitter = SelectBlitter(dest_bits, red_low);
  return pipe.mode_blitter;
}

void PresentNewMode() { pipe.mode_blitter = nullptr; }

bool PresentClip(int* x, int* y, int* w, int* h, int area_w, int area_h) {
  if (*x < 0) { *w += *x; *x = 0; }
  if (*y < 0) { *h += *y; *y = 0; }
  if (*x + *w > area_w) *w = area_w - *x;
  if (*y + *h > area_h) *h = area_h - *y;
  return *w > 0 && *h > 0;
}

void PresentLoop(const PresentTransport& t) {
  WindowState& ws = window_state;
  WindowLock();
  const bool started = t.start() == 0;
  if (!started) t.stop();
  else ws.is_active = 1;
  WindowUnlock();
  ReportWindowStart(started);
  if (!started) return;
  const WindowSystem& system = *ws.system;
  while (WindowRunning()) {
    // Whatever waits for the server happens outside the lock: the surface still being read,
    // the events, the sending.
    if (t.wait_idle) t.wait_idle();
    if (UpdateEventsToRead()) system.read_events();
    WindowLock();
    if (!WindowRunning()) {  // stopped while waiting for the lock: the framebuffer may be gone
      WindowUnlock();
      break;
    }
    if (t.before_update) t.before_update();
    ws.frames_held = !(ws.is_active || t.update_hidden_fullscreen || !(ws.mode_flags & MODE_FULLSCREEN));
    bool shown = false;
    if (!ws.frames_held) {
      // The same pixels look different now: all of them go out.
      if (ws.palette_changed && screen_context && screen_context->depth <= 8) MarkAllRowsDirty();
      ws.palette_changed = 0;  // the blitter reads the palette as it converts
      shown = Update(t);
    }
    system.handle_events();
    if (ws.is_active) t.refresh_keys();
    // A cycle that showed nothing may be the first of a still picture: unless work waits
    // already, the thread then sleeps until there is some.
    if (!shown) UpdateIdleIfNoWork();
    WindowUnlock();
    if (!pipe.rects.empty()) {
      t.send(pipe.rects);
      pipe.rects.clear();
    }
    system.run_deferred(true);
    UpdateSleep();
  }
  pipe.rects.clear();
  WindowLock();
  t.stop();
  WindowUnlock();
}

}  // namespace kx::gfx
