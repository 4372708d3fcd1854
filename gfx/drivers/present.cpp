// SPDX-License-Identifier: GPL-2.0-or-later
// The present pipeline: one update loop and one conversion for every driver with a surface of
// its own; the drivers keep only their transport.
#include "gfx/drivers/present.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "gfx/drivers/enlarge.h"
#include "gfx/drivers/frame_diff.h"
#include "gfx/drivers/window_thread.h"
#include "gfx/screen.h"

namespace kx::gfx {

namespace {

// Never destroyed: an update thread left behind on a frozen server may still use it while
// the process runs its exit.
struct Pipeline {
  PresentSurface surface;
  bool has_surface;
  FrameDiff diff;                  // what changed since the last frame sent
  std::vector<uint8_t> staging;    // the 1:1 conversion when the picture is enlarged
  int staging_pitch;
  EnlargeFunction enlarge;
  std::vector<uint8_t> band_flags;  // the dirty flags of a frame converted in bands
  std::vector<PresentRect> rects;   // noted under the lock, sent after it
  BlitFunction mode_blitter;
};
Pipeline& pipe = *new Pipeline{};

// Notes the parts of the changed rectangles that lie in framebuffer rows first..last, in
// surface pixels.
void NoteRects(const std::vector<FrameRect>& rects, int first, int last) {
  const ScreenContext* s = screen_context;
  const PresentSurface& f = pipe.surface;
  const int sc = f.scale, lines = s->scanline_size, rows = window_state.mode_h;
  for (const FrameRect& r : rects) {
    const int y0 = std::max(r.y, first), y1 = std::min(r.y + r.h - 1, last);
    if (y0 > y1) continue;
    const int dy = y0 * lines;
    const int n = std::min((y1 - y0 + 1) * lines, rows - dy);
    if (n > 0) pipe.rects.push_back(PresentRect{f.x_offset + r.x * sc, f.y_offset + dy * sc, r.w * sc, n * sc});
  }
}

// The display rows of the flagged framebuffer rows first..last, enlarged from the staging
// image into the surface.
void EnlargeRows(int first, int last) {
  const ScreenContext* s = screen_context;
  const PresentSurface& f = pipe.surface;
  const int lines = s->scanline_size, rows = window_state.mode_h, w = window_state.mode_w;
  for (int y = first; y <= last; ++y) {
    if (!s->dirty_lines[y]) continue;
    for (int dy = y * lines; dy < (y + 1) * lines && dy < rows; ++dy)
      pipe.enlarge(f.picture + static_cast<ptrdiff_t>(dy) * f.scale * f.pitch, f.pitch,
                   pipe.staging.data() + static_cast<ptrdiff_t>(dy) * pipe.staging_pitch, w, f.scale);
  }
}

// Converts the rows that changed since the last frame sent into the surface and notes the
// changed rectangles; the flags are cleared. A frame without a change notes nothing.
void Update(const PresentTransport& t) {
  const WindowState& ws = window_state;
  ScreenContext* s = screen_context;
  if (!s || !s->dirty_lines || !pipe.has_surface || !ws.blitter) return;
  const size_t flags = static_cast<size_t>(s->h) * s->scanline_size;
  int first = 0;
  while (first < s->h && !s->dirty_lines[first]) ++first;
  if (first == s->h) return;

  const PresentSurface& f = pipe.surface;
  const bool enlarged = f.scale > 1;
  // Leaves only the changed rows flagged, for the blitter. A surface of the framebuffer's own
  // format is the last frame sent itself: the diff brings the changes into it.
  uint8_t* reference = !f.holds_frame ? nullptr : enlarged ? pipe.staging.data() : f.picture;
  const std::vector<FrameRect>& rects =
      FindFrameChanges(&pipe.diff, s, reference, enlarged ? pipe.staging_pitch : f.pitch);
  if (rects.empty()) {
    std::memset(s->dirty_lines, 0, flags);
    return;
  }
  first = rects.front().y;
  int last = first;
  for (const FrameRect& r : rects) last = std::max(last, r.y + r.h - 1);
  if (t.changed_rows) t.changed_rows(first, last);
  if (enlarged || reference) {
    if (enlarged) {
      if (!reference) ws.blitter(pipe.staging.data(), pipe.staging_pitch);
      EnlargeRows(first, last);
    }
    std::memset(s->dirty_lines, 0, flags);
    NoteRects(rects, first, last);
    return;
  }
  // Bands: the server takes one band while the next is converted, so a large frame costs
  // little more than the slower of the two sides.
  const int band = f.band_bytes <= 0 ? s->h : f.pitch * 64 >= f.band_bytes ? 64 : f.band_bytes / f.pitch;
  if (last - first < band) {
    ws.blitter(f.picture, f.pitch);
    std::memset(s->dirty_lines, 0, flags);
    NoteRects(rects, first, last);
    return;
  }
  // The blitter converts the flagged rows: show it one band's flags at a time.
  pipe.band_flags.assign(s->dirty_lines + first, s->dirty_lines + last + 1);
  std::memset(s->dirty_lines, 0, flags);
  for (int y = first; y <= last; y += band) {
    const int n = std::min(last - y + 1, band);
    std::memcpy(s->dirty_lines + y, pipe.band_flags.data() + (y - first), static_cast<size_t>(n));
    ws.blitter(f.picture, f.pitch);
    std::memset(s->dirty_lines + y, 0, static_cast<size_t>(n));
    NoteRects(rects, y, y + n - 1);
  }
}

}  // namespace

void PresentLayOut(const PresentSurface& surface) {
  WindowState& ws = window_state;
  pipe.surface = surface;
  pipe.has_surface = surface.picture != nullptr;
  pipe.rects.clear();
  FrameDiffForget(&pipe.diff);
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

void PresentFrameForget() { FrameDiffForget(&pipe.diff); }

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
    system.read_events();
    WindowLock();
    if (!WindowRunning()) {  // stopped while waiting for the lock: the framebuffer may be gone
      WindowUnlock();
      break;
    }
    if (t.before_update) t.before_update();
    if (ws.is_active || t.update_hidden_fullscreen || !(ws.mode_flags & MODE_FULLSCREEN)) {
      if (ws.palette_changed) {  // the same pixels look different now: all of them go out
        if (screen_context && screen_context->depth <= 8) MarkAllRowsDirty();
        FrameDiffForget(&pipe.diff);
      }
      ws.palette_changed = 0;  // the blitter reads the palette as it converts
      Update(t);
    }
    system.handle_events();
    if (ws.is_active) t.refresh_keys();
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
