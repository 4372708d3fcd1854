// SPDX-License-Identifier: GPL-2.0-or-later
// The "GDI" driver: the framebuffer shown in an X11 window by plain XPutImage of the band of
// changed rows, converted to the visual's pixel format when it differs; works on every
// display, remote ones included. Shaped windows through the Shape extension, full screen
// through an XRandR display mode of exactly the mode's size.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/shape.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "gfx/drivers/blitters.h"
#include "gfx/drivers/driver.h"
#include "gfx/drivers/frame_diff.h"
#include "gfx/drivers/x11/x11.h"
#include "gfx/screen.h"

namespace kx::gfx {

namespace {

struct GdiState {
  XImage* image;     // the window's image: over the buffer, or over scaled when enlarged
  uint8_t* buffer;   // the rows in the visual's format, as the window was last sent them
  int buffer_pitch;
  GC gc;
  // Shaped window: the mask of the non-key pixels.
  Pixmap mask;
  GC mask_gc;
  XImage* mask_image;
  uint8_t* mask_bits;
  int mask_pitch;
  // Full screen: the display mode to put back.
  bool mode_changed;
  RRCrtc crtc;
  RRMode old_mode;
  int old_x, old_y;
  Rotation old_rotation;
  RROutput* old_outputs;
  int old_output_count;
  // What changed since the last frame sent. When the buffer holds the framebuffer's own
  // bytes it is that frame, and the diff brings the changes into it (no conversion);
  // otherwise the diff keeps a copy of its own.
  FrameDiff diff;
  bool buffer_is_frame;
  // Converted under the lock and sent after it: the changed rectangles in display rows, and
  // the band of display rows send_y .. + send_n that covers them (for the shape mask).
  std::vector<FrameRect> to_send;
  int send_y, send_n;
  // A window enlarged by a whole factor: the converted rows are enlarged into this buffer,
  // which the window's image covers instead.
  int scale;
  int bytes_per_pixel;
  uint8_t* scaled;
  int scaled_pitch;
};

// Never destroyed: an update thread left behind on a frozen server may still use it while the
// process runs its exit.
GdiState& gdi = *new GdiState{};
// The blitter of the mode, chosen at its first start (the program's thread then waits for the
// start): the switches reuse it rather than read the screen's state while it draws.
BlitFunction mode_blitter = nullptr;
int window_pos_x = INT_MIN, window_pos_y = INT_MIN;  // INT_MIN: centre on the pointer's monitor

constexpr int HOST_BYTE_ORDER = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;

// The visual's pixel format as SelectBlitter takes it; false for visuals it cannot serve
// (colour maps, unusual masks).
bool VisualFormat(int* dest_bits, int* red_low) {
  const Visual* v = x11.visual;
  if (!v || v->c_class != TrueColor) return false;
  int bpp = 0, count = 0;
  if (XPixmapFormatValues* formats = XListPixmapFormats(x11.display, &count)) {
    for (int i = 0; i < count; ++i)
      if (formats[i].depth == x11.visual_depth) bpp = formats[i].bits_per_pixel;
    XFree(formats);
  }
  const unsigned long r = v->red_mask, g = v->green_mask, b = v->blue_mask;
  if ((bpp == 32 || bpp == 24) && g == 0xFF00) {
    if (r == 0xFF0000 && b == 0xFF) *red_low = 0;
    else if (r == 0xFF && b == 0xFF0000) *red_low = 1;
    else return false;
    *dest_bits = bpp;
    return true;
  }
  if (bpp == 16 && (g == 0x7E0 || g == 0x3E0)) {
    const bool wide = g == 0x7E0;
    if (r == (wide ? 0xF800u : 0x7C00u) && b == 0x1F) *red_low = 0;
    else if (r == 0x1F && b == (wide ? 0xF800u : 0x7C00u)) *red_low = 1;
    else return false;
    *dest_bits = wide ? 16 : 15;
    return true;
  }
  return false;
}

int RefreshOfMode(const XRRModeInfo& m) {
  if (m.hTotal == 0 || m.vTotal == 0) return 0;
  const double rate = static_cast<double>(m.dotClock) / (static_cast<double>(m.hTotal) * m.vTotal);
  return static_cast<int>(rate + 0.5);
}

// The CRTC of the primary output (or of the first connected one), and its output.
bool FindCrtc(Display* d, Window root, XRRScreenResources* res, RRCrtc* crtc, RROutput* output) {
  RROutput primary = XRRGetOutputPrimary(d, root);
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 0; i < res->noutput; ++i) {
      if (pass == 0 && res->outputs[i] != primary) continue;
      XRROutputInfo* info = XRRGetOutputInfo(d, res, res->outputs[i]);
      if (!info) continue;
      const bool usable = info->connection == RR_Connected && info->crtc != 0;
      if (usable) {
        *crtc = info->crtc;
        *output = res->outputs[i];
      }
      XRRFreeOutputInfo(info);
      if (usable) return true;
    }
  }
  return false;
}

