// SPDX-License-Identifier: GPL-2.0-or-later
// A small Wayland compositor for the tests of compositors that real ones cannot be made to
// be: it offers only the globals named on its command line and an output of any scale, takes
// toplevels and shared-memory buffers, answers every frame at once, and reports on standard
// output each commit that carries a buffer ("commit WIDTH HEIGHT BUFFER_SCALE") and each idle
// inhibitor made or destroyed ("inhibit", "uninhibit"); then "damage X Y WIDTH HEIGHT", the
// rectangle around the buffer damage it carried, and "viewport WIDTH HEIGHT" under a
// viewport's size. A line "leave" on standard input takes every surface off the
// output, "enter" puts them back.
//
//   test_compositor SOCKET GLOBALS SCALE
//   GLOBALS: a comma-separated choice of compositor, shm, xdg, output, idle, viewporter and
//   fractional=N (a preferred scale of N/120 for every surface); with noconfigure the
//   toplevels are never configured. "ready" is written once SOCKET takes clients.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <wayland-server.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fractional-scale-v1-server-protocol.h"
#include "idle-inhibit-unstable-v1-server-protocol.h"
#include "viewporter-server-protocol.h"
#include "xdg-decoration-unstable-v1-server-protocol.h"
#include "xdg-shell-server-protocol.h"

