// SPDX-License-Identifier: GPL-2.0-or-later
// The "GDI" driver's transport: plain XPutImage of the changed rectangles that the present
// pipeline converted into a buffer of the visual's pixel format; works on every display,
// remote ones included. Shaped windows through the Shape extension, full screen through an
// XRandR display mode of exactly the mode's size.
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
#include "gfx/drivers/present.h"
#include "gfx/drivers/x11/x11.h"
#include "gfx/screen.h"

namespace kx::gfx {

namespace {

struct GdiState {
  XImage* image;     // the window's image: over the buffer, or over scaled when enlarged
  uint8_t* buffer;   // the rows in the visual's format, as the window was last sent them (1:1)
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
  // The band of display rows send_y .. + send_n that the changes since the last send cover
  // (for the shape mask).
  int send_y, send_n;
  // A window enlarged by a whole factor: the present pipeline enlarges the converted rows into
  // this buffer, which the window's image covers instead of the 1:1 one.
  int scale;
  uint8_t* scaled;
  int scaled_pitch;
};

// Never destroyed: an update thread left behind on a frozen server may still use it while the
// process runs its exit.
GdiState& gdi = *new GdiState{};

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

// Switches the monitor to a display mode of exactly the mode's size; false when it has none
// or the server refuses. *x, *y: the monitor's origin.
bool EnterFullscreenMode(int* x, int* y) {
  WindowState& ws = window_state;
  Display* d = x11.display;
  if (!HaveRandr12(d)) return false;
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
    if (x11.window && !(ws.mode_flags & MODE_FULLSCREEN)) WindowPlacedAt(&x11.place_x, &x11.place_y);
    if (x11.window) {
      XDestroyWindow(d, x11.window);
      x11.window = 0;
    }
    XSync(d, False);
  }
  gdi.gc = gdi.mask_gc = nullptr;
  gdi.mask = 0;
  ws.blitter = nullptr;
  PresentForget();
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
    if (x11.place_x == INT_MIN) {
      const ScreenArea at = CentreOnPointerMonitor(d, x11.screen, out_w, out_h);
      x11.place_x = at.x;
      x11.place_y = at.y;
    }
    x = x11.place_x;
    y = x11.place_y;
  }
  if (CreateDriverWindow(x, y, out_w, out_h, fullscreen) != 0) return -1;
  gdi.gc = XCreateGC(d, x11.window, 0, nullptr);

  // The rows go out from a buffer of the visual's format (rows padded to 4 bytes) that only
  // this thread writes: the server is sent them after the framebuffer lock is released, so
  // they must not be the framebuffer's own.
  ws.blitter = PresentBlitter(dest_bits, red_low);
  if (!ws.blitter) return -1;
  const int bytes = dest_bits == 15 ? 2 : dest_bits / 8;
  char* data;
  int pitch;
  if (gdi.scale == 1) {
    gdi.buffer_pitch = (ws.mode_w * bytes + 3) & ~3;
    gdi.buffer = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(gdi.buffer_pitch) * ws.mode_h, 1));
    if (!gdi.buffer) return -1;
    data = reinterpret_cast<char*>(gdi.buffer);
    pitch = gdi.buffer_pitch;
  } else {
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
  s->refresh_rate = MonitorRefreshRate(d, x11.screen);
  PresentLayOut(PresentSurface{reinterpret_cast<uint8_t*>(data), pitch, bytes, 0, 0, gdi.scale,
                               SurfaceHoldsFramebufferBytes(gdi.image, x11.visual), 0});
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
  if (!PresentClip(&x, &y, &w, &h, ws.mode_w * gdi.scale, ws.mode_h * gdi.scale)) return;
  XPutImage(x11.display, x11.window, gdi.gc, gdi.image, x, y, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h));
}

// changed_rows: the shape mask follows the framebuffer rows first..last, and the band of
// display rows they cover joins the one not yet sent (the server was slow).
void ChangedRows(int first, int last) {
  const ScreenContext* s = screen_context;
  const int lines = s->scanline_size;
  const int dy0 = first * lines;
  const int n = std::min((last - first + 1) * lines, window_state.mode_h - dy0);
  if (n <= 0) return;
  if (gdi.mask_image) UpdateShape(s, first, last);
  if (gdi.send_n > 0) {
    const int end = std::max(gdi.send_y + gdi.send_n, dy0 + n);
    gdi.send_y = std::min(gdi.send_y, dy0);
    gdi.send_n = end - gdi.send_y;
  } else {
    gdi.send_y = dy0;
    gdi.send_n = n;
  }
}

// Sends the noted rectangles, one request each (lock not held: the buffer and the mask are
// this thread's own).
void SendRects(const std::vector<PresentRect>& rects) {
  WindowState& ws = window_state;
  if (gdi.send_n <= 0 || !gdi.image || !x11.window) return;
  const int y = gdi.send_y, n = gdi.send_n;
  gdi.send_n = 0;
  for (const PresentRect& r : rects)
    XPutImage(x11.display, x11.window, gdi.gc, gdi.image, r.x, r.y, r.x, r.y, static_cast<unsigned>(r.w),
              static_cast<unsigned>(r.h));
  if (gdi.mask_image) {
    XPutImage(x11.display, gdi.mask, gdi.mask_gc, gdi.mask_image, 0, y, 0, y, static_cast<unsigned>(ws.mode_w),
              static_cast<unsigned>(n));
    XShapeCombineMask(x11.display, x11.window, ShapeBounding, 0, 0, gdi.mask, ShapeSet);
  }
}

constexpr PresentTransport kTransport = {
    GdiStart, GdiStop, nullptr, nullptr, ChangedRows, RefreshKeyStates, SendRects, true,
};

// thread_main: the update loop.
void GdiUpdateLoop() { PresentLoop(kTransport); }

int GdiInit(const char* title, int w, int h, int depth, int refresh_rate, uint32_t flags) {
  std::memset(&window_state, 0, sizeof window_state);
  x11 = X11State{};
  PresentNewMode();
  if (flags & MODE_OPENGL) return -1;
  window_state.hooks = WindowHooks{GdiStart, GdiStop, GdiPaint, GdiUpdateLoop, GdiResize, nullptr};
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