bool HaveRandr(Display* d) {
  int event_base, error_base, major = 0, minor = 0;
  return XRRQueryExtension(d, &event_base, &error_base) && XRRQueryVersion(d, &major, &minor) &&
         (major > 1 || (major == 1 && minor >= 2));
}

// Switches the monitor to a display mode of exactly the mode's size; false when it has none
// or the server refuses. *x, *y: the monitor's origin.
bool EnterFullscreenMode(int* x, int* y) {
  WindowState& ws = window_state;
  Display* d = x11.display;
  if (!HaveRandr(d)) return false;
  const Window root = RootWindow(d, x11.screen);
  XRRScreenResources* res = XRRGetScreenResourcesCurrent(d, root);
  if (!res) return false;
  bool ok = false;
  RRCrtc crtc;
  RROutput output;
  if (FindCrtc(d, root, res, &crtc, &output)) {
    XRRCrtcInfo* ci = XRRGetCrtcInfo(d, res, crtc);
    XRROutputInfo* oi = XRRGetOutputInfo(d, res, output);
    if (ci && oi) {
      RRMode chosen = 0;
      for (int i = 0; i < oi->nmode && !chosen; ++i)
        for (int k = 0; k < res->nmode; ++k)
          if (res->modes[k].id == oi->modes[i] && static_cast<int>(res->modes[k].width) == ws.mode_w &&
              static_cast<int>(res->modes[k].height) == ws.mode_h &&
              (chosen == 0 || res->modes[k].id == ci->mode))
            chosen = res->modes[k].id;
      const bool fits = ci->x + ws.mode_w <= DisplayWidth(d, x11.screen) &&
                        ci->y + ws.mode_h <= DisplayHeight(d, x11.screen);
      if (chosen && chosen == ci->mode) {
        ok = true;
      } else if (chosen && fits &&
                 XRRSetCrtcConfig(d, res, crtc, CurrentTime, ci->x, ci->y, chosen, ci->rotation, ci->outputs,
                                  ci->noutput) == RRSetConfigSuccess) {
        gdi.mode_changed = true;
        gdi.crtc = crtc;
        gdi.old_mode = ci->mode;
        gdi.old_x = ci->x;
        gdi.old_y = ci->y;
        gdi.old_rotation = ci->rotation;
        gdi.old_output_count = ci->noutput;
        gdi.old_outputs = static_cast<RROutput*>(std::calloc(static_cast<size_t>(ci->noutput) + 1, sizeof(RROutput)));
        if (gdi.old_outputs) std::memcpy(gdi.old_outputs, ci->outputs, sizeof(RROutput) * ci->noutput);
        ok = true;
      }
      *x = ci->x;
      *y = ci->y;
    }
    if (oi) XRRFreeOutputInfo(oi);
    if (ci) XRRFreeCrtcInfo(ci);
  }
  XRRFreeScreenResources(res);
  return ok;
}

void LeaveFullscreenMode() {
  if (!gdi.mode_changed) return;
  Display* d = x11.display;
  if (XRRScreenResources* res = XRRGetScreenResourcesCurrent(d, RootWindow(d, x11.screen))) {
    XRRSetCrtcConfig(d, res, gdi.crtc, CurrentTime, gdi.old_x, gdi.old_y, gdi.old_mode, gdi.old_rotation,
                     gdi.old_outputs, gdi.old_outputs ? gdi.old_output_count : 0);
    XRRFreeScreenResources(res);
  }
  std::free(gdi.old_outputs);
  gdi.old_outputs = nullptr;
  gdi.mode_changed = false;
}

