// SPDX-License-Identifier: GPL-2.0-or-later
// The window side of the threaded drivers, free of any window system: the update thread's
// life, its start and stop, the window lock, the wake-up, and the common driver operations
// besides the mouse's. The window system's own calls go through window_state.system.
#include "gfx/drivers/window_thread.h"

#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "gfx/screen.h"
#include "platform/screen_saver_inhibit.h"
#include "runtime/biased_lock.h"
#include "runtime/page_populate.h"
#include "runtime/terminal_input.h"

namespace kx::gfx {

void EndOnLostDisplay(const char* system) {
  char line[256];
  const int n = std::snprintf(line, sizeof line, "%s: the connection to the %s display was lost\n",
                              program_invocation_short_name, system);
  if (n > 0) {
    ssize_t written = write(STDERR_FILENO, line, static_cast<size_t>(n) < sizeof line ? n : sizeof line - 1);
    (void)written;
  }
  rt::TerminalKeysRestore();
  _exit(1);
}

WindowState window_state;

namespace {

using namespace std::chrono_literals;

// The window lock: the update thread holds it for each cycle, the program's thread through
// the driver's lock/unlock, once for every pixel it draws; the program's thread is its owner
// and locks it without a locked instruction. Every call on the connection happens under it.
rt::BiasedLock window_lock;
std::atomic<int> window_running{0};

std::thread update_thread;
bool connection_in_caller = false;  // the thread-less start: the program's thread owns it
std::mutex start_mutex;
std::condition_variable start_cv;
int start_result = 0;  // 0 while starting, 1 the window exists, -1 the start failed
bool thread_done = false;
// A thread that did not end in time: no new one starts until it has.
bool thread_left_behind = false;

constexpr const char* kInhibitReason = "Weihnachtliche Animation im Fenster";

// The window system's connection may have input that the update thread has not read: set
// by its waits, taken by UpdateEventsToRead. That thread's alone.
bool connection_spoke = true;

void UpdateThreadMain() {
  pthread_setname_np(pthread_self(), "kx-update");  // for top -H, the tests and the benchmark
  connection_spoke = true;  // a new connection: its first cycle reads
  WindowState& ws = window_state;
  if (!ws.system->open()) {
    ReportWindowStart(false);
  } else {
    ws.hooks.thread_main();
    ws.system->close();
  }
  std::lock_guard<std::mutex> guard(start_mutex);
  thread_done = true;
  start_cv.notify_all();
}

// The update thread's wake-up: a counter that the thread's wait watches beside the window
// system's connection. Written by ScreenShowSoon, by the program's unlock after drawing
// while the thread is idle, and by the stop. Never closed: an update thread left behind on a
// frozen server may wait on it while the process runs its exit.
int wake_fd = -1;
std::once_flag wake_once;
// True while the update thread sleeps with nothing to show; written by that thread under the
// window lock, read by the unlock of the program's drawing.
std::atomic<bool> update_idle{false};

int WakeFd() {
  std::call_once(wake_once, [] { wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC); });
  return wake_fd;
}

// Waits until the wake-up comes or timeout_ms have passed (-1: without end), watching the
// window system's connection meanwhile: with end_on_connection its input ends the wait,
// else it is only noted for the next cycle, which keeps its time. True when the wait ended
// before its time; the wake-up is taken.
bool WaitForWake(int timeout_ms, bool end_on_connection) {
  const WindowSystem* system = window_state.system;
  const int connection = system && system->wait_fd ? system->wait_fd() : -1;
  if (connection < 0) connection_spoke = true;  // nothing to watch: every cycle reads
  pollfd fds[2] = {{WakeFd(), POLLIN, 0},
                   {connection_spoke && !end_on_connection ? -1 : connection, POLLIN, 0}};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    int left = -1;
    if (timeout_ms >= 0) {
      const auto rest = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      left = rest.count() > 0 ? static_cast<int>(rest.count()) : 0;
    }
    const int n = poll(fds, 2, left);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {  // no reason to sleep on
      connection_spoke = true;
      return true;
    }
    if (n == 0) return false;
    if (fds[1].revents) {
      connection_spoke = true;
      fds[1].fd = -1;
      if (end_on_connection) return true;
    }
    if (fds[0].revents) {
      eventfd_t count;
      (void)eventfd_read(fds[0].fd, &count);
      return true;
    }
  }
}

