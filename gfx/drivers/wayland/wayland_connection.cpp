// SPDX-License-Identifier: GPL-2.0-or-later
// The connection to the Wayland compositor: the socket found as libwayland finds it, the
// connect and the first round trips within the same bound as an X server's, the globals.
#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "gfx/drivers/driver.h"
#include "gfx/drivers/wayland/wayland_window.h"
#include "gfx/drivers/window_thread.h"
#include "gfx/window_scale.h"

namespace kx::gfx::wl {

// The one connection shared by the listeners below and the window code; Connect and Disconnect
// both reset it to a default Connection, so no earlier connection's proxies remain.
Connection conn;

namespace {

// A socket that accepted and then never answered: later starts give it up at once.
std::mutex silent_mutex;
// Compared with the computed socket path in Connect and set by GiveUpOnCompositor, both under
// silent_mutex.
std::string silent_socket;
// It is recorded in Connect even when the round trips fail, so GiveUpOnCompositor knows which path
// to mark.
std::string connected_socket;  // the socket of the open connection

// The compositor's socket: WAYLAND_DISPLAY, else "wayland-0"; a relative name lives in
// XDG_RUNTIME_DIR. False for a value no socket can have (empty, too long, no runtime folder).
bool SocketAddress(sockaddr_un* address, socklen_t* length) {
  const char* name = std::getenv("WAYLAND_DISPLAY");
  // An unset variable falls back to the default name, but a variable that is set and empty is
  // refused rather than defaulted.
  if (!name) name = "wayland-0";
  if (!*name) return false;
  std::string path;
  if (name[0] == '/') {
    path = name;
  } else {
    const char* dir = std::getenv("XDG_RUNTIME_DIR");
    if (!dir || dir[0] != '/') return false;
    path = std::string(dir) + "/" + name;
  }
  // sun_path must keep room for the terminating zero, hence >=; the zeroed address supplies that
  // byte, and the length counts it.
  if (path.size() >= sizeof address->sun_path) return false;
  *address = sockaddr_un{};
  address->sun_family = AF_UNIX;
  std::memcpy(address->sun_path, path.data(), path.size());
  *length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
  return true;
}

// Connect fails unless XRGB8888 is among the formats the compositor announces after wl_shm is
// bound.
void OnShmFormat(void*, wl_shm*, uint32_t format) {
  if (format == WL_SHM_FORMAT_XRGB8888) conn.shm_xrgb = true;
}
const wl_shm_listener kShmListener = {OnShmFormat};

// Each ping is answered at once, so the compositor does not treat the client as unresponsive.
void OnPing(void*, xdg_wm_base* base, uint32_t serial) { xdg_wm_base_pong(base, serial); }
const xdg_wm_base_listener kWmBaseListener = {OnPing};

Output* FindOutput(wl_output* o) {
  for (Output& out : conn.outputs)
    if (out.output == o) return &out;
  return nullptr;
}

void OnOutputGeometry(void*, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*, const char*,
                      int32_t) {}
// Only the current mode is stored, and a size that is not positive becomes 0; refresh is in
// millihertz, so a 60 Hz output gives 60000, and 0 stands for an unknown or absurd rate.
void OnOutputMode(void*, wl_output* o, uint32_t flags, int32_t w, int32_t h, int32_t refresh) {
  if (Output* out = FindOutput(o); out && (flags & WL_OUTPUT_MODE_CURRENT)) {
    out->width = w > 0 ? w : 0;
    out->height = h > 0 ? h : 0;
    out->refresh_mhz = refresh > 0 && refresh < 1000000 ? refresh : 0;
  }
}
// The done event closes one output's batch of changes, and the window's layout is then marked
// stale.
void OnOutputDone(void*, wl_output*) { top.layout_stale = true; }
// A scale of 0 or 1,000 is a compositor's mistake: kept within what a window can use.
void OnOutputScale(void*, wl_output* o, int32_t factor) {
  if (Output* out = FindOutput(o)) out->scale = std::clamp(factor, 1, WINDOW_SCALE_MAX);
}
void OnOutputText(void*, wl_output*, const char*) {}
const wl_output_listener kOutputListener = {OnOutputGeometry, OnOutputMode, OnOutputDone, OnOutputScale,
                                            OnOutputText, OnOutputText};

// Each known interface is bound once, at the lower of the advertised version and the one this code
// uses; a compositor below version 4 is skipped, which leaves conn.compositor null and makes
// Connect fail.
void OnGlobal(void*, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
  auto bind = [&](const wl_interface* iface, uint32_t want) {
    return wl_registry_bind(registry, name, iface, std::min(version, want));
  };
  const std::string_view i = interface;
  if (i == wl_compositor_interface.name && version >= 4 && !conn.compositor) {
    conn.compositor = static_cast<wl_compositor*>(bind(&wl_compositor_interface, 4));
  } else if (i == wl_shm_interface.name && !conn.shm) {
    conn.shm = static_cast<wl_shm*>(bind(&wl_shm_interface, 1));
    wl_shm_add_listener(conn.shm, &kShmListener, nullptr);
  } else if (i == xdg_wm_base_interface.name && !conn.wm_base) {
    conn.wm_base = static_cast<xdg_wm_base*>(bind(&xdg_wm_base_interface, 2));
    xdg_wm_base_add_listener(conn.wm_base, &kWmBaseListener, nullptr);
  } else if (i == wl_seat_interface.name && !conn.seat) {
    conn.seat = static_cast<wl_seat*>(bind(&wl_seat_interface, 5));
    BindSeat(conn.seat);
  } else if (i == wl_output_interface.name) {
    // Outputs alone are bound each time one appears; the registry name is kept so that
    // OnGlobalRemove can find the output again.
    auto* o = static_cast<wl_output*>(bind(&wl_output_interface, 2));
    conn.outputs.push_back(Output{o, name, 1, 0, 0, 0, false});
    wl_output_add_listener(o, &kOutputListener, nullptr);
  } else if (i == zxdg_decoration_manager_v1_interface.name && !conn.decoration_manager) {
    conn.decoration_manager =
        static_cast<zxdg_decoration_manager_v1*>(bind(&zxdg_decoration_manager_v1_interface, 1));
  } else if (i == wp_viewporter_interface.name && !conn.viewporter) {
    conn.viewporter = static_cast<wp_viewporter*>(bind(&wp_viewporter_interface, 1));
  } else if (i == wp_fractional_scale_manager_v1_interface.name && !conn.fractional_manager) {
    conn.fractional_manager =
        static_cast<wp_fractional_scale_manager_v1*>(bind(&wp_fractional_scale_manager_v1_interface, 1));
  } else if (i == wl_subcompositor_interface.name) {
    // Only the presence of a subcompositor is recorded; nothing is bound.
    conn.subcompositor = true;
  } else if (i == zwp_idle_inhibit_manager_v1_interface.name && !conn.idle_manager) {
    conn.idle_manager = static_cast<zwp_idle_inhibit_manager_v1*>(bind(&zwp_idle_inhibit_manager_v1_interface, 1));
  }
}

// Only outputs are tracked by name, and the return right after erase keeps the loop from using the
// invalidated iterator.
void OnGlobalRemove(void*, wl_registry*, uint32_t name) {
  auto& outs = conn.outputs;
  for (auto it = outs.begin(); it != outs.end(); ++it) {
    if (it->name != name) continue;
    wl_output_destroy(it->output);
    outs.erase(it);
    top.layout_stale = true;
    return;
  }
}
const wl_registry_listener kRegistryListener = {OnGlobal, OnGlobalRemove};

// data points to the caller's local flag; the callback proxy is destroyed as soon as it fires.
void OnSyncDone(void* data, wl_callback* cb, uint32_t) {
  *static_cast<bool*>(data) = true;
  wl_callback_destroy(cb);
}
const wl_callback_listener kSyncListener = {OnSyncDone};

// One round trip within ms; false when it did not come back in time.
bool Roundtrip(int ms) {
  bool done = false;
  wl_callback* cb = wl_display_sync(conn.display);
  wl_callback_add_listener(cb, &kSyncListener, &done);
  if (DispatchUntil(&done, ms)) return true;
  // On a timeout the callback is still pending and would later write into the vanished local done,
  // so its proxy is destroyed here; if done is already set, OnSyncDone has destroyed it.
  if (!done) wl_callback_destroy(cb);
  return false;
}

}  // namespace

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Follows libwayland's prepare-read protocol: queued events are dispatched until a read can be
// prepared, and each prepared read ends in either cancel_read or read_events. One deadline covers
// all rounds, and the result is false on a timeout or on any connection error.
bool DispatchUntil(const bool* done, int ms) {
  wl_display* d = conn.display;
  const int64_t deadline = NowMs() + ms;
  while (!*done) {
    while (wl_display_prepare_read(d) != 0)
      if (wl_display_dispatch_pending(d) < 0) return false;
    // A handler run while preparing may already have set the flag, and the prepared read must
    // still be cancelled.
    if (*done) {
      wl_display_cancel_read(d);
      break;
    }
    if (wl_display_flush(d) < 0 && errno != EAGAIN) {
      wl_display_cancel_read(d);
      return false;
    }
    const int64_t left = deadline - NowMs();
    pollfd p{wl_display_get_fd(d), POLLIN, 0};
    if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) {
      wl_display_cancel_read(d);
      return false;
    }
    if (wl_display_read_events(d) < 0 || wl_display_dispatch_pending(d) < 0) return false;
  }
  return true;
}