// Refresh rate of the monitor's current display mode, 0 when the server cannot tell.
int CurrentRefresh() {
  Display* d = x11.display;
  if (!HaveRandr(d)) return 0;
  const Window root = RootWindow(d, x11.screen);
  XRRScreenResources* res = XRRGetScreenResourcesCurrent(d, root);
  if (!res) return 0;
  int rate = 0;
  RRCrtc crtc;
  RROutput output;
  if (FindCrtc(d, root, res, &crtc, &output)) {
    if (XRRCrtcInfo* ci = XRRGetCrtcInfo(d, res, crtc)) {
      for (int k = 0; k < res->nmode; ++k)
        if (res->modes[k].id == ci->mode) rate = RefreshOfMode(res->modes[k]);
      XRRFreeCrtcInfo(ci);
    }
  }
  XRRFreeScreenResources(res);
  return rate;
}

bool IsKeyPixel(const ScreenContext* s, const uint8_t* row, int x) {
  if (s->bpp == 4) {
    uint32_t p;
    std::memcpy(&p, row + x * 4, 4);
    return (p & 0x00FFFFFF) == 0xFF00FF;  // the top byte never spoils the match
  }
  if (s->bpp == 2) {
    uint16_t p;
    std::memcpy(&p, row + x * 2, 2);
    return p == 0xF81F;
  }
  return (s->device_palette[row[x]] & 0x00FFFFFF) == 0;  // palette modes: black is the key
}

// Rebuilds the mask bits from framebuffer rows y0..y1 (lock held); SendRects sends them.
void UpdateShape(const ScreenContext* s, int y0, int y1) {
  WindowState& ws = window_state;
  const int lines = s->scanline_size;
  for (int y = y0; y <= y1; ++y) {
    const uint8_t* src = s->framebuffer + static_cast<ptrdiff_t>(y) * s->pitch;
    for (int r = 0; r < lines; ++r) {
      const int dy = y * lines + r;
      if (dy >= ws.mode_h) break;
      uint8_t* bits = gdi.mask_bits + static_cast<ptrdiff_t>(dy) * gdi.mask_pitch;
      std::memset(bits, 0, static_cast<size_t>(gdi.mask_pitch));
      for (int x = 0; x < s->w && x < ws.mode_w; ++x)
        if (!IsKeyPixel(s, src, x)) bits[x >> 3] |= static_cast<uint8_t>(1u << (x & 7));
    }
  }
}

void DestroyImage(XImage*& image) {
  if (!image) return;
  image->data = nullptr;  // the pixels belong to this driver or to the framebuffer
  XDestroyImage(image);
  image = nullptr;
}

// window_exit: surfaces, display mode, window.
void GdiStop() {
  WindowState& ws = window_state;
  Display* d = x11.display;
  DestroyImage(gdi.image);
  DestroyImage(gdi.mask_image);
  std::free(gdi.buffer);
  std::free(gdi.mask_bits);
  std::free(gdi.scaled);
  gdi.buffer = gdi.mask_bits = gdi.scaled = nullptr;
  if (d) {
    if (gdi.gc) XFreeGC(d, gdi.gc);
    if (gdi.mask_gc) XFreeGC(d, gdi.mask_gc);
    if (gdi.mask) XFreePixmap(d, gdi.mask);
    LeaveFullscreenMode();
    if (x11.window && !(ws.mode_flags & MODE_FULLSCREEN)) WindowPlacedAt(&window_pos_x, &window_pos_y);
    if (x11.window) {
      XDestroyWindow(d, x11.window);
      x11.window = 0;
    }
    XSync(d, False);
  }
  gdi.gc = gdi.mask_gc = nullptr;
  gdi.mask = 0;
  ws.blitter = nullptr;
}

