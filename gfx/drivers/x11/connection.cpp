// SPDX-License-Identifier: GPL-2.0-or-later
// The X11 connection: opened with a bound on a silent server, error handlers that never end
// the process for a refused request, the window manager's atoms and the screen saver's
// suspension; and the table the X11 backend hands to the window thread.
#include <X11/XKBlib.h>
#include <X11/extensions/scrnsaver.h>
#include <errno.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <bit>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "gfx/drivers/x11/x11.h"

namespace kx::gfx {

X11State x11;

namespace {

// The screen saver is suspended for this connection only, never by a server-wide setting
// that a crash or a second copy would leave behind: the server undoes the suspension when
// the connection closes.
bool screensaver_suspended = false;

// ---- Connection errors -------------------------------------------------------------------

// Requests the server refuses (a focus change on a window not yet viewable, a grab that
// cannot be had) are harmless here; the default handler would end the process.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

int ConnectionLost(Display*) { EndOnLostDisplay("X"); }

void InitXlib() {
  static std::once_flag xlib_once;
  std::call_once(xlib_once, [] {
    XInitThreads();
    XSetErrorHandler(IgnoreXError);
    XSetIOErrorHandler(ConnectionLost);
  });
}

// A display that did not answer: every later open of it fails at once.
std::mutex silent_mutex;
std::string silent_display;

// A name's look-up cannot be interrupted: it runs on a thread of its own that the caller waits
// for no longer than the bound and leaves behind when it takes longer (it then frees its own
// answer). Status: 0 found (*out to be freed), EAI_AGAIN not within the bound, else the error.
struct Lookup {
  std::mutex mutex;
  std::condition_variable done_cv;
  bool done = false, abandoned = false;
  int status = EAI_AGAIN;
  addrinfo* found = nullptr;
};

int LookUpBounded(const std::string& host, const std::string& port, int bound_ms, addrinfo** out) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  if (getaddrinfo(host.c_str(), port.c_str(), &hints, out) == 0) return 0;  // an address: no look-up
  auto job = std::make_shared<Lookup>();
  try {
    std::thread([job, host, port] {
      addrinfo name_hints{};
      name_hints.ai_socktype = SOCK_STREAM;
      name_hints.ai_flags = AI_NUMERICSERV;
      addrinfo* found = nullptr;
      const int status = getaddrinfo(host.c_str(), port.c_str(), &name_hints, &found);
      std::lock_guard<std::mutex> guard(job->mutex);
      if (job->abandoned) {
        if (status == 0) freeaddrinfo(found);
        return;
      }
      job->status = status;
      job->found = status == 0 ? found : nullptr;
      job->done = true;
      job->done_cv.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    return EAI_SYSTEM;  // no thread: Xlib has the last word
  }
  std::unique_lock<std::mutex> guard(job->mutex);
  if (!job->done_cv.wait_for(guard, std::chrono::milliseconds(bound_ms), [&] { return job->done; })) {
    job->abandoned = true;
    return EAI_AGAIN;
  }
  *out = job->found;
  return job->status;
}

// Connects to the X server of the display name and sends the connection setup; true when the
// server answers (with anything) within bound_ms, or when the name is of a form this check
// does not know (Xlib then has the last word). Every form Xlib connects to by itself is
// checked: ":N", "unix:N", "unix/:N" and "local/...:N" on the local socket; "host:N",
// "tcp/host:N", "inet/host:N", "inet6/[addr]:N" over TCP, the name's look-up inside the bound.
// No thread is left waiting on a silent server.
bool DisplayAnswers(const std::string& name, int bound_ms) {
  const size_t colon = name.rfind(':');
  if (colon == std::string::npos || colon + 1 >= name.size()) return true;
  std::string host = name.substr(0, colon);
  std::string protocol;
  if (const size_t slash = host.find('/'); slash != std::string::npos) {
    protocol = host.substr(0, slash);
    host = host.substr(slash + 1);
  }
  bool local;
  if (protocol.empty()) local = host.empty() || host == "unix";
  else if (protocol == "unix" || protocol == "local") local = true;
  else if (protocol == "tcp" || protocol == "inet" || protocol == "inet6") local = false;
  else return true;
  if (!local && host.empty()) return true;
  char* end = nullptr;
  const long number = std::strtol(name.c_str() + colon + 1, &end, 10);
  if (end == name.c_str() + colon + 1 || number < 0 || number > 65535 - 6000) return true;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(bound_ms);
  auto left_ms = [&] {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(left.count() > 0 ? left.count() : 0);
  };
  // The connection setup of an X client: byte order, protocol 11.0, no authorisation.
  static const unsigned char kSetup[12] = {
      std::endian::native == std::endian::little ? 'l' : 'B', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  auto probe = [&](int fd, const sockaddr* address, socklen_t length) -> int {  // 1 answers, 0 silent, -1 no
    if (fd < 0) return -1;
    int result = -1;
    if (connect(fd, address, length) == 0 || errno == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      int error = 0;
      socklen_t error_length = sizeof error;
      if (poll(&p, 1, left_ms()) == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &error_length) == 0 &&
          error == 0) {
        result = 0;
        if (send(fd, kSetup, sizeof kSetup, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof kSetup)) {
          p = pollfd{fd, POLLIN, 0};
          if (poll(&p, 1, left_ms()) == 1) result = 1;  // a reply, or the server closing: it lives
        }
      }
    }
    close(fd);
    return result;
  };
  if (local) {
    // The abstract socket first, as Xlib tries it, then the socket file.
    for (int abstract = 1; abstract >= 0; --abstract) {
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      const int n = std::snprintf(address.sun_path + abstract, sizeof address.sun_path - 1, "/tmp/.X11-unix/X%ld", number);
      const socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + abstract + n);
      const int r = probe(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0),
                          reinterpret_cast<sockaddr*>(&address), length);
      if (r >= 0) return r == 1;
    }
    return true;  // no socket at all: Xlib reports that at once
  }
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  addrinfo* found = nullptr;
  const int status = LookUpBounded(host, std::to_string(6000 + number), left_ms(), &found);
  if (status == EAI_AGAIN) return false;  // Xlib's own look-up would hang as long
  if (status != 0 || !found) return true;  // an unknown name: Xlib reports it at once
  int r = -1;
  for (addrinfo* a = found; a && r < 0; a = a->ai_next)
    r = probe(socket(a->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0), a->ai_addr, a->ai_addrlen);
  freeaddrinfo(found);
  return r != 0;  // refused: Xlib reports it at once
}

void SuspendScreenSaver(Display* d) {
  int event_base, error_base;
  screensaver_suspended = XScreenSaverQueryExtension(d, &event_base, &error_base);
  if (screensaver_suspended) XScreenSaverSuspend(d, True);
}

void ResumeScreenSaver(Display* d) {
  if (screensaver_suspended) XScreenSaverSuspend(d, False);
  screensaver_suspended = false;
}

// Opens the connection of the window side and looks up what every driver needs.
bool OpenConnection() {
  X11State& ws = x11;
  ForgetEvents();
  Display* d = OpenDisplayBounded(nullptr);
  if (!d) return false;
  ws.display = d;
  ws.screen = DefaultScreen(d);
  ws.visual = DefaultVisual(d, ws.screen);
  ws.visual_depth = DefaultDepth(d, ws.screen);
  // Every atom the window side names on its way to the first frame, in one round trip: those
  // the window's creation asks for by name later come from Xlib's cache.
  static const char* const kAtomNames[] = {
      "WM_PROTOCOLS", "WM_DELETE_WINDOW", "_NET_WM_NAME", "UTF8_STRING", "_NET_WM_STATE",
      "_NET_WM_STATE_FULLSCREEN", "_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ", "_NET_WM_PING",
      "_NET_WM_PID", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_ICON", "_NET_SUPPORTING_WM_CHECK"};
  Atom atoms[std::size(kAtomNames)] = {};
  XInternAtoms(d, const_cast<char**>(kAtomNames), static_cast<int>(std::size(kAtomNames)), False, atoms);
  ws.wm_protocols = atoms[0];
  ws.wm_delete_window = atoms[1];
  ws.net_wm_name = atoms[2];
  ws.utf8_string = atoms[3];
  ws.net_wm_state = atoms[4];
  ws.net_wm_state_fullscreen = atoms[5];
  ws.net_wm_state_max_vert = atoms[6];
  ws.net_wm_state_max_horz = atoms[7];
  ws.net_wm_ping = atoms[8];
  // State requests for our window go to the root: we read them there beside the window manager.
  XSelectInput(d, RootWindow(d, ws.screen), SubstructureNotifyMask);
  ws.blank_cursor = 0;
  window_state.scale = EffectiveScale(d, ws.screen, window_state.mode_w, window_state.mode_h);
  // Held keys repeat as presses alone, so a repeat is told from a new press.
  XkbSetDetectableAutoRepeat(d, True, nullptr);
  SuspendScreenSaver(d);
  return true;
}

void CloseConnection() {
  X11State& ws = x11;
  if (!ws.display) return;
  ResumeScreenSaver(ws.display);
  XCloseDisplay(ws.display);
  ws.display = nullptr;
}

}  // namespace

::Display* OpenDisplayBounded(const char* name) {
  InitXlib();
  const char* env = name ? name : std::getenv("DISPLAY");
  const std::string display_name = env ? env : "";
  {
    std::lock_guard<std::mutex> guard(silent_mutex);
    if (!display_name.empty() && display_name == silent_display) return nullptr;
  }
  if (!display_name.empty() && !DisplayAnswers(display_name, CONNECT_BOUND_MS)) {
    std::lock_guard<std::mutex> guard(silent_mutex);
    silent_display = display_name;
    return nullptr;
  }
  return XOpenDisplay(name);
}

const WindowSystem X11WindowSystem = {
    InitXlib,         OpenConnection, CloseConnection, ReadEvents,        HandleEvents,
    RunDeferred,      X11ApplyTitle,  X11MoveWindow,   X11SetPointer,     X11ConfinePointer,
    EventsFd,         EventsWaiting,
};

}  // namespace kx::gfx
