// SPDX-License-Identifier: GPL-2.0-or-later
// The "GDI" driver: the framebuffer shown in an X11 window by plain XPutImage of the band of
// changed rows, converted to the visual's pixel format when it differs; works on every
// display, remote ones included. Shaped windows through the Shape extension, full screen
// through an XRandR display mode of exactly the mode's size.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/shape.h>

#include <bit>
#include <cstdlib>
#include <cstring>

#include "gfx/drivers/blitters.h"
#include "gfx/drivers/driver.h"
#include "gfx/drivers/frame_diff.h"
#include "gfx/drivers/window_x11.h"
#include "gfx/screen.h"

namespace kx::gfx {

namespace {

struct GdiState {
  XImage* image;     // the window's image: over the conversion buffer or the framebuffer
  uint8_t* buffer;   // conversion buffer, or null when the framebuffer goes out unchanged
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
  // What changed since the last frame sent; its copy of that frame is also the window's
  // image when the framebuffer goes out unconverted.
  FrameDiff diff;
};

GdiState gdi;

constexpr int HOST_BYTE_ORDER = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;

// The visual's pixel format as SelectBlitter takes it; false for visuals it cannot serve
// (colour maps, unusual masks).
bool VisualFormat(int* dest_bits, int* red_low) {
  const WindowState& ws = window_state;
  const Visual* v = ws.visual;
  if (!v || v->c_class != TrueColor) return false;
  int bpp = 0, count = 0;
  if (XPixmapFormatValues* formats = XListPixmapFormats(ws.display, &count)) {
    for (int i = 0; i < count; ++i)
      if (formats[i].depth == ws.visual_depth) bpp = formats[i].bits_per_pixel;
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
  Display* d = ws.display;
  if (!HaveRandr(d)) return false;
  const Window root = RootWindow(d, ws.screen);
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
      const bool fits = ci->x + ws.mode_w <= DisplayWidth(d, ws.screen) &&
                        ci->y + ws.mode_h <= DisplayHeight(d, ws.screen);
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
  Display* d = window_state.display;
  if (XRRScreenResources* res = XRRGetScreenResourcesCurrent(d, RootWindow(d, window_state.screen))) {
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
  WindowState& ws = window_state;
  Display* d = ws.display;
  if (!HaveRandr(d)) return 0;
  const Window root = RootWindow(d, ws.screen);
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

// Rebuilds the window's shape from framebuffer rows y0..y1 (display rows dy0..dy0 + n - 1).
void UpdateShape(const ScreenContext* s, int y0, int y1, int dy0, int n) {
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
  XPutImage(ws.display, gdi.mask, gdi.mask_gc, gdi.mask_image, 0, dy0, 0, dy0, static_cast<unsigned>(ws.mode_w),
            static_cast<unsigned>(n));
  XShapeCombineMask(ws.display, ws.window, ShapeBounding, 0, 0, gdi.mask, ShapeSet);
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
  Display* d = ws.display;
  DestroyImage(gdi.image);
  DestroyImage(gdi.mask_image);
  std::free(gdi.buffer);
  std::free(gdi.mask_bits);
  gdi.buffer = gdi.mask_bits = nullptr;
  if (d) {
    if (gdi.gc) XFreeGC(d, gdi.gc);
    if (gdi.mask_gc) XFreeGC(d, gdi.mask_gc);
    if (gdi.mask) XFreePixmap(d, gdi.mask);
    LeaveFullscreenMode();
    if (ws.window) {
      XDestroyWindow(d, ws.window);
      ws.window = 0;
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
  Display* d = ws.display;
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
  if (fullscreen) {
    if (!EnterFullscreenMode(&x, &y)) return -1;
  } else {
    x = (DisplayWidth(d, ws.screen) - ws.mode_w) >> 1;
    y = (DisplayHeight(d, ws.screen) - ws.mode_h) >> 1;
  }
  if (CreateDriverWindow(x, y, ws.mode_w, ws.mode_h, fullscreen) != 0) return -1;
  gdi.gc = XCreateGC(d, ws.window, 0, nullptr);

  // The framebuffer goes out as it is when the visual has its format; otherwise through a
  // conversion buffer of the visual's format, rows padded to 4 bytes.
  char* data;
  int pitch;
  if (s->depth == 32 && dest_bits == 32 && red_low == 0 && s->scanline_size == 1) {
    data = reinterpret_cast<char*>(s->framebuffer);
    pitch = s->pitch;
  } else {
    ws.blitter = SelectBlitter(dest_bits, red_low);
    if (!ws.blitter) return -1;
    const int bytes = dest_bits == 15 ? 2 : dest_bits / 8;
    gdi.buffer_pitch = (ws.mode_w * bytes + 3) & ~3;
    gdi.buffer = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(gdi.buffer_pitch) * ws.mode_h, 1));
    if (!gdi.buffer) return -1;
    data = reinterpret_cast<char*>(gdi.buffer);
    pitch = gdi.buffer_pitch;
  }
  gdi.image = XCreateImage(d, ws.visual, static_cast<unsigned>(ws.visual_depth), ZPixmap, 0, data,
                           static_cast<unsigned>(ws.mode_w), static_cast<unsigned>(ws.mode_h), 32, pitch);
  if (!gdi.image) return -1;
  gdi.image->byte_order = HOST_BYTE_ORDER;  // Xlib swaps for a server of the other order

  if (shaped) {
    gdi.mask_pitch = (ws.mode_w + 7) / 8;
    gdi.mask_bits = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(gdi.mask_pitch) * ws.mode_h, 1));
    if (!gdi.mask_bits) return -1;
    gdi.mask = XCreatePixmap(d, ws.window, static_cast<unsigned>(ws.mode_w), static_cast<unsigned>(ws.mode_h), 1);
    XGCValues values{};
    values.foreground = 1;  // a set bit is a shown pixel
    values.background = 0;
    gdi.mask_gc = XCreateGC(d, gdi.mask, GCForeground | GCBackground, &values);
    gdi.mask_image = XCreateImage(d, ws.visual, 1, XYBitmap, 0, reinterpret_cast<char*>(gdi.mask_bits),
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

// paint: the part of the current image that the server asks for. No conversion: the buffer
// holds what the last update converted.
void GdiPaint(int x, int y, int w, int h) {
  WindowState& ws = window_state;
  ScreenContext* s = screen_context;
  if (!gdi.image || !ws.window || !s) return;
  // The window may be larger than the image (a window manager resized it): only the image's
  // own area is ever read.
  if (x < 0) { w += x; x = 0; }
  if (y < 0) { h += y; y = 0; }
  if (x + w > ws.mode_w) w = ws.mode_w - x;
  if (y + h > ws.mode_h) h = ws.mode_h - y;
  if (w <= 0 || h <= 0) return;
  if (!gdi.buffer) {
    if (gdi.diff.copy.empty()) return;  // nothing sent yet: the first update shows it all
    gdi.image->data = reinterpret_cast<char*>(gdi.diff.copy.data());
  }
  XPutImage(ws.display, ws.window, gdi.gc, gdi.image, x, y, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h));
}

// One update: the rectangles that changed since the last frame sent go to the window, one
// request each, converted first when the visual needs it; the flags are cleared. A frame
// without a change sends nothing.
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
  // Leaves only the changed rows flagged, for the blitter.
  const std::vector<FrameRect>& rects = y0 < h ? FindFrameChanges(&gdi.diff, s, nullptr, 0) : gdi.diff.rects;
  if (y0 < h && !rects.empty()) {
    if (ws.blitter) ws.blitter(gdi.buffer, gdi.buffer_pitch);
    else gdi.image->data = reinterpret_cast<char*>(gdi.diff.copy.data());  // the frame as sent
    int first = h, last = -1;
    for (const FrameRect& r : rects) {
      const int dy = r.y * lines;
      int n = r.h * lines;
      if (dy + n > ws.mode_h) n = ws.mode_h - dy;
      if (n > 0)
        XPutImage(ws.display, ws.window, gdi.gc, gdi.image, r.x, dy, r.x, dy, static_cast<unsigned>(r.w),
                  static_cast<unsigned>(n));
      first = r.y < first ? r.y : first;
      last = r.y + r.h - 1 > last ? r.y + r.h - 1 : last;
    }
    if (gdi.mask_image) {
      int n = (last - first + 1) * lines;
      if (first * lines + n > ws.mode_h) n = ws.mode_h - first * lines;
      if (n > 0) UpdateShape(s, first, last, first * lines, n);
    }
  }
  std::memset(s->dirty_lines, 0, static_cast<size_t>(h) * lines);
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
    WindowLock();
    if (!WindowRunning()) {  // stopped while waiting for the lock: the framebuffer may be gone
      WindowUnlock();
      break;
    }
    GdiUpdate();
    if (ws.is_active) RefreshKeyStates();
    PumpMessages();
    XFlush(ws.display);
    WindowUnlock();
    UpdateSleep();
  }
  WindowLock();
  GdiStop();
  WindowUnlock();
}

int GdiInit(const char* title, int w, int h, int depth, int refresh_rate, uint32_t flags) {
  std::memset(&window_state, 0, sizeof window_state);
  if (flags & MODE_OPENGL) return -1;
  window_state.hooks = WindowHooks{GdiStart, GdiStop, GdiPaint, GdiUpdateLoop};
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