// window_init: the window, the image and its conversion.
int GdiStart() {
  WindowState& ws = window_state;
  Display* d = x11.display;
  ScreenContext* s = screen_context;
  std::free(gdi.old_outputs);
  gdi = GdiState{};
  ws.blitter = nullptr;
  if (!d || !s) return -1;
  int dest_bits, red_low;
  if (!VisualFormat(&dest_bits, &red_low)) return -1;
  const bool shaped = (ws.mode_flags & MODE_SHAPED_WINDOW) != 0;
  if (shaped) {
    int event_base, error_base;
    if (!XShapeQueryExtension(d, &event_base, &error_base)) return -1;
  }
  int x, y;
  const bool fullscreen = (ws.mode_flags & MODE_FULLSCREEN) != 0;
  // The display mode of full screen and the shape's mask stay 1:1.
  gdi.scale = fullscreen || shaped || ws.scale < 1 ? 1 : ws.scale;
  const int out_w = ws.mode_w * gdi.scale, out_h = ws.mode_h * gdi.scale;
  if (fullscreen) {
    if (!EnterFullscreenMode(&x, &y)) return -1;
  } else {
    if (window_pos_x == INT_MIN) {
      const Placement at = CentreOnPointerMonitor(d, x11.screen, out_w, out_h);
      window_pos_x = at.x;
      window_pos_y = at.y;
    }
    x = window_pos_x;
    y = window_pos_y;
  }
  if (CreateDriverWindow(x, y, out_w, out_h, fullscreen) != 0) return -1;
  ws.image_x = ws.image_y = 0;
  ws.image_scale = gdi.scale;
  gdi.gc = XCreateGC(d, x11.window, 0, nullptr);

  // The rows go out from a buffer of the visual's format (rows padded to 4 bytes) that only
  // this thread writes: the server is sent them after the framebuffer lock is released, so
  // they must not be the framebuffer's own.
  if (!mode_blitter) mode_blitter = SelectBlitter(dest_bits, red_low);
  ws.blitter = mode_blitter;
  if (!ws.blitter) return -1;
  const int bytes = dest_bits == 15 ? 2 : dest_bits / 8;
  gdi.buffer_pitch = (ws.mode_w * bytes + 3) & ~3;
  gdi.buffer = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(gdi.buffer_pitch) * ws.mode_h, 1));
  if (!gdi.buffer) return -1;
  char* data = reinterpret_cast<char*>(gdi.buffer);
  int pitch = gdi.buffer_pitch;
  gdi.bytes_per_pixel = bytes;
  if (gdi.scale > 1) {
    gdi.scaled_pitch = (out_w * bytes + 3) & ~3;
    gdi.scaled = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(gdi.scaled_pitch) * out_h, 1));
    if (!gdi.scaled) return -1;
    data = reinterpret_cast<char*>(gdi.scaled);
    pitch = gdi.scaled_pitch;
  }
  gdi.image = XCreateImage(d, x11.visual, static_cast<unsigned>(x11.visual_depth), ZPixmap, 0, data,
                           static_cast<unsigned>(out_w), static_cast<unsigned>(out_h), 32, pitch);
  if (!gdi.image) return -1;
  gdi.image->byte_order = HOST_BYTE_ORDER;  // Xlib swaps for a server of the other order
  gdi.buffer_is_frame = SurfaceHoldsFramebufferBytes(gdi.image, x11.visual);

  if (shaped) {
    gdi.mask_pitch = (ws.mode_w + 7) / 8;
    gdi.mask_bits = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(gdi.mask_pitch) * ws.mode_h, 1));
    if (!gdi.mask_bits) return -1;
    gdi.mask = XCreatePixmap(d, x11.window, static_cast<unsigned>(ws.mode_w), static_cast<unsigned>(ws.mode_h), 1);
    XGCValues values{};
    values.foreground = 1;  // a set bit is a shown pixel
    values.background = 0;
    gdi.mask_gc = XCreateGC(d, gdi.mask, GCForeground | GCBackground, &values);
    gdi.mask_image = XCreateImage(d, x11.visual, 1, XYBitmap, 0, reinterpret_cast<char*>(gdi.mask_bits),
                                  static_cast<unsigned>(ws.mode_w), static_cast<unsigned>(ws.mode_h), 8,
                                  gdi.mask_pitch);
    if (!gdi.mask_image) return -1;
    gdi.mask_image->byte_order = LSBFirst;
    gdi.mask_image->bitmap_bit_order = LSBFirst;
  }
  s->refresh_rate = CurrentRefresh();
  MarkAllRowsDirty();
  return 0;
}