namespace {

int output_scale = 1;
int fractional_120 = -1;  // the preferred scale sent, -1: no fractional-scale global
bool configure_toplevels = true;
uint32_t next_serial = 1;

struct Surface {
  explicit Surface(wl_resource* r) : resource(r) {}
  wl_resource* resource;
  wl_resource* pending_buffer = nullptr;
  wl_listener buffer_gone{};  // the pending buffer was destroyed before the commit
  int32_t pending_scale = 1, scale = 1;
  int32_t damage_x0 = 0, damage_y0 = 0, damage_x1 = 0, damage_y1 = 0;  // empty when x0 == x1
  int32_t pending_view_w = -1, pending_view_h = -1, view_w = -1, view_h = -1;  // -1: no viewport size
  wl_resource* viewport = nullptr;
  std::vector<wl_resource*> frames;
  wl_resource* xdg = nullptr;
  wl_resource* toplevel = nullptr;
  bool configured = false;
};

Surface* SurfaceOf(wl_resource* r) { return static_cast<Surface*>(wl_resource_get_user_data(r)); }

std::vector<Surface*> surfaces;

void Report(const char* line) {
  std::printf("%s\n", line);
  std::fflush(stdout);
}

void DestroyResource(wl_client*, wl_resource* r) { wl_resource_destroy(r); }

// A new resource of r's version with its implementation; null (and the client told) when
// memory ran out.
wl_resource* NewResource(wl_client* client, const wl_interface* interface, int version, uint32_t id,
                         const void* implementation, void* data = nullptr,
                         wl_resource_destroy_func_t destroy = nullptr) {
  wl_resource* res = wl_resource_create(client, interface, version, id);
  if (!res) {
    wl_client_post_no_memory(client);
    return nullptr;
  }
  wl_resource_set_implementation(res, implementation, data, destroy);
  return res;
}

// A global whose binding needs nothing but its implementation.
struct PlainGlobal {
  const wl_interface* interface;
  const void* implementation;
};

void BindPlain(wl_client* client, void* data, uint32_t version, uint32_t id) {
  const auto* global = static_cast<const PlainGlobal*>(data);
  NewResource(client, global->interface, static_cast<int>(version), id, global->implementation);
}

// ---- wl_region: accepted and ignored -----------------------------------------------------------

void RegionRect(wl_client*, wl_resource*, int32_t, int32_t, int32_t, int32_t) {}
const struct wl_region_interface kRegion = {DestroyResource, RegionRect, RegionRect};

// ---- wl_surface ----------------------------------------------------------------------------

void ForgetPendingBuffer(Surface* s) {
  if (!s->pending_buffer) return;
  wl_list_remove(&s->buffer_gone.link);
  s->pending_buffer = nullptr;
}

void OnBufferGone(wl_listener* listener, void*) {
  Surface* s = wl_container_of(listener, s, buffer_gone);
  wl_list_remove(&s->buffer_gone.link);
  s->pending_buffer = nullptr;
}

void Attach(wl_client*, wl_resource* r, wl_resource* buffer, int32_t, int32_t) {
  Surface* s = SurfaceOf(r);
  ForgetPendingBuffer(s);
  if (!buffer) return;
  s->pending_buffer = buffer;
  s->buffer_gone.notify = OnBufferGone;
  wl_resource_add_destroy_listener(buffer, &s->buffer_gone);
}

void Damage(wl_client*, wl_resource*, int32_t, int32_t, int32_t, int32_t) {}

void DamageBuffer(wl_client*, wl_resource* r, int32_t x, int32_t y, int32_t w, int32_t h) {
  Surface* s = SurfaceOf(r);
  if (w <= 0 || h <= 0) return;
  const bool empty = s->damage_x0 == s->damage_x1;
  s->damage_x0 = empty ? x : std::min(s->damage_x0, x);
  s->damage_y0 = empty ? y : std::min(s->damage_y0, y);
  s->damage_x1 = empty ? x + w : std::max(s->damage_x1, x + w);
  s->damage_y1 = empty ? y + h : std::max(s->damage_y1, y + h);
}

void Frame(wl_client* client, wl_resource* r, uint32_t id) {
  if (wl_resource* cb = NewResource(client, &wl_callback_interface, 1, id, nullptr)) SurfaceOf(r)->frames.push_back(cb);
}

void SetRegion(wl_client*, wl_resource*, wl_resource*) {}
void SetTransform(wl_client*, wl_resource*, int32_t) {}
void SetScale(wl_client*, wl_resource* r, int32_t scale) { SurfaceOf(r)->pending_scale = scale; }

// The outputs bound, for the surface's enter event.
std::vector<wl_resource*> outputs;

wl_resource* OutputOf(wl_client* client) {
  for (wl_resource* r : outputs)
    if (wl_resource_get_client(r) == client) return r;
  return nullptr;
}

void Commit(wl_client* client, wl_resource* r) {
  Surface* s = SurfaceOf(r);
  s->scale = s->pending_scale;
  s->view_w = s->pending_view_w;
  s->view_h = s->pending_view_h;
  if (s->toplevel && !s->configured && configure_toplevels) {
    wl_array states;
    wl_array_init(&states);
    xdg_toplevel_send_configure(s->toplevel, 0, 0, &states);
    wl_array_release(&states);
    xdg_surface_send_configure(s->xdg, next_serial++);
    s->configured = true;
    if (wl_resource* output = OutputOf(client)) wl_surface_send_enter(r, output);
  }
  if (wl_resource* buffer = s->pending_buffer) {
    ForgetPendingBuffer(s);
    if (wl_shm_buffer* shm = wl_shm_buffer_get(buffer)) {
      char line[160];
      const int n = std::snprintf(line, sizeof line, "commit %d %d %d", wl_shm_buffer_get_width(shm),
                                  wl_shm_buffer_get_height(shm), s->scale);
      const int m = n + std::snprintf(line + n, sizeof line - n, " damage %d %d %d %d", s->damage_x0, s->damage_y0,
                                      s->damage_x1 - s->damage_x0, s->damage_y1 - s->damage_y0);
      if (s->view_w > 0)
        std::snprintf(line + m, sizeof line - m, " viewport %d %d", s->view_w, s->view_h);
      Report(line);
    }
    wl_buffer_send_release(buffer);
  }
  s->damage_x0 = s->damage_x1 = 0;
  for (wl_resource* cb : s->frames) {
    wl_callback_send_done(cb, 0);
    wl_resource_destroy(cb);
  }
  s->frames.clear();
}

void SurfaceOffset(wl_client*, wl_resource*, int32_t, int32_t) {}

const struct wl_surface_interface kSurface = {
    DestroyResource, Attach,       Damage,   Frame,  SetRegion,     SetRegion,
    Commit,          SetTransform, SetScale, DamageBuffer, SurfaceOffset,
};

void SurfaceDestroyed(wl_resource* r) {
  Surface* s = SurfaceOf(r);
  ForgetPendingBuffer(s);
  if (s->xdg) wl_resource_set_user_data(s->xdg, nullptr);
  if (s->toplevel) wl_resource_set_user_data(s->toplevel, nullptr);
  if (s->viewport) wl_resource_set_user_data(s->viewport, nullptr);
  std::erase(surfaces, s);
  delete s;
}

// ---- wl_compositor ---------------------------------------------------------------------------

void CreateSurface(wl_client* client, wl_resource* r, uint32_t id) {
  auto* s = new Surface(nullptr);
  s->resource = NewResource(client, &wl_surface_interface, wl_resource_get_version(r), id, &kSurface, s, SurfaceDestroyed);
  if (s->resource) surfaces.push_back(s);
  else delete s;
}

void CreateRegion(wl_client* client, wl_resource* r, uint32_t id) {
  NewResource(client, &wl_region_interface, wl_resource_get_version(r), id, &kRegion);
}

const struct wl_compositor_interface kCompositor = {CreateSurface, CreateRegion};

const PlainGlobal kCompositorGlobal = {&wl_compositor_interface, &kCompositor};

// ---- wl_output -------------------------------------------------------------------------------

void BindOutput(wl_client* client, void*, uint32_t version, uint32_t id) {
  wl_resource* res = NewResource(client, &wl_output_interface, static_cast<int>(version), id, nullptr, nullptr,
                                 [](wl_resource* r) { std::erase(outputs, r); });
  if (!res) return;
  outputs.push_back(res);
  wl_output_send_geometry(res, 0, 0, 520, 290, WL_OUTPUT_SUBPIXEL_UNKNOWN, "test", "test",
                          WL_OUTPUT_TRANSFORM_NORMAL);
  wl_output_send_mode(res, WL_OUTPUT_MODE_CURRENT | WL_OUTPUT_MODE_PREFERRED, 1920, 1080, 60000);
  if (version >= 2) {
    wl_output_send_scale(res, output_scale);
    wl_output_send_done(res);
  }
}

// ---- xdg-shell -------------------------------------------------------------------------------

void ToplevelSetResource(wl_client*, wl_resource*, wl_resource*) {}
void ToplevelSetText(wl_client*, wl_resource*, const char*) {}
void ToplevelMenu(wl_client*, wl_resource*, wl_resource*, uint32_t, int32_t, int32_t) {}
void ToplevelMove(wl_client*, wl_resource*, wl_resource*, uint32_t) {}
void ToplevelResize(wl_client*, wl_resource*, wl_resource*, uint32_t, uint32_t) {}
void ToplevelSize(wl_client*, wl_resource*, int32_t, int32_t) {}
void ToplevelState(wl_client*, wl_resource*) {}

const struct xdg_toplevel_interface kToplevel = {
    DestroyResource, ToplevelSetResource, ToplevelSetText, ToplevelSetText, ToplevelMenu,
    ToplevelMove,    ToplevelResize,      ToplevelSize,    ToplevelSize,    ToplevelState,
    ToplevelState,   ToplevelSetResource, ToplevelState,   ToplevelState,
};

void ToplevelDestroyed(wl_resource* r) {
  if (Surface* s = SurfaceOf(r)) s->toplevel = nullptr;
}

void GetToplevel(wl_client* client, wl_resource* r, uint32_t id) {
  Surface* s = SurfaceOf(r);
  wl_resource* res = NewResource(client, &xdg_toplevel_interface, wl_resource_get_version(r), id, &kToplevel, s,
                                 ToplevelDestroyed);
  if (s && res) s->toplevel = res;
}

void GetPopup(wl_client* client, wl_resource* r, uint32_t, wl_resource*, wl_resource*) {
  wl_resource_post_error(r, XDG_WM_BASE_ERROR_INVALID_POPUP_PARENT, "no popups here");
  (void)client;
}
void SetGeometry(wl_client*, wl_resource*, int32_t, int32_t, int32_t, int32_t) {}
void AckConfigure(wl_client*, wl_resource*, uint32_t) {}

const struct xdg_surface_interface kXdgSurface = {DestroyResource, GetToplevel, GetPopup, SetGeometry, AckConfigure};

void XdgSurfaceDestroyed(wl_resource* r) {
  if (Surface* s = SurfaceOf(r)) s->xdg = nullptr;
}

void CreatePositioner(wl_client*, wl_resource* r, uint32_t) {
  wl_resource_post_error(r, XDG_WM_BASE_ERROR_INVALID_POSITIONER, "no positioners here");
}

void GetXdgSurface(wl_client* client, wl_resource* r, uint32_t id, wl_resource* surface) {
  Surface* s = SurfaceOf(surface);
  wl_resource* res = NewResource(client, &xdg_surface_interface, wl_resource_get_version(r), id, &kXdgSurface, s,
                                 XdgSurfaceDestroyed);
  if (res) s->xdg = res;
}

void Pong(wl_client*, wl_resource*, uint32_t) {}

const struct xdg_wm_base_interface kWmBase = {DestroyResource, CreatePositioner, GetXdgSurface, Pong};

const PlainGlobal kWmBaseGlobal = {&xdg_wm_base_interface, &kWmBase};

// ---- Idle inhibition, and the output's commands ---------------------------------------------

const struct zwp_idle_inhibitor_v1_interface kInhibitor = {DestroyResource};

void CreateInhibitor(wl_client* client, wl_resource* r, uint32_t id, wl_resource*) {
  if (NewResource(client, &zwp_idle_inhibitor_v1_interface, wl_resource_get_version(r), id, &kInhibitor, nullptr,
                  [](wl_resource*) { Report("uninhibit"); }))
    Report("inhibit");
}

const struct zwp_idle_inhibit_manager_v1_interface kIdleManager = {DestroyResource, CreateInhibitor};

const PlainGlobal kIdleGlobal = {&zwp_idle_inhibit_manager_v1_interface, &kIdleManager};

// ---- Viewports and the preferred fractional scale --------------------------------------------

void ViewportSource(wl_client*, wl_resource*, wl_fixed_t, wl_fixed_t, wl_fixed_t, wl_fixed_t) {}
void ViewportDestination(wl_client*, wl_resource* r, int32_t w, int32_t h) {
  if (Surface* s = SurfaceOf(r)) {
    s->pending_view_w = w;
    s->pending_view_h = h;
  }
}
const struct wp_viewport_interface kViewport = {DestroyResource, ViewportSource, ViewportDestination};

void GetViewport(wl_client* client, wl_resource* r, uint32_t id, wl_resource* surface) {
  Surface* s = SurfaceOf(surface);
  wl_resource* res =
      NewResource(client, &wp_viewport_interface, wl_resource_get_version(r), id, &kViewport, s, [](wl_resource* v) {
        if (Surface* s = SurfaceOf(v)) {
          s->viewport = nullptr;
          s->pending_view_w = s->pending_view_h = -1;
        }
      });
  if (res) s->viewport = res;
}
const struct wp_viewporter_interface kViewporter = {DestroyResource, GetViewport};

const PlainGlobal kViewporterGlobal = {&wp_viewporter_interface, &kViewporter};

const struct wp_fractional_scale_v1_interface kFractional = {DestroyResource};

void GetFractionalScale(wl_client* client, wl_resource* r, uint32_t id, wl_resource*) {
  if (wl_resource* res =
          NewResource(client, &wp_fractional_scale_v1_interface, wl_resource_get_version(r), id, &kFractional))
    wp_fractional_scale_v1_send_preferred_scale(res, static_cast<uint32_t>(fractional_120));
}
const struct wp_fractional_scale_manager_v1_interface kFractionalManager = {DestroyResource, GetFractionalScale};

const PlainGlobal kFractionalGlobal = {&wp_fractional_scale_manager_v1_interface, &kFractionalManager};

// ---- Server-side decorations: taken and never drawn (with xdg-shell, always offered) --------

void SetDecorationMode(wl_client*, wl_resource*, uint32_t) {}
void UnsetDecorationMode(wl_client*, wl_resource*) {}
const struct zxdg_toplevel_decoration_v1_interface kDecoration = {DestroyResource, SetDecorationMode,
                                                                   UnsetDecorationMode};

void GetDecoration(wl_client* client, wl_resource* r, uint32_t id, wl_resource*) {
  NewResource(client, &zxdg_toplevel_decoration_v1_interface, wl_resource_get_version(r), id, &kDecoration);
}
const struct zxdg_decoration_manager_v1_interface kDecorationManager = {DestroyResource, GetDecoration};
const PlainGlobal kDecorationGlobal = {&zxdg_decoration_manager_v1_interface, &kDecorationManager};

wl_event_source* commands;

int OnCommand(int fd, uint32_t, void*) {
  static std::string text;
  char buffer[256];
  const ssize_t n = read(fd, buffer, sizeof buffer);
  if (n <= 0) {  // no more commands
    wl_event_source_remove(commands);
    return 0;
  }
  text.append(buffer, static_cast<size_t>(n));
  for (size_t end; (end = text.find('\n')) != std::string::npos; text.erase(0, end + 1)) {
    const std::string command = text.substr(0, end);
    for (Surface* s : surfaces) {
      wl_resource* output = OutputOf(wl_resource_get_client(s->resource));
      if (!output || !s->configured) continue;
      if (command == "leave") wl_surface_send_leave(s->resource, output);
      if (command == "enter") wl_surface_send_enter(s->resource, output);
    }
  }
  return 0;
}

int ListeningSocket(const char* path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  if (fd < 0 || std::strlen(path) >= sizeof a.sun_path) return -1;
  std::memcpy(a.sun_path, path, std::strlen(path));
  unlink(path);
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 16) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool Has(const std::string& list, const char* name) { return ("," + list + ",").find(std::string(",") + name + ",") != std::string::npos; }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s SOCKET GLOBALS SCALE\n", argv[0]);
    return 2;
  }
  const std::string globals = argv[2];
  output_scale = std::atoi(argv[3]);
  configure_toplevels = !Has(globals, "noconfigure");
  if (const size_t at = globals.find("fractional="); at != std::string::npos)
    fractional_120 = std::atoi(globals.c_str() + at + 11);
  wl_display* display = wl_display_create();
  const int fd = display ? ListeningSocket(argv[1]) : -1;
  if (fd < 0 || wl_display_add_socket_fd(display, fd) != 0) {
    std::fprintf(stderr, "test_compositor: cannot listen on %s\n", argv[1]);
    return 1;
  }
  if (Has(globals, "compositor")) wl_global_create(display, &wl_compositor_interface, 4, const_cast<PlainGlobal*>(&kCompositorGlobal), BindPlain);
  if (Has(globals, "shm")) wl_display_init_shm(display);
  if (Has(globals, "xdg")) {
    wl_global_create(display, &xdg_wm_base_interface, 2, const_cast<PlainGlobal*>(&kWmBaseGlobal), BindPlain);
    if (!Has(globals, "nodecoration"))
      wl_global_create(display, &zxdg_decoration_manager_v1_interface, 1, const_cast<PlainGlobal*>(&kDecorationGlobal),
                       BindPlain);
  }
  if (Has(globals, "output")) wl_global_create(display, &wl_output_interface, 2, nullptr, BindOutput);
  if (Has(globals, "idle"))
    wl_global_create(display, &zwp_idle_inhibit_manager_v1_interface, 1, const_cast<PlainGlobal*>(&kIdleGlobal),
                     BindPlain);
  if (Has(globals, "viewporter"))
    wl_global_create(display, &wp_viewporter_interface, 1, const_cast<PlainGlobal*>(&kViewporterGlobal), BindPlain);
  if (fractional_120 >= 0)
    wl_global_create(display, &wp_fractional_scale_manager_v1_interface, 1,
                     const_cast<PlainGlobal*>(&kFractionalGlobal), BindPlain);
  commands = wl_event_loop_add_fd(wl_display_get_event_loop(display), 0, WL_EVENT_READABLE, OnCommand, nullptr);
  std::printf("ready\n");
  std::fflush(stdout);
  wl_display_run(display);
  wl_display_destroy(display);
  unlink(argv[1]);
  return 0;
}