// Whether the update thread has something to show or to answer (lock held).
bool WorkWaiting() {
  const WindowState& ws = window_state;
  if (ws.palette_changed) return true;
  const ScreenContext* s = screen_context;
  return s && !ws.frames_held && AnyRowDirty(s);
}

}  // namespace

// ---- The thread ----------------------------------------------------------------------------

int StartWindow(const char* title, int w, int h, int depth, int refresh_rate, uint32_t flags) {
  WindowState& ws = window_state;
  if (!ws.system) return -1;
  ws.system->prepare();
  if (window_running.load() || update_thread.joinable()) return -1;  // one window side at a time
  if (thread_left_behind) {
    std::lock_guard<std::mutex> guard(start_mutex);
    if (!thread_done) return -1;
    thread_left_behind = false;
  }
  std::snprintf(ws.title, sizeof ws.title, "%s", title ? title : "");
  std::snprintf(ws.class_name, sizeof ws.class_name, "kxgfxclass_%.128s", ws.title);
  ws.mode_w = w;
  ws.mode_h = h;
  ws.mode_depth = depth < 8 ? 8 : depth;
  ws.mode_refresh = refresh_rate;
  ws.mode_flags = flags;
  ws.mouse_clip = 0;
  ResetWindowInput();
  if (w <= 0 || h <= 0) return -1;
  window_lock.SetOwner();  // the thread that makes the window is the one that draws
  if (flags & MODE_OPENGL) {
    // No thread and no lock: the OpenGL driver works in the program's thread and handles
    // the window's events inside flip and poll_events.
    if (!ws.system->open()) return -1;
    connection_in_caller = true;
    window_running = 1;
    platform::InhibitScreenSaver(program_invocation_short_name, kInhibitReason);
    return 0;
  }
  if (!ws.hooks.thread_main) return -1;

  {
    std::lock_guard<std::mutex> guard(start_mutex);
    start_result = 0;
    thread_done = false;
  }
  window_running = 1;
  update_thread = std::thread(UpdateThreadMain);
  // While the thread connects and makes the window, this one would only wait: it puts the
  // framebuffer's pages in place, which the mode's clear would otherwise fault in one by one
  // once the window is there.
  if (const ScreenContext* s = screen_context; s && s->page)
    for (int i = 0; i < s->num_pages; ++i)
      rt::PopulatePages(s->page[i], static_cast<size_t>(s->pitch) * static_cast<size_t>(s->h));
  int result;
  bool answered;
  {
    // The connection has its own bound; this one covers a server that answered the connect
    // and then stopped while the window was being made.
    std::unique_lock<std::mutex> guard(start_mutex);
    answered = start_cv.wait_for(guard, std::chrono::milliseconds(CONNECT_BOUND_MS) + 4s,
                                 [] { return start_result != 0 || thread_done; });
    result = start_result;
  }
  if (!answered) {
    window_running = 0;
    update_thread.detach();
    thread_left_behind = true;
    return -1;
  }
  if (result != 1) {
    window_running = 0;
    update_thread.join();
    return -1;
  }
  // The thread runs at the priority it was born with: raising it needs a privilege that a
  // desktop program does not have, and a 10 ms cycle does not need it.
  platform::InhibitScreenSaver(program_invocation_short_name, kInhibitReason);
  SetPresentingThread(WakeUpdateThread);
  return 0;
}

void ReportWindowStart(bool ok) {
  std::lock_guard<std::mutex> guard(start_mutex);
  start_result = ok ? 1 : -1;
  start_cv.notify_all();
}