// Black over the part of the client area that the picture does not cover (a window manager
// made the window larger than the mode): never the old screen contents there.
void FillBorders() {
  WindowState& ws = window_state;
  if (!x11.window || !gdi.gc) return;
  const int cw = ws.client_w, ch = ws.client_h;
  const int iw = ws.mode_w * gdi.scale, ih = ws.mode_h * gdi.scale;
  if (cw <= iw && ch <= ih) return;
  XSetForeground(x11.display, gdi.gc, BlackPixel(x11.display, x11.screen));
  XRectangle r[2];
  int n = 0;
  if (cw > iw)
    r[n++] = XRectangle{static_cast<short>(iw), 0, static_cast<unsigned short>(cw - iw), static_cast<unsigned short>(ch)};
  if (ch > ih)
    r[n++] = XRectangle{0, static_cast<short>(ih), static_cast<unsigned short>(std::min(cw, iw)),
                        static_cast<unsigned short>(ch - ih)};
  XFillRectangles(x11.display, x11.window, gdi.gc, r, n);
}

// resize: the picture stays 1:1 in the corner, as the bitmap copy puts it; black around.
void GdiResize(int, int) { FillBorders(); }

// paint: the part of the current image that the server asks for. No conversion: the buffer
// holds what the last update converted.
void GdiPaint(int x, int y, int w, int h) {
  WindowState& ws = window_state;
  ScreenContext* s = screen_context;
  if (!gdi.image || !x11.window || !s) return;
  FillBorders();
  // The window may be larger than the image (a window manager resized it): only the image's
  // own area is ever read.
  if (x < 0) { w += x; x = 0; }
  if (y < 0) { h += y; y = 0; }
  const int iw = ws.mode_w * gdi.scale, ih = ws.mode_h * gdi.scale;
  if (x + w > iw) w = iw - x;
  if (y + h > ih) h = ih - y;
  if (w <= 0 || h <= 0) return;
  XPutImage(x11.display, x11.window, gdi.gc, gdi.image, x, y, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h));
}

// Rows dy .. dy + n - 1 of the converted buffer, each pixel a scale x scale square.
void EnlargeBand(int dy, int n) {
  const int s = gdi.scale, bpp = gdi.bytes_per_pixel, w = window_state.mode_w;
  for (int y = dy; y < dy + n; ++y) {
    const uint8_t* src = gdi.buffer + static_cast<ptrdiff_t>(y) * gdi.buffer_pitch;
    uint8_t* row = gdi.scaled + static_cast<ptrdiff_t>(y) * s * gdi.scaled_pitch;
    uint8_t* out = row;
    for (int x = 0; x < w; ++x, src += bpp)
      for (int k = 0; k < s; ++k, out += bpp) std::memcpy(out, src, static_cast<size_t>(bpp));
    for (int k = 1; k < s; ++k)
      std::memcpy(row + static_cast<ptrdiff_t>(k) * gdi.scaled_pitch, row, static_cast<size_t>(w) * s * bpp);
  }
}

// One update (lock held): the rows that changed since the last frame sent are converted and
// their changed rectangles noted for SendRects; the flags are cleared. A frame without a
// change sends nothing.
void GdiUpdate() {
  WindowState& ws = window_state;
  ScreenContext* s = screen_context;
  if (!s || !s->dirty_lines || !gdi.image) return;
  if (ws.palette_changed) {
    ws.palette_changed = 0;
    if (s->depth <= 8) MarkAllRowsDirty();  // palette pixels are converted through the new colours
    FrameDiffForget(&gdi.diff);
  }
  const int h = s->h;
  const int lines = s->scanline_size;
  int y0 = 0;
  while (y0 < h && !s->dirty_lines[y0]) ++y0;
  if (y0 < h) {
    // Leaves only the changed rows flagged, for the blitter.
    uint8_t* const reference = gdi.buffer_is_frame ? gdi.buffer : nullptr;
    const std::vector<FrameRect>& rects = FindFrameChanges(&gdi.diff, s, reference, gdi.buffer_pitch);
    int first = h, last = -1;
    for (const FrameRect& r : rects) {
      first = std::min(first, r.y);
      last = std::max(last, r.y + r.h - 1);
    }
    const int dy0 = first * lines;
    const int n = std::min((last - first + 1) * lines, ws.mode_h - dy0);
    if (!rects.empty() && n > 0) {
      if (!reference) ws.blitter(gdi.buffer, gdi.buffer_pitch);
      if (gdi.scale > 1) EnlargeBand(dy0, n);
      if (gdi.mask_image) UpdateShape(s, first, last);
      for (const FrameRect& r : rects) {
        const int dy = r.y * lines;
        const int rn = std::min(r.h * lines, ws.mode_h - dy);
        if (rn > 0) gdi.to_send.push_back(FrameRect{r.x, dy, r.w, rn});
      }
      // A band not yet sent (the server was slow) grows to cover both.
      if (gdi.send_n > 0) {
        const int end = std::max(gdi.send_y + gdi.send_n, dy0 + n);
        gdi.send_y = std::min(gdi.send_y, dy0);
        gdi.send_n = end - gdi.send_y;
      } else {
        gdi.send_y = dy0;
        gdi.send_n = n;
      }
    }
  }
  std::memset(s->dirty_lines, 0, static_cast<size_t>(h) * lines);
}