bool CompositorSocketPresent() {
  sockaddr_un address;
  socklen_t length;
  struct stat st;
  return SocketAddress(&address, &length) && stat(address.sun_path, &st) == 0 && S_ISSOCK(st.st_mode);
}

bool Connect() {
  conn = Connection{};
  sockaddr_un address;
  socklen_t length;
  if (!SocketAddress(&address, &length)) return false;
  {
    std::lock_guard<std::mutex> guard(silent_mutex);
    if (silent_socket == address.sun_path) return false;
  }
  // The socket is non-blocking, so poll can bound the connect itself by CONNECT_BOUND_MS instead
  // of hanging on a compositor that stalls.
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0;
  if (!connected && (errno == EAGAIN || errno == EINPROGRESS)) {
    pollfd p{fd, POLLOUT, 0};
    int error = 0;
    socklen_t error_length = sizeof error;
    // Writability alone does not mean success; SO_ERROR carries the result of the asynchronous
    // connect.
    connected = poll(&p, 1, CONNECT_BOUND_MS) == 1 &&
                getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &error_length) == 0 && error == 0;
  }
  // A compositor answers: only now are its client libraries loaded.
  if (!connected || !LoadClientLibraries()) {
    close(fd);
    return false;
  }
  conn.display = wl_display_connect_to_fd(fd);  // owns the socket from here
  if (!conn.display) {
    close(fd);
    return false;
  }
  conn.registry = wl_display_get_registry(conn.display);
  wl_registry_add_listener(conn.registry, &kRegistryListener, nullptr);
  // The globals, then what they announce on binding (formats, seat, output scales).
  const int64_t start = NowMs();
  // The two round trips share one CONNECT_BOUND_MS budget, and the second gets what is left, at
  // least 1 ms: with a bound of 3000 ms and a first trip of 2800 ms, the second has 200 ms.
  bool answered = Roundtrip(CONNECT_BOUND_MS);
  if (answered) answered = Roundtrip(static_cast<int>(std::max<int64_t>(1, CONNECT_BOUND_MS - (NowMs() - start))));
  connected_socket = address.sun_path;
  // Only silence marks the socket; a compositor that answers but lacks a required global fails
  // without being marked.
  if (!answered) {
    GiveUpOnCompositor();
    return false;
  }
  // Four conditions are required: wl_compositor at version 4 or above, wl_shm, its XRGB8888 format
  // and xdg_wm_base; a seat, outputs and the optional managers may be missing.
  return conn.compositor && conn.shm && conn.shm_xrgb && conn.wm_base;
}