void StopWindow() {
  SetPresentingThread(nullptr);
  if (window_running.load()) platform::UninhibitScreenSaver();
  window_running = 0;
  WakeUpdateThread();  // an idle update thread sleeps until told
  if (connection_in_caller) {
    window_state.system->close();
    connection_in_caller = false;
  }
  // A caller that holds the framebuffer lock gives it up: the mode ends with it, and the
  // thread needs it to finish its cycle.
  if (ScreenContext* s = screen_context; s && (s->flags & SCREEN_LOCKED) && update_thread.joinable()) {
    window_lock.unlock();
    s->flags &= ~(SCREEN_LOCKED | SCREEN_AUTO_LOCKED);
  }
  if (update_thread.joinable()) {
    bool done;
    {
      std::unique_lock<std::mutex> guard(start_mutex);
      done = start_cv.wait_for(guard, 1000ms, [] { return thread_done; });
    }
    if (done) {
      update_thread.join();
    } else {
      // Not ended in time (a server that stopped answering): the thread is left behind. It
      // checks the stop each time it takes the lock, so once the lock has been had here it
      // never touches the framebuffer again.
      // (try_lock in steps rather than a timed lock: the thread checkers follow these.)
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
  }
  window_state.mouse_clip = 0;
}

void MarkAllRowsDirty() {
  ScreenContext* s = screen_context;
  if (!s || !s->dirty_lines) return;
  std::memset(s->dirty_lines, 1, static_cast<size_t>(s->h) * s->scanline_size);
  MarkWholeRowsDirty(s, 0, s->h - 1);
}

bool WindowRunning() { return window_running.load() != 0; }

bool UpdateEventsToRead() {
  const WindowSystem* system = window_state.system;
  const bool read = connection_spoke || !system->wait_fd || (system->events_waiting && system->events_waiting());
  connection_spoke = false;
  return read;
}

void UpdateIdleIfNoWork() {
  const WindowSystem* system = window_state.system;
  update_idle = WindowRunning() && !WorkWaiting() && !(system && system->events_waiting && system->events_waiting());
}

void UpdateSleep() {
  if (update_idle.load()) {
    // The sending and the server work after the decision may have read events off the
    // connection into the client library's queue, where the connection's poll no longer
    // sees them (a pointer grab's reply brings the motion behind it): those are handled now.
    const WindowSystem* system = window_state.system;
    WindowLock();
    const bool queued = system && system->events_waiting && system->events_waiting();
    WindowUnlock();
    if (queued) {
      update_idle = false;
      connection_spoke = true;
    }
  }
  if (update_idle.load()) {
    // Nothing to show: on until a drawing marks the visible page, the program asks, the
    // stop comes or the window system speaks.
    WaitForWake(-1, true);
    update_idle = false;
    return;
  }
  // The cadence: the next cycle 10 ms after this one, or sooner when the program asks.
  WaitForWake(10, false);
}

void WakeUpdateThread() { (void)eventfd_write(WakeFd(), 1); }

// ---- Common driver operations ------------------------------------------------------------

void WindowLock() { window_lock.lock(); }
void WindowUnlock() {
  // The update thread sleeps with nothing to show: what the caller drew wakes it.
  if (update_idle.load(std::memory_order_relaxed)) [[unlikely]] {
    if (WorkWaiting()) {
      update_idle = false;
      WakeUpdateThread();
    }
  }
  window_lock.unlock();
}

void WindowSetPalette(int index, int r, int g, int b) {
  if (index < 0 || index > 255) return;
  uint8_t* e = window_state.palette_entries[index];
  e[0] = static_cast<uint8_t>(r);
  e[1] = static_cast<uint8_t>(g);
  e[2] = static_cast<uint8_t>(b);
  e[3] = 4;
  window_state.palette_changed = 1;
}

void WindowFrameSleep() {
  const int rate = screen_context ? screen_context->refresh_rate : 0;
  std::this_thread::sleep_for(std::chrono::milliseconds(rate > 0 ? 1000 / rate : 16));
}

void WindowSetTitle(const char* title) {
  // The caller may hold the framebuffer lock; it is given up around the change so that the
  // update thread is never kept waiting on a title.
  const bool caller_locked = screen_context && (screen_context->flags & SCREEN_LOCKED);
  if (caller_locked) window_lock.unlock();
  {
    std::lock_guard<rt::BiasedLock> guard(window_lock);
    std::snprintf(window_state.title, sizeof window_state.title, "%s", title ? title : "");
    if (window_state.system) window_state.system->apply_title();
  }
  if (caller_locked) window_lock.lock();
  WakeUpdateThread();  // the call may have read the thread's events off the connection
}

int WindowSetPos(int x, int y) {
  WindowState& ws = window_state;
  if (ws.mode_flags & MODE_FULLSCREEN) return 0;
  const bool caller_locked = screen_context && (screen_context->flags & SCREEN_LOCKED);
  if (!caller_locked) window_lock.lock();
  const int result = ws.system ? ws.system->move_window(x, y) : 0;
  if (!caller_locked) window_lock.unlock();
  WakeUpdateThread();  // the call may have read the thread's events off the connection
  return result;
}

}  // namespace kx::gfx