// Sends the noted rectangles, one request each (lock not held: the buffer and the mask are
// this thread's own).
void SendRects() {
  WindowState& ws = window_state;
  if (gdi.send_n <= 0 || !gdi.image || !x11.window) {
    gdi.to_send.clear();
    return;
  }
  const int y = gdi.send_y, n = gdi.send_n;
  gdi.send_n = 0;
  const int s = gdi.scale;
  for (const FrameRect& r : gdi.to_send)
    XPutImage(x11.display, x11.window, gdi.gc, gdi.image, r.x * s, r.y * s, r.x * s, r.y * s,
              static_cast<unsigned>(r.w * s), static_cast<unsigned>(r.h * s));
  gdi.to_send.clear();
  if (gdi.mask_image) {
    XPutImage(x11.display, gdi.mask, gdi.mask_gc, gdi.mask_image, 0, y, 0, y, static_cast<unsigned>(ws.mode_w),
              static_cast<unsigned>(n));
    XShapeCombineMask(x11.display, x11.window, ShapeBounding, 0, 0, gdi.mask, ShapeSet);
  }
}

// thread_main: the update loop.
void GdiUpdateLoop() {
  WindowState& ws = window_state;
  WindowLock();
  const int started = GdiStart();
  if (started != 0) GdiStop();
  else ws.is_active = 1;
  WindowUnlock();
  ReportWindowStart(started == 0);
  if (started != 0) return;
  while (WindowRunning()) {
    // Whatever waits for the server happens outside the lock: reading the events, sending.
    ReadEvents();
    WindowLock();
    if (!WindowRunning()) {  // stopped while waiting for the lock: the framebuffer may be gone
      WindowUnlock();
      break;
    }
    GdiUpdate();
    HandleEvents();
    if (ws.is_active) RefreshKeyStates();
    WindowUnlock();
    SendRects();
    RunDeferred(true);
    UpdateSleep();
  }
  WindowLock();
  GdiStop();
  WindowUnlock();
}

int GdiInit(const char* title, int w, int h, int depth, int refresh_rate, uint32_t flags) {
  std::memset(&window_state, 0, sizeof window_state);
  x11 = X11State{};
  window_pos_x = window_pos_y = INT_MIN;
  mode_blitter = nullptr;
  if (flags & MODE_OPENGL) return -1;
  window_state.hooks = WindowHooks{GdiStart, GdiStop, GdiPaint, GdiUpdateLoop, GdiResize};
  window_state.system = &X11WindowSystem;
  return StartWindow(title, w, h, depth < 8 ? 8 : depth, refresh_rate, flags);
}

// Display modes of the default screen from XRandR, (width << 16) | height, each size once;
// X depth 24 pairs with 32 and 15 with 16.
int* GdiFetchModes(int depth, int* count) {
  return FetchDisplayModes(depth, count, ModeDepthMatch::kPaired);
}

}  // namespace

const DisplayDriver DriverGdi = {"GDI",           GdiInit,        StopWindow,       WindowLock,
                                 WindowUnlock,    WindowSetPalette, WindowFrameSleep, WindowGetMouse,
                                 WindowSetMouse,  WindowSetTitle, WindowSetPos,     GdiFetchModes,
                                 nullptr,         nullptr};

}  // namespace kx::gfx
