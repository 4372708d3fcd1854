// SPDX-License-Identifier: GPL-2.0-or-later
// The "DirectX" driver on a Wayland compositor: an update thread that owns the connection,
// brings the changed rows into wl_shm buffers at the compositor's pace and handles the seat,
// under the framebuffer lock; the driver operations. No compositor: init fails at once (or
// within the connection bound) and the X11 drivers take over.
#include <errno.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "gfx/drivers/driver.h"
#include "gfx/drivers/wayland/wayland_window.h"
#include "gfx/screen.h"
#include "gfx/window_scale.h"
#include "platform/screen_saver_inhibit.h"
#include "runtime/biased_lock.h"

namespace kx::gfx::wl {

Mode mode;
MouseState mouse;
int is_active = 0;
int mouse_clip = 0;

namespace {

using namespace std::chrono_literals;

constexpr const char* kInhibitReason = "Weihnachtliche Animation im Fenster";
constexpr int CYCLE_MS = 10;

// The framebuffer lock: the update thread holds it for each cycle, the program's thread once
// for every pixel it draws (its owner: no locked instruction). Every listener runs under it.
rt::BiasedLock window_lock;
std::atomic<int> running{0};
std::thread update_thread;
std::mutex start_mutex;
std::condition_variable start_cv;
int start_result = 0;  // 0 while starting, 1 the window exists, -1 the start failed
bool thread_done = false;
bool thread_left_behind = false;  // no new start until it has ended
int palette_changed = 0;

void ReportStart(bool ok) {
  std::lock_guard<std::mutex> guard(start_mutex);
  start_result = ok ? 1 : -1;
  start_cv.notify_all();
}

// Waits for the compositor's events or the end of the cycle; the events are read, not yet
// dispatched (that happens under the lock). A broken connection ends the process.
void WaitForEvents(int64_t cycle_end) {
  wl_display* d = conn.display;
  while (wl_display_prepare_read(d) != 0)
    if (wl_display_dispatch_pending(d) < 0) ConnectionLost();
  if (wl_display_flush(d) < 0 && errno != EAGAIN) {
    wl_display_cancel_read(d);
    ConnectionLost();
  }
  int64_t left = cycle_end - NowMs();
  if (seat.repeat_key && seat.repeat_next_ms - NowMs() < left) left = seat.repeat_next_ms - NowMs();
  pollfd p{wl_display_get_fd(d), POLLIN, 0};
  if (poll(&p, 1, static_cast<int>(left > 0 ? left : 0)) > 0) {
    if (wl_display_read_events(d) < 0) ConnectionLost();
  } else {
    wl_display_cancel_read(d);
  }
}

int RefreshRate() {
  int best = 0;
  for (const Output& o : conn.outputs)
    if (o.refresh_mhz > best) best = o.refresh_mhz;
  return (best + 500) / 1000;
}

void UpdateThreadMain() {
  window_lock.lock();
  bool ok = Connect() && CreateToplevel();
  if (ok && screen_context) screen_context->refresh_rate = RefreshRate();
  window_lock.unlock();
  // A start that took longer than the caller waited is not used.
  if (ok && !running.load()) ok = false;
  ReportStart(ok);
  if (ok) {
    is_active = 1;
    int64_t cycle_end = NowMs() + CYCLE_MS;
    while (running.load()) {
      WaitForEvents(cycle_end);
      window_lock.lock();
      if (!running.load()) {  // stopped while waiting for the lock: the framebuffer may be gone
        window_lock.unlock();
        break;
      }
      if (wl_display_dispatch_pending(conn.display) < 0) ConnectionLost();
      RepeatKeys();
      if (NowMs() >= cycle_end) {
        if (palette_changed) {  // the same pixels look different now: all of them go out
          palette_changed = 0;
          if (screen_context && screen_context->depth <= 8) MarkAllRowsDirty();
          FrameDiffForget(&top.diff);
        }
        Present();
        if (is_active) RefreshKeyStates();
        cycle_end = NowMs() + CYCLE_MS;
      }
      window_lock.unlock();
      if (wl_display_flush(conn.display) < 0 && errno != EAGAIN) ConnectionLost();
    }
  }
  window_lock.lock();
  DestroyToplevel();
  window_lock.unlock();
  Disconnect();
  std::lock_guard<std::mutex> guard(start_mutex);
  thread_done = true;
  start_cv.notify_all();
}

// ---- Operations ----------------------------------------------------------------------------

int WaylandInit(const char* title, int w, int h, int depth, int, uint32_t flags) {
  if (!CompositorSocketPresent()) return -1;  // an X11 session: no thread is started for nothing
  if (flags & (MODE_OPENGL | MODE_SHAPED_WINDOW)) return -1;
  if (w <= 0 || h <= 0) return -1;
  if (running.load() || update_thread.joinable()) return -1;
  if (thread_left_behind) {
    std::lock_guard<std::mutex> guard(start_mutex);
    if (!thread_done) return -1;
    thread_left_behind = false;
  }
  mode = Mode{w, h, depth, flags, title ? title : "", title && *title ? title : "weihnachten", UserWindowScale()};
  mouse = MouseState{};
  is_active = 0;
  mouse_clip = 0;
  palette_changed = 0;
  window_lock.SetOwner();  // the thread that makes the window is the one that draws
  {
    std::lock_guard<std::mutex> guard(start_mutex);
    start_result = 0;
    thread_done = false;
  }
  running = 1;
  update_thread = std::thread(UpdateThreadMain);
  int result;
  bool answered;
  {
    // The connection and the first configure have a bound each.
    std::unique_lock<std::mutex> guard(start_mutex);
    answered = start_cv.wait_for(guard, std::chrono::milliseconds(2 * CONNECT_BOUND_MS) + 1s,
                                 [] { return start_result != 0 || thread_done; });
    result = start_result;
  }
  if (!answered) {
    running = 0;
    update_thread.detach();
    thread_left_behind = true;
    return -1;
  }
  if (result != 1) {
    running = 0;
    update_thread.join();
    return -1;
  }
  platform::InhibitScreenSaver(program_invocation_short_name, kInhibitReason);
  SetPresentingThread([] {});  // the thread presents on its own turn
  return 0;
}

void WaylandExit() {
  SetPresentingThread(nullptr);
  if (running.load()) platform::UninhibitScreenSaver();
  running = 0;
  // A caller that holds the framebuffer lock gives it up: the mode ends with it, and the
  // thread needs it to finish its cycle.
  if (ScreenContext* s = screen_context; s && (s->flags & SCREEN_LOCKED) && update_thread.joinable()) {
    window_lock.unlock();
    s->flags &= ~(SCREEN_LOCKED | SCREEN_AUTO_LOCKED);
  }
  if (!update_thread.joinable()) return;
  bool done;
  {
    std::unique_lock<std::mutex> guard(start_mutex);
    done = start_cv.wait_for(guard, 1000ms, [] { return thread_done; });
  }
  if (done) {
    update_thread.join();
    return;
  }
  // A compositor that stopped reading: the thread is left behind. It checks the stop each
  // time it takes the lock, so once the lock has been had here it never touches the
  // framebuffer again.
  for (int waited = 0; waited < 100; waited += 5) {
    if (window_lock.try_lock()) {
      window_lock.unlock();
      break;
    }
    std::this_thread::sleep_for(5ms);
  }
  update_thread.detach();
  thread_left_behind = true;
}

void WaylandLock() { window_lock.lock(); }
void WaylandUnlock() { window_lock.unlock(); }

// The blitter reads the palette from the screen itself; the driver only sends the frame anew.
void WaylandSetPalette(int index, int, int, int) {
  if (index >= 0 && index <= 255) palette_changed = 1;
}

void WaylandFrameSleep() {
  const int rate = screen_context ? screen_context->refresh_rate : 0;
  std::this_thread::sleep_for(std::chrono::milliseconds(rate > 0 ? 1000 / rate : 16));
}

int WaylandGetMouse(int* x, int* y, int* wheel, int* buttons, int* clip) {
  if (!is_active || !mouse.in_client) return -1;
  *x = mouse.x;
  *y = mouse.y;
  *wheel = mouse.wheel;
  *buttons = mouse.buttons;
  *clip = mouse_clip;
  return 0;
}

// A Wayland client cannot move the pointer nor confine it by itself: the position is taken
// as the program's, and the confinement is only remembered.
int WaylandSetMouse(int x, int y, int cursor, int clip) {
  if (x >= 0) {
    mouse.x = x;
    mouse.y = y;
  }
  if (cursor == 0 && mouse.cursor_visible) SetCursorVisible(false);
  else if (cursor > 0 && !mouse.cursor_visible) SetCursorVisible(true);
  if (clip >= 0) mouse_clip = clip > 0 ? 1 : 0;
  return 0;
}

void WaylandSetTitle(const char* title) {
  const bool caller_locked = screen_context && (screen_context->flags & SCREEN_LOCKED);
  if (!caller_locked) window_lock.lock();
  mode.title = title ? title : "";
  SetTitle(mode.title.c_str());
  if (!caller_locked) window_lock.unlock();
}

// The compositor places windows; a client neither knows nor sets its position.
int WaylandSetPos(int, int) { return 0; }

// The outputs' current sizes while the window is shown; 32 bits is the buffers' depth.
int* WaylandFetchModes(int depth, int* count) {
  *count = 0;
  if (depth != 32 && depth != 24) return nullptr;
  const bool caller_locked = screen_context && (screen_context->flags & SCREEN_LOCKED);
  if (!caller_locked) window_lock.lock();
  std::vector<int> sizes;
  if (running.load())
    for (const Output& o : conn.outputs)
      if (o.width > 0 && o.height > 0) sizes.push_back(static_cast<int>((o.width << 16) | (o.height & 0xFFFF)));
  if (!caller_locked) window_lock.unlock();
  if (sizes.empty()) return nullptr;
  int* out = static_cast<int*>(std::malloc(sizes.size() * sizeof(int)));
  if (!out) return nullptr;
  std::memcpy(out, sizes.data(), sizes.size() * sizeof(int));
  *count = static_cast<int>(sizes.size());
  return out;
}

}  // namespace

void Post(int32_t type, int32_t a, int32_t b, int32_t c, int32_t d) { PostEvent(WindowEvent{type, a, b, c, d}); }

void MarkAllRowsDirty() {
  ScreenContext* s = screen_context;
  if (s && s->dirty_lines) std::memset(s->dirty_lines, 1, static_cast<size_t>(s->h) * s->scanline_size);
}

void Activate(bool active) {
  is_active = active ? 1 : 0;
  ForgetHeldKeys();
  if (screen_context && screen_context->key) std::memset(screen_context->key, 0, 128);
  mouse.buttons = 0;
  if (!active && mouse.inside) {
    Post(EVENT_MOUSE_EXIT);
    mouse.inside = 0;
  }
  Post(active ? EVENT_WINDOW_GOT_FOCUS : EVENT_WINDOW_LOST_FOCUS);
  if (active && mouse.in_client && !mouse.inside) {
    mouse.inside = 1;
    Post(EVENT_MOUSE_ENTER);
  }
}

}  // namespace kx::gfx::wl

namespace kx::gfx {

const DisplayDriver DriverWaylandShm = {
    "DirectX",          wl::WaylandInit,      wl::WaylandExit,     wl::WaylandLock,
    wl::WaylandUnlock,  wl::WaylandSetPalette, wl::WaylandFrameSleep, wl::WaylandGetMouse,
    wl::WaylandSetMouse, wl::WaylandSetTitle, wl::WaylandSetPos,   wl::WaylandFetchModes,
    nullptr,            nullptr,
};

}  // namespace kx::gfx
