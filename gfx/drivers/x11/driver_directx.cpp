// SPDX-License-Identifier: GPL-2.0-or-later
// The "DirectX" driver: the dirty rows converted straight into an X11 shared-memory image
// (MIT-SHM) and shown with XShmPutImage; key states of the whole keyboard from the key events
// and the focus keymap; full screen as a
// borderless window over the monitor with the image enlarged by a whole factor. A display
// that cannot share memory with us (a remote one) fails init, and "GDI" takes over.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/Xpresent.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gfx/drivers/blitters.h"
#include "gfx/drivers/driver.h"
#include "gfx/drivers/frame_diff.h"
#include "gfx/drivers/x11/x11.h"
#include "gfx/screen.h"

namespace kx::gfx {

namespace {

using namespace std::chrono_literals;

// The image goes through a connection of its own: its completion events then never meet
// the window side's event loop, and waiting for them never swallows a key or an expose.
struct ShmSurface {
  ::Display* conn;
  XImage* image;
  XShmSegmentInfo shm;
  bool attached;
  GC gc;
  int completion_type;
  int pending;           // puts the server may still be reading
  int bytes_per_pixel;
  // Where the mode's image sits in the surface, and its whole-number enlargement.
  int x_offset, y_offset, scale;
  std::vector<uint8_t> staging;  // the 1:1 conversion when scale > 1
  std::vector<uint8_t> band_flags;  // the dirty flags of a frame sent in bands
  int staging_pitch;
  FrameDiff diff;     // what changed since the last frame sent
  bool same_format;   // the surface holds the framebuffer's own bytes
};

// Never destroyed: an update thread left behind on a frozen server may still use them while
// the process runs its exit.
ShmSurface& dx = *new ShmSurface{};

// Rectangles of the surface converted under the lock and sent after it is released.
struct SurfaceRect {
  int x, y, w, h;
};
std::vector<SurfaceRect>& rects_to_send = *new std::vector<SurfaceRect>;
// The blitter of the mode, chosen at its first start (the program's thread then waits for the
// start): the switches reuse it rather than read the screen's state while it draws.
BlitFunction mode_blitter = nullptr;
int window_pos_x = INT_MIN, window_pos_y = INT_MIN;  // INT_MIN: centre on the screen

// Vertical-blank wait: the update thread holds its copy back (at most 20 ms) while the
// program's thread waits for a blank.
std::mutex vsync_mutex;
std::condition_variable vsync_cv;
bool vsync_done = true;
int vsync_pending = 0;
// The program thread's own connection for the wait (Present extension), opened on first
// use and closed at exit.
::Display* vsync_conn = nullptr;
bool vsync_present_checked = false;
int present_opcode = 0;

// ---- X errors during the attach -------------------------------------------------------

bool attach_error = false;
int RecordAttachError(::Display*, XErrorEvent*) {
  attach_error = true;
  return 0;
}

// ---- The shared-memory image -----------------------------------------------------------

void WaitForPuts() {
  if (!dx.conn) return;
  // A put that the server refused (its window gone) never completes: after 1 s of silence a
  // round trip settles that the server no longer reads the image.
  for (int waited = 0; dx.pending > 0;) {
    XEvent ev;
    while (dx.pending > 0 && XCheckTypedEvent(dx.conn, dx.completion_type, &ev)) --dx.pending;
    if (dx.pending == 0) break;
    if (waited >= 1000) {
      XSync(dx.conn, True);
      dx.pending = 0;
      break;
    }
    pollfd p{ConnectionNumber(dx.conn), POLLIN, 0};
    poll(&p, 1, 5);
    waited += 5;
  }
}

void ReleaseSurface() {
  if (dx.conn) {
    WaitForPuts();
    if (dx.attached) XShmDetach(dx.conn, &dx.shm);
    if (dx.gc) XFreeGC(dx.conn, dx.gc);
    XSync(dx.conn, False);
  }
  if (dx.image) {
    dx.image->data = nullptr;  // the segment is not Xlib's to free
    XDestroyImage(dx.image);
  }
  if (dx.shm.shmaddr && dx.shm.shmaddr != reinterpret_cast<char*>(-1)) shmdt(dx.shm.shmaddr);
  if (dx.conn) XCloseDisplay(dx.conn);
  dx = ShmSurface{};
  rects_to_send.clear();
}

// The segment is marked for removal as soon as this process has attached it (Linux lets the
// server attach a segment so marked), so that it goes away with the last user whatever way
// the process ends, a server that hangs or dies during the attach included.
bool CreateSurface(Visual* visual, int depth, int w, int h) {
  dx.conn = OpenDisplayBounded(DisplayString(x11.display));
  if (!dx.conn || !XShmQueryExtension(dx.conn)) return false;
  dx.completion_type = XShmGetEventBase(dx.conn) + ShmCompletion;
  dx.shm.shmid = -1;
  dx.image = XShmCreateImage(dx.conn, visual, static_cast<unsigned>(depth), ZPixmap, nullptr, &dx.shm,
                             static_cast<unsigned>(w), static_cast<unsigned>(h));
  if (!dx.image) return false;
  const size_t bytes = static_cast<size_t>(dx.image->bytes_per_line) * static_cast<size_t>(h);
  dx.shm.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (dx.shm.shmid < 0) return false;
  dx.shm.shmaddr = static_cast<char*>(shmat(dx.shm.shmid, nullptr, 0));
  const bool attached_here = dx.shm.shmaddr != reinterpret_cast<char*>(-1);
  shmctl(dx.shm.shmid, IPC_RMID, nullptr);
  if (!attached_here) {
    dx.shm.shmaddr = nullptr;
    return false;
  }
  dx.image->data = dx.shm.shmaddr;
  dx.shm.readOnly = False;
  std::memset(dx.shm.shmaddr, 0, bytes);  // black around the image in full screen

  attach_error = false;
  XSync(dx.conn, False);
  XErrorHandler previous = XSetErrorHandler(RecordAttachError);
  const Status sent = XShmAttach(dx.conn, &dx.shm);
  XSync(dx.conn, False);
  XSetErrorHandler(previous);
  if (!sent || attach_error) return false;
  dx.attached = true;
  dx.gc = XCreateGC(dx.conn, x11.window, 0, nullptr);
  dx.bytes_per_pixel = dx.image->bits_per_pixel / 8;
  return dx.gc != nullptr;
}

// Destination format for the blitter, from the image the server will read.
BlitFunction BlitterForImage(const XImage* image, const Visual* visual) {
  if (visual->c_class != TrueColor) return nullptr;
  int bits = image->bits_per_pixel;
  if (bits == 16 && visual->green_mask == 0x3E0) bits = 15;
  const unsigned long red = visual->red_mask;
  const int red_low = ((bits == 15 || bits == 16) && red == 0x1F) || (bits > 23 && red == 0xFF) ? 1 : 0;
  if (bits != 15 && bits != 16 && bits != 24 && bits != 32) return nullptr;
  return SelectBlitter(bits, red_low);
}

// ---- Monitors ----------------------------------------------------------------------------

struct Rect {
  int x, y, w, h;
};

// The XRandR monitor that holds the point, else the first one, else the whole screen.
Rect MonitorAt(::Display* d, int screen, int px, int py) {
  Rect whole{0, 0, DisplayWidth(d, screen), DisplayHeight(d, screen)};
  int event_base, error_base;
  if (!XRRQueryExtension(d, &event_base, &error_base)) return whole;
  int count = 0;
  XRRMonitorInfo* monitors = XRRGetMonitors(d, RootWindow(d, screen), True, &count);
  if (!monitors) return whole;
  Rect found = whole;
  for (int i = 0; i < count; ++i) {
    const XRRMonitorInfo& m = monitors[i];
    const Rect r{m.x, m.y, m.width, m.height};
    if (i == 0) found = r;
    if (px >= r.x && py >= r.y && px < r.x + r.w && py < r.y + r.h) {
      found = r;
      break;
    }
  }
  XRRFreeMonitors(monitors);
  return found.w > 0 && found.h > 0 ? found : whole;
}

int CurrentRefreshRate(::Display* d, int screen) {
  int event_base, error_base;
  if (!XRRQueryExtension(d, &event_base, &error_base)) return 0;
  XRRScreenConfiguration* config = XRRGetScreenInfo(d, RootWindow(d, screen));
  if (!config) return 0;
  const int rate = XRRConfigCurrentRate(config);
  XRRFreeScreenConfigInfo(config);
  return rate;
}

// ---- Hooks ---------------------------------------------------------------------------------

// Lays the picture out in a client area of w x h (lock held): the largest whole enlargement
// that fits, centred, black around it; the surface covers the whole area, so every pixel of
// it is painted. The black goes out once here; later puts carry the picture alone.
bool LayOutSurface(int w, int h) {
  WindowState& ws = window_state;
  ReleaseSurface();
  const int fx = w / ws.mode_w, fy = h / ws.mode_h;
  int scale = fx < fy ? fx : fy;
  if (scale < 1) scale = 1;  // a smaller area shows the picture's top-left part
  const int x_offset = w > ws.mode_w * scale ? (w - ws.mode_w * scale) / 2 : 0;
  const int y_offset = h > ws.mode_h * scale ? (h - ws.mode_h * scale) / 2 : 0;
  const int surface_w = w > ws.mode_w * scale ? w : ws.mode_w * scale;
  const int surface_h = h > ws.mode_h * scale ? h : ws.mode_h * scale;
  if (!CreateSurface(x11.visual, x11.visual_depth, surface_w, surface_h)) return false;
  dx.scale = scale;
  dx.x_offset = x_offset;
  dx.y_offset = y_offset;
  ws.image_x = x_offset;
  ws.image_y = y_offset;
  ws.image_scale = scale;
  if (!mode_blitter) mode_blitter = BlitterForImage(dx.image, x11.visual);
  ws.blitter = mode_blitter;
  if (!ws.blitter) return false;
  dx.same_format = SurfaceHoldsFramebufferBytes(dx.image, x11.visual);
  FrameDiffForget(&dx.diff);
  if (dx.scale > 1) {
    dx.staging_pitch = ws.mode_w * dx.bytes_per_pixel;
    dx.staging.assign(static_cast<size_t>(dx.staging_pitch) * ws.mode_h, 0);
  }
  XShmPutImage(dx.conn, x11.window, dx.gc, dx.image, 0, 0, 0, 0, static_cast<unsigned>(surface_w),
               static_cast<unsigned>(surface_h), True);
  ++dx.pending;
  XFlush(dx.conn);
  MarkAllRowsDirty();
  return true;
}

int DirectXStart() {
  WindowState& ws = window_state;
  ::Display* d = x11.display;
  if (!d || !XShmQueryExtension(d)) return -1;
  if (x11.visual->c_class != TrueColor) return -1;
  const bool full = (ws.mode_flags & MODE_FULLSCREEN) != 0;

  const int scale = ws.scale > 0 ? ws.scale : 1;
  Rect area{0, 0, ws.mode_w * scale, ws.mode_h * scale};
  if (full) {
    const int cx = (window_pos_x == INT_MIN ? 0 : window_pos_x) + area.w / 2;
    const int cy = (window_pos_y == INT_MIN ? 0 : window_pos_y) + area.h / 2;
    area = MonitorAt(d, x11.screen, cx, cy);
    if (area.w < ws.mode_w || area.h < ws.mode_h) return -1;  // the monitor cannot show the whole image
  } else {
    if (window_pos_x == INT_MIN) {
      const Placement at = CentreOnPointerMonitor(d, x11.screen, area.w, area.h);
      window_pos_x = at.x;
      window_pos_y = at.y;
    }
    area.x = window_pos_x;
    area.y = window_pos_y;
  }

  if (CreateDriverWindow(area.x, area.y, area.w, area.h, false) != 0) return -1;
  if (!LayOutSurface(area.w, area.h)) return -1;
  ws.palette_changed = 0;
  if (screen_context) screen_context->refresh_rate = CurrentRefreshRate(d, x11.screen);
  return 0;
}

// resize: the window manager chose another size for the window.
void DirectXResize(int w, int h) {
  if (!LayOutSurface(w, h)) {
    // No surface for that size: nothing is shown until the next size or switch.
    ReleaseSurface();
    window_state.blitter = nullptr;
  }
}

void DirectXExit() {
  WindowState& ws = window_state;
  if (x11.display && x11.window && !(ws.mode_flags & MODE_FULLSCREEN)) WindowPlacedAt(&window_pos_x, &window_pos_y);
  ReleaseSurface();
  if (x11.display && x11.window) {
    XDestroyWindow(x11.display, x11.window);
    XSync(x11.display, False);
  }
  x11.window = 0;
  ws.blitter = nullptr;
}

void DirectXPaint(int x, int y, int w, int h) {
  if (!dx.conn || !dx.image) return;
  const int iw = dx.image->width, ih = dx.image->height;
  if (x < 0) { w += x; x = 0; }
  if (y < 0) { h += y; y = 0; }
  if (x + w > iw) w = iw - x;
  if (y + h > ih) h = ih - y;
  if (w <= 0 || h <= 0) return;
  XShmPutImage(dx.conn, x11.window, dx.gc, dx.image, x, y, x, y, static_cast<unsigned>(w),
               static_cast<unsigned>(h), True);
  ++dx.pending;
  XFlush(dx.conn);
}

// Rows first..last of the staging image, enlarged scale times into the surface.
void EnlargeRows(int first, int last) {
  const int s = dx.scale, bpp = dx.bytes_per_pixel, w = window_state.mode_w;
  const int pitch = dx.image->bytes_per_line;
  for (int y = first; y <= last; ++y) {
    if (!screen_context->dirty_lines[y]) continue;
    const uint8_t* src = dx.staging.data() + static_cast<size_t>(y) * dx.staging_pitch;
    uint8_t* row = reinterpret_cast<uint8_t*>(dx.image->data) +
                   static_cast<size_t>(dx.y_offset + y * s) * pitch + static_cast<size_t>(dx.x_offset) * bpp;
    uint8_t* out = row;
    for (int x = 0; x < w; ++x, src += bpp)
      for (int k = 0; k < s; ++k, out += bpp) std::memcpy(out, src, static_cast<size_t>(bpp));
    for (int k = 1; k < s; ++k) std::memcpy(row + static_cast<size_t>(k) * pitch, row, static_cast<size_t>(w) * s * bpp);
  }
}

// Notes the parts of the changed rectangles that lie in framebuffer rows first..last, in the
// surface's pixels, for SendRects.
void PutRects(const std::vector<FrameRect>& rects, int first, int last) {
  const int sc = dx.scale, lines = screen_context->scanline_size;
  for (const FrameRect& r : rects) {
    const int y0 = r.y > first ? r.y : first, y1 = r.y + r.h - 1 < last ? r.y + r.h - 1 : last;
    if (y0 > y1) continue;
    rects_to_send.push_back(SurfaceRect{dx.x_offset + r.x * sc, dx.y_offset + y0 * lines * sc, r.w * sc,
                                        (y1 - y0 + 1) * lines * sc});
  }
}

// Sends the noted rectangles; the lock is not held, so a server that stops reading keeps only
// this thread waiting. Only the last put asks for a completion: the server takes them in order.
void SendRects() {
  if (rects_to_send.empty() || !dx.conn) return;
  for (size_t i = 0; i < rects_to_send.size(); ++i) {
    const SurfaceRect& r = rects_to_send[i];
    XShmPutImage(dx.conn, x11.window, dx.gc, dx.image, r.x, r.y, r.x, r.y, static_cast<unsigned>(r.w),
                 static_cast<unsigned>(r.h), i + 1 == rects_to_send.size());
  }
  ++dx.pending;
  rects_to_send.clear();
  XFlush(dx.conn);
}

// Converts the rows that changed since the last frame sent into the image and sends the
// changed rectangles; the flags are cleared. A frame without a change sends nothing.
void UpdateImage() {
  WindowState& ws = window_state;
  ScreenContext* s = screen_context;
  if (!s || !dx.image || !ws.blitter) return;
  const int rows = ws.mode_h;
  int first = 0;
  while (first < rows && !s->dirty_lines[first]) ++first;
  if (first == rows) return;

  WaitForPuts();  // the server reads the image until it says it has taken it
  const int pitch = dx.image->bytes_per_line;
  uint8_t* dest = reinterpret_cast<uint8_t*>(dx.image->data) + static_cast<size_t>(dx.y_offset) * pitch +
                  static_cast<size_t>(dx.x_offset) * dx.bytes_per_pixel;
  // Leaves only the changed rows flagged, for the blitter. A surface of the framebuffer's own
  // format is the last frame sent itself: the diff brings the changes into it.
  uint8_t* reference = !dx.same_format ? nullptr : dx.scale > 1 ? dx.staging.data() : dest;
  const std::vector<FrameRect>& rects =
      FindFrameChanges(&dx.diff, s, reference, dx.scale > 1 ? dx.staging_pitch : pitch);
  if (rects.empty()) {
    std::memset(s->dirty_lines, 0, static_cast<size_t>(rows));
    return;
  }
  first = rects.front().y;
  int last = first;
  for (const FrameRect& r : rects) last = r.y + r.h - 1 > last ? r.y + r.h - 1 : last;
  if (dx.scale > 1) {
    if (!reference) ws.blitter(dx.staging.data(), dx.staging_pitch);
    EnlargeRows(first, last);
    std::memset(s->dirty_lines, 0, static_cast<size_t>(rows));
    PutRects(rects, first, last);
    return;
  }
  if (reference) {
    std::memset(s->dirty_lines, 0, static_cast<size_t>(rows));
    PutRects(rects, first, last);
    return;
  }
  // Bands of about 256 KiB: the server takes one band while the next is converted, so a
  // large frame costs little more than the slower of the two sides.
  const int band = pitch * 64 >= (256 << 10) ? 64 : (256 << 10) / pitch;
  if (last - first < band) {
    ws.blitter(dest, pitch);
    std::memset(s->dirty_lines, 0, static_cast<size_t>(rows));
    PutRects(rects, first, last);
    return;
  }
  // The blitter converts the flagged rows: show it one band's flags at a time.
  dx.band_flags.assign(s->dirty_lines + first, s->dirty_lines + last + 1);
  std::memset(s->dirty_lines, 0, static_cast<size_t>(rows));
  for (int y = first; y <= last; y += band) {
    const int n = last - y + 1 < band ? last - y + 1 : band;
    std::memcpy(s->dirty_lines + y, dx.band_flags.data() + (y - first), static_cast<size_t>(n));
    ws.blitter(dest, pitch);
    std::memset(s->dirty_lines + y, 0, static_cast<size_t>(n));
    PutRects(rects, y, y + n - 1);
  }
}

// X keycode minus 8 is the Linux input code: the PC scan code for 1..88; the extended keys
// carry their PC scan code with the extended flag (0x80 in the 256-entry state).
int StateIndexOfKeycode(int keycode) {
  const int code = keycode - 8;
  if (code >= 1 && code <= 88) return code;
  struct Ext {
    uint8_t input, scan;
  };
  static constexpr Ext kExtended[] = {
      {96, 0x1C}, {97, 0x1D}, {98, 0x35}, {99, 0x37}, {100, 0x38}, {102, 0x47}, {103, 0x48},
      {104, 0x49}, {105, 0x4B}, {106, 0x4D}, {107, 0x4F}, {108, 0x50}, {109, 0x51}, {110, 0x52},
      {111, 0x53}, {119, 0x45}, {125, 0x5B}, {126, 0x5C}, {127, 0x5D},
  };
  for (const Ext& e : kExtended)
    if (e.input == code) return 0x80 | e.scan;
  return -1;
}

// The whole keyboard at once, as the window side's key events left it (never a round trip
// to the server); an extended key lights the slot of its base scan code.
void RefreshKeymap() {
  ScreenContext* s = screen_context;
  if (!s || !s->key) return;
  uint8_t held[256];
  HeldKeycodes(held);
  uint8_t state[256] = {};
  for (int kc = 8; kc < 256; ++kc) {
    if (!held[kc]) continue;
    const int i = StateIndexOfKeycode(kc);
    if (i >= 0) state[i] = 0x80;
  }
  for (int i = 0; i < 128; ++i) s->key[i] = ((state[i] | state[i + 128]) & 0x80) ? 1 : 0;
}

void DirectXLoop() {
  WindowState& ws = window_state;
  WindowLock();
  const bool started = DirectXStart() == 0;
  if (!started) DirectXExit();
  WindowUnlock();
  ReportWindowStart(started);
  if (!started) return;
  ws.is_active = 1;
  while (WindowRunning()) {
    UpdateSleep();
    // Whatever waits for the server happens outside the lock: the image still being read,
    // the events, the puts.
    WaitForPuts();
    ReadEvents();
    WindowLock();
    if (!WindowRunning()) {  // stopped while waiting for the lock: the framebuffer may be gone
      WindowUnlock();
      break;
    }
    if (vsync_pending) {
      std::unique_lock<std::mutex> guard(vsync_mutex);
      vsync_cv.wait_for(guard, 20ms, [] { return vsync_done; });
      vsync_pending = 0;
    }
    if (ws.is_active || !(ws.mode_flags & MODE_FULLSCREEN)) {
      if (ws.palette_changed) {  // the same pixels look different now: all of them go out
        if (screen_context && screen_context->depth <= 8) MarkAllRowsDirty();
        FrameDiffForget(&dx.diff);
      }
      ws.palette_changed = 0;  // the blitter reads the palette as it converts
      UpdateImage();
    }
    HandleEvents();
    if (ws.is_active) RefreshKeymap();
    WindowUnlock();
    SendRects();
    RunDeferred(true);
  }
  rects_to_send.clear();
  WindowLock();
  DirectXExit();
  WindowUnlock();
}

// ---- Vertical blank ------------------------------------------------------------------------

// Waits for the next vertical blank through the Present extension on the window; false when
// the server cannot tell one.
bool PresentWait(const std::string& display_name, Window window) {
  if (!vsync_present_checked) {
    vsync_present_checked = true;
    vsync_conn = OpenDisplayBounded(display_name.c_str());
    int event_base, error_base;
    if (vsync_conn && !XPresentQueryExtension(vsync_conn, &present_opcode, &event_base, &error_base)) {
      XCloseDisplay(vsync_conn);
      vsync_conn = nullptr;
    }
  }
  if (!vsync_conn || !window) return false;
  const XID id = XPresentSelectInput(vsync_conn, window, PresentCompleteNotifyMask);
  XPresentNotifyMSC(vsync_conn, window, 0, 0, 1, 0);
  XFlush(vsync_conn);
  bool got = false;
  for (int waited = 0; !got && waited < 50;) {
    while (!got && XPending(vsync_conn)) {
      XEvent ev;
      XNextEvent(vsync_conn, &ev);
      if (ev.type == GenericEvent && ev.xcookie.extension == present_opcode) {
        if (XGetEventData(vsync_conn, &ev.xcookie)) {
          got = ev.xcookie.evtype == PresentCompleteNotify;
          XFreeEventData(vsync_conn, &ev.xcookie);
        }
      }
    }
    if (got) break;
    pollfd p{ConnectionNumber(vsync_conn), POLLIN, 0};
    poll(&p, 1, 2);
    waited += 2;
  }
  XPresentFreeInput(vsync_conn, window, id);
  XFlush(vsync_conn);
  return got;
}

void DirectXWaitVsync() {
  {
    std::lock_guard<std::mutex> guard(vsync_mutex);
    vsync_done = false;
  }
  WindowLock();
  vsync_pending = 1;
  const Window window = x11.window;
  const std::string display_name = x11.display ? DisplayString(x11.display) : "";
  WindowUnlock();
  if (!PresentWait(display_name, window)) WindowFrameSleep();
  {
    std::lock_guard<std::mutex> guard(vsync_mutex);
    vsync_done = true;
  }
  vsync_cv.notify_all();
}

// ---- Operations ----------------------------------------------------------------------------

int DirectXInit(const char* title, int w, int h, int depth, int refresh_rate, uint32_t flags) {
  std::memset(&window_state, 0, sizeof window_state);
  x11 = X11State{};
  if (flags & (MODE_OPENGL | MODE_SHAPED_WINDOW)) return -1;
  mode_blitter = nullptr;
  window_state.hooks = WindowHooks{DirectXStart, DirectXExit, DirectXPaint, DirectXLoop, DirectXResize};
  window_state.system = &X11WindowSystem;
  return StartWindow(title, w, h, depth < 8 ? 8 : depth, refresh_rate, flags);
}

void DirectXShutdown() {
  StopWindow();
  if (vsync_conn) XCloseDisplay(vsync_conn);
  vsync_conn = nullptr;
  vsync_present_checked = false;
  window_pos_x = window_pos_y = INT_MIN;
}

// Every size XRandR offers at the screen's depth; depth 32 pairs with X depth 24.
int* DirectXFetchModes(int depth, int* count) {
  return FetchDisplayModes(depth, count, ModeDepthMatch::kSurface);
}

}  // namespace

const DisplayDriver DriverDirectX = {
    "DirectX",       DirectXInit,       DirectXShutdown, WindowLock,       WindowUnlock,
    WindowSetPalette, DirectXWaitVsync, WindowGetMouse,  WindowSetMouse,   WindowSetTitle,
    WindowSetPos,    DirectXFetchModes, nullptr,         nullptr,
};

}  // namespace kx::gfx