void Disconnect() {
  if (!conn.display) {
    conn = Connection{};
    return;
  }
  // The seat and the outputs go before the globals, and the registry is destroyed last; the flush
  // sends the destroy requests before the socket is closed.
  ReleaseSeat();
  for (Output& o : conn.outputs) wl_output_destroy(o.output);
  if (conn.idle_manager) zwp_idle_inhibit_manager_v1_destroy(conn.idle_manager);
  if (conn.fractional_manager) wp_fractional_scale_manager_v1_destroy(conn.fractional_manager);
  if (conn.viewporter) wp_viewporter_destroy(conn.viewporter);
  if (conn.decoration_manager) zxdg_decoration_manager_v1_destroy(conn.decoration_manager);
  if (conn.wm_base) xdg_wm_base_destroy(conn.wm_base);
  if (conn.shm) wl_shm_destroy(conn.shm);
  if (conn.compositor) wl_compositor_destroy(conn.compositor);
  if (conn.registry) wl_registry_destroy(conn.registry);
  wl_display_flush(conn.display);
  wl_display_disconnect(conn.display);
  conn = Connection{};
}

void ConnectionLost() { EndOnLostDisplay("Wayland"); }

void GiveUpOnCompositor() {
  // A protocol error means the compositor answered rather than stayed silent, so the socket is not
  // marked, nor is it marked when there is no display.
  if (!conn.display || wl_display_get_error(conn.display) != 0) return;
  std::lock_guard<std::mutex> guard(silent_mutex);
  silent_socket = connected_socket;
}

}  // namespace kx::gfx::wl
