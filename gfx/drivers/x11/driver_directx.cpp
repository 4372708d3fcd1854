// SPDX-License-Identifier: GPL-2.0-or-later
// The "DirectX" driver's transport: the present pipeline converts straight into an X11
// shared-memory image (MIT-SHM) that XShmPutImage shows; key states of the whole keyboard from
// the key events and the focus keymap; full screen as a borderless window over the monitor
// with the image enlarged by a whole factor. A display that cannot share memory with us (a
// remote one) fails init, and "GDI" takes over.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/Xpresent.h>
#include <X11/Xlib-xcb.h>
#include <dlfcn.h>
#include <poll.h>
#include <xcb/shm.h>
#include <sys/ipc.h>
#include <sys/mman.h>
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
#include "gfx/drivers/key_codes.h"
#include "gfx/drivers/present.h"
#include "gfx/drivers/x11/x11.h"
#include "gfx/screen.h"

namespace kx::gfx {

namespace {

using namespace std::chrono_literals;

// Frames converted in bands of about this size: see PresentSurface.
constexpr int kBandBytes = 256 << 10;

// The image goes through a connection of its own: its completion events then never meet
// the window side's event loop, and waiting for them never swallows a key or an expose.
// Its events belong to XCB, and the puts are XCB's own requests: a flush is then a write
// alone (Xlib's also reads the socket, mostly in vain), a completion is taken with one read,
// and an error (the window gone) is an event to drop rather than one for Xlib's handler.
struct ShmSurface {
  ::Display* conn;
  xcb_connection_t* xcb;
  XImage* image;
  XShmSegmentInfo shm;
  bool attached;
  GC gc;
  int completion_type;
  int pending;           // puts the server may still be reading
  int bytes_per_pixel;
};

// Never destroyed: an update thread left behind on a frozen server may still use them while
// the process runs its exit.
ShmSurface& dx = *new ShmSurface{};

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

// libXpresent, loaded at the first wait: most programs never wait for a blank, and every
// start would otherwise map and bind it (and libXfixes under it) before the first frame.
// It stays loaded: it has hooked the close of the connections it served.
struct PresentLibrary {
  Bool (*QueryExtension)(::Display*, int*, int*, int*);
  XID (*SelectInput)(::Display*, Window, unsigned);
  void (*NotifyMSC)(::Display*, Window, uint32_t, uint64_t, uint64_t, uint64_t);
  void (*FreeInput)(::Display*, Window, XID);
};

template <typename Fn>
bool FindEntry(void* library, const char* name, Fn* out) {
  *out = reinterpret_cast<Fn>(dlsym(library, name));
  return *out != nullptr;
}

// The library's entries; null when it or one of them is missing (the wait then sleeps a
// frame's time, as on a server without the extension).
const PresentLibrary* LoadPresentLibrary() {
  static const PresentLibrary* const loaded = []() -> const PresentLibrary* {
    void* library = dlopen("libXpresent.so.1", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!library) return nullptr;
    static PresentLibrary entries;
    const bool ok = FindEntry(library, "XPresentQueryExtension", &entries.QueryExtension) &&
                    FindEntry(library, "XPresentSelectInput", &entries.SelectInput) &&
                    FindEntry(library, "XPresentNotifyMSC", &entries.NotifyMSC) &&
                    FindEntry(library, "XPresentFreeInput", &entries.FreeInput);
    return ok ? &entries : nullptr;
  }();
  return loaded;
}

// ---- X errors during the attach -------------------------------------------------------

bool attach_error = false;
int RecordAttachError(::Display*, XErrorEvent*) {
  attach_error = true;
  return 0;
}

// ---- The shared-memory image -----------------------------------------------------------

// Puts the w x h area at x, y of the image to the same place in the window; with completion,
// the server reports when it has read the image.
void PutRect(int x, int y, int w, int h, bool completion) {
  xcb_shm_put_image(dx.xcb, static_cast<xcb_drawable_t>(x11.window), static_cast<xcb_gcontext_t>(XGContextFromGC(dx.gc)),
                    static_cast<uint16_t>(dx.image->width), static_cast<uint16_t>(dx.image->height),
                    static_cast<uint16_t>(x), static_cast<uint16_t>(y), static_cast<uint16_t>(w),
                    static_cast<uint16_t>(h), static_cast<int16_t>(x), static_cast<int16_t>(y),
                    static_cast<uint8_t>(dx.image->depth), XCB_IMAGE_FORMAT_Z_PIXMAP, completion ? 1 : 0,
                    static_cast<xcb_shm_seg_t>(dx.shm.shmseg), 0);
}

// Takes what the server has sent on the image's connection: completions count down the puts
// it still reads; errors (a put to a window already gone) are dropped.
void TakeCompletions() {
  while (dx.pending > 0) {
    xcb_generic_event_t* e = xcb_poll_for_event(dx.xcb);
    if (!e) return;
    if ((e->response_type & 0x7F) == dx.completion_type) --dx.pending;
    std::free(e);
  }
}

void WaitForPuts() {
  if (!dx.conn) return;
  // A put that the server refused (its window gone) never completes: after 1 s of silence a
  // round trip settles that the server no longer reads the image. A connection that broke
  // goes the same way: Xlib's round trip reports it as for every other connection.
  for (int waited = 0; dx.pending > 0;) {
    TakeCompletions();
    if (dx.pending == 0) break;
    if (waited >= 1000 || xcb_connection_has_error(dx.xcb)) {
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
  PresentForget();
}

// The segment is marked for removal as soon as this process has attached it (Linux lets the
// server attach a segment so marked), so that it goes away with the last user whatever way
// the process ends, a server that hangs or dies during the attach included.
bool CreateSurface(Visual* visual, int depth, int w, int h) {
  dx.conn = OpenDisplayBounded(DisplayString(x11.display));
  if (!dx.conn) return false;
  dx.xcb = XGetXCBConnection(dx.conn);
  XSetEventQueueOwner(dx.conn, XCBOwnsEventQueue);
  xcb_prefetch_extension_data(dx.xcb, &xcb_shm_id);  // answered during the attach's round trips
  if (!XShmQueryExtension(dx.conn)) return false;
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
  // A new segment reads as zeros: black around the image in full screen. Its pages are put in
  // place in one call rather than by a fault at each first write of the conversion (without
  // the call, an older kernel, the faults come as before).
  madvise(dx.shm.shmaddr, bytes, MADV_POPULATE_WRITE);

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
  if (visual->c_class != TrueColor) return PresentBlitter(0, 0);
  int bits = image->bits_per_pixel;
  if (bits == 16 && visual->green_mask == 0x3E0) bits = 15;
  const unsigned long red = visual->red_mask;
  const int red_low = ((bits == 15 || bits == 16) && red == 0x1F) || (bits > 23 && red == 0xFF) ? 1 : 0;
  if (bits != 15 && bits != 16 && bits != 24 && bits != 32) return PresentBlitter(0, 0);
  return PresentBlitter(bits, red_low);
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
  ws.blitter = BlitterForImage(dx.image, x11.visual);
  if (!ws.blitter) return false;
  const int pitch = dx.image->bytes_per_line;
  uint8_t* picture = reinterpret_cast<uint8_t*>(dx.image->data) + static_cast<size_t>(y_offset) * pitch +
                     static_cast<size_t>(x_offset) * dx.bytes_per_pixel;
  PresentLayOut(PresentSurface{picture, pitch, dx.bytes_per_pixel, x_offset, y_offset, scale,
                               SurfaceHoldsFramebufferBytes(dx.image, x11.visual), kBandBytes});
  PutRect(0, 0, surface_w, surface_h, true);
  ++dx.pending;
  xcb_flush(dx.xcb);
  return true;
}

int DirectXStart() {
  WindowState& ws = window_state;
  ::Display* d = x11.display;
  if (!d || !XShmQueryExtension(d)) return -1;
  if (x11.visual->c_class != TrueColor) return -1;
  const bool full = (ws.mode_flags & MODE_FULLSCREEN) != 0;

  const int scale = ws.scale > 0 ? ws.scale : 1;
  ScreenArea area{0, 0, ws.mode_w * scale, ws.mode_h * scale};
  if (full) {
    // The monitor under the window's centre.
    const int centre[2] = {(x11.place_x == INT_MIN ? 0 : x11.place_x) + area.w / 2,
                           (x11.place_y == INT_MIN ? 0 : x11.place_y) + area.h / 2};
    area = MonitorArea(d, x11.screen, centre);
    if (area.w < ws.mode_w || area.h < ws.mode_h) return -1;  // the monitor cannot show the whole image
  } else {
    if (x11.place_x == INT_MIN) {
      const ScreenArea at = CentreOnPointerMonitor(d, x11.screen, area.w, area.h);
      x11.place_x = at.x;
      x11.place_y = at.y;
    }
    area.x = x11.place_x;
    area.y = x11.place_y;
  }

  if (CreateDriverWindow(area.x, area.y, area.w, area.h, false) != 0) return -1;
  if (!LayOutSurface(area.w, area.h)) return -1;
  ws.palette_changed = 0;
  if (screen_context) screen_context->refresh_rate = MonitorRefreshRate(d, x11.screen);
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
  if (x11.display && x11.window && !(ws.mode_flags & MODE_FULLSCREEN)) WindowPlacedAt(&x11.place_x, &x11.place_y);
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
  if (!PresentClip(&x, &y, &w, &h, dx.image->width, dx.image->height)) return;
  PutRect(x, y, w, h, true);
  ++dx.pending;
  xcb_flush(dx.xcb);
}

// Sends the noted rectangles; the lock is not held, so a server that stops reading keeps only
// this thread waiting. Only the last put asks for a completion: the server takes them in order.
void SendRects(const std::vector<PresentRect>& rects) {
  if (!dx.conn) return;
  for (size_t i = 0; i < rects.size(); ++i) {
    const PresentRect& r = rects[i];
    PutRect(r.x, r.y, r.w, r.h, i + 1 == rects.size());
  }
  ++dx.pending;
  xcb_flush(dx.xcb);
}

// The slot of an X keycode in the 256-entry state: its PC scan code, with 0x80 for the
// extended keys; -1 for none.
int StateIndexOfKeycode(int keycode) {
  int scan;
  bool extended;
  ScanOfInputCode(static_cast<unsigned>(keycode - 8), &scan, &extended);
  if (!scan) return -1;
  return extended ? 0x80 | scan : scan;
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

// The vertical-blank wait of the program's thread holds the update back (at most 20 ms), and
// the image is not written while the server still reads it.
void BeforeUpdate() {
  if (vsync_pending) {
    std::unique_lock<std::mutex> guard(vsync_mutex);
    vsync_cv.wait_for(guard, 20ms, [] { return vsync_done; });
    vsync_pending = 0;
  }
  WaitForPuts();
}

constexpr PresentTransport kTransport = {
    DirectXStart, DirectXExit, WaitForPuts, BeforeUpdate, nullptr, RefreshKeymap, SendRects, false,
};

void DirectXLoop() { PresentLoop(kTransport); }

// ---- Vertical blank ------------------------------------------------------------------------

// Waits for the next vertical blank through the Present extension on the window; false when
// the server cannot tell one.
bool PresentWait(const std::string& display_name, Window window) {
  const PresentLibrary* present = LoadPresentLibrary();
  if (!present) return false;
  if (!vsync_present_checked) {
    vsync_present_checked = true;
    vsync_conn = OpenDisplayBounded(display_name.c_str());
    int event_base, error_base;
    if (vsync_conn && !present->QueryExtension(vsync_conn, &present_opcode, &event_base, &error_base)) {
      XCloseDisplay(vsync_conn);
      vsync_conn = nullptr;
    }
  }
  if (!vsync_conn || !window) return false;
  const XID id = present->SelectInput(vsync_conn, window, PresentCompleteNotifyMask);
  present->NotifyMSC(vsync_conn, window, 0, 0, 1, 0);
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
  present->FreeInput(vsync_conn, window, id);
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
  PresentNewMode();
  window_state.hooks = WindowHooks{DirectXStart, DirectXExit, DirectXPaint, DirectXLoop, DirectXResize, nullptr};
  window_state.system = &X11WindowSystem;
  return StartWindow(title, w, h, depth < 8 ? 8 : depth, refresh_rate, flags);
}

void DirectXShutdown() {
  StopWindow();
  if (vsync_conn) XCloseDisplay(vsync_conn);
  vsync_conn = nullptr;
  vsync_present_checked = false;
  x11.place_x = x11.place_y = INT_MIN;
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
