// SPDX-License-Identifier: GPL-2.0-or-later
// A small Wayland compositor for the tests of compositors that real ones cannot be made to
// be: it offers only the globals named on its command line and an output of any scale, takes
// toplevels, subsurfaces and shared-memory buffers, answers every frame at once, and reports
// on standard output each commit of a toplevel that carries a buffer ("commit WIDTH HEIGHT
// BUFFER_SCALE") and each idle inhibitor made or destroyed ("inhibit", "uninhibit"); then
// "damage X Y WIDTH HEIGHT", the rectangle around the buffer damage it carried, and
// "viewport WIDTH HEIGHT" under a viewport's size. A subsurface is reported when its size
// or place changes ("subsurface ID WIDTH HEIGHT X Y", logical units on its parent), a window
// geometry when it changes ("geometry X Y WIDTH HEIGHT"), and the toplevel's requests
// "maximize", "unmaximize", "fullscreen" and "unfullscreen", each answered by a configure.
// Commands on standard input: "leave" takes every surface off the output, "enter" puts them
// back; "restore" takes the toplevels out of full screen (into the state they had before, as
// a desktop's own key does), "configure" sends them their state again (as a change of focus
// does); "click ID X Y" brings the seat's pointer onto surface ID at X, Y and clicks the left
// button; "dump PATH" writes the newest toplevel's last buffer as a binary PPM, then reports
// "dumped".
//
//   test_compositor SOCKET GLOBALS SCALE
//   GLOBALS: a comma-separated choice of compositor, shm, xdg, output, idle, viewporter,
//   subcompositor, seat (with a pointer) and fractional=N (a preferred scale of N/120 for
//   every surface); with noconfigure the toplevels are never configured. xdg comes with
//   xdg-decoration unless nodecoration is given; csd or ssd make its first configure of each
//   toplevel say who draws the decorations (client or server), else it never says.
//   "ready" is written once SOCKET takes clients.
#include <linux/input-event-codes.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <wayland-server.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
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
uint32_t decoration_answer = 0;  // the mode said in a toplevel's first configure, 0 none
uint32_t next_serial = 1;
int next_surface_id = 1;

struct Surface {
  explicit Surface(wl_resource* r) : resource(r) {}
  wl_resource* resource;
  int id = next_surface_id++;
  wl_resource* pending_buffer = nullptr;
  bool pending_buffer_removed = false;  // a null buffer was attached
  wl_listener buffer_gone{};  // the pending buffer was destroyed before the commit
  int32_t pending_scale = 1, scale = 1;
  int32_t damage_x0 = 0, damage_y0 = 0, damage_x1 = 0, damage_y1 = 0;  // empty when x0 == x1
  int32_t pending_view_w = -1, pending_view_h = -1, view_w = -1, view_h = -1;  // -1: no viewport size
  wl_resource* viewport = nullptr;
  std::vector<wl_resource*> frames;
  wl_resource* xdg = nullptr;
  wl_resource* toplevel = nullptr;
  wl_resource* decoration = nullptr;
  bool configured = false;
  bool maximized = false, fullscreen = false;  // asked for by the client
  int32_t geometry[4] = {0, 0, 0, 0};
  // A subsurface: its parent, its place there (pending until the parent's commit), its
  // buffer's size in logical units and what was last reported of them.
  Surface* parent = nullptr;
  wl_resource* subsurface = nullptr;
  int32_t pending_x = 0, pending_y = 0, x = 0, y = 0, w = 0, h = 0;
  int32_t reported[4] = {0, 0, 0, 0};
  // A toplevel's last buffer, 0x00RRGGBB.
  int32_t pixels_w = 0, pixels_h = 0;
  std::vector<uint32_t> pixels;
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
  s->pending_buffer_removed = !buffer;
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

// Sends a toplevel the configure of its state: full screen and maximised fill the output.
void Configure(Surface* s) {
  wl_array states;
  wl_array_init(&states);
  int32_t w = 0, h = 0;
  for (const auto& [on, state] : {std::pair{s->maximized, XDG_TOPLEVEL_STATE_MAXIMIZED},
                                 std::pair{s->fullscreen, XDG_TOPLEVEL_STATE_FULLSCREEN}}) {
    if (!on) continue;
    *static_cast<uint32_t*>(wl_array_add(&states, sizeof(uint32_t))) = state;
    w = 1920 / std::max(1, output_scale);
    h = 1080 / std::max(1, output_scale);
  }
  xdg_toplevel_send_configure(s->toplevel, w, h, &states);
  wl_array_release(&states);
  xdg_surface_send_configure(s->xdg, next_serial++);
}

// Keeps a toplevel's buffer for "dump".
void KeepPixels(Surface* s, wl_shm_buffer* shm) {
  const int32_t w = wl_shm_buffer_get_width(shm), h = wl_shm_buffer_get_height(shm);
  const int32_t stride = wl_shm_buffer_get_stride(shm);
  s->pixels_w = w;
  s->pixels_h = h;
  s->pixels.resize(static_cast<size_t>(w) * h);
  wl_shm_buffer_begin_access(shm);
  const auto* data = static_cast<const uint8_t*>(wl_shm_buffer_get_data(shm));
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      uint32_t p;
      std::memcpy(&p, data + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 4, 4);
      s->pixels[static_cast<size_t>(y) * w + x] = p & 0xFFFFFF;
    }
  wl_shm_buffer_end_access(shm);
}

// The subsurfaces of parent take their new places; those changed are reported.
void PlaceSubsurfaces(Surface* parent) {
  for (Surface* c : surfaces) {
    if (c->parent != parent) continue;
    c->x = c->pending_x;
    c->y = c->pending_y;
    const int32_t now[4] = {c->w, c->h, c->x, c->y};
    if (c->w <= 0) std::fill(c->reported, c->reported + 4, 0);  // hidden: reported again when shown
    if (c->w <= 0 || std::equal(now, now + 4, c->reported)) continue;
    std::copy(now, now + 4, c->reported);
    char line[96];
    std::snprintf(line, sizeof line, "subsurface %d %d %d %d %d", c->id, c->w, c->h, c->x, c->y);
    Report(line);
  }
}

void Commit(wl_client* client, wl_resource* r) {
  Surface* s = SurfaceOf(r);
  s->scale = s->pending_scale;
  s->view_w = s->pending_view_w;
  s->view_h = s->pending_view_h;
  if (s->toplevel && !s->configured && configure_toplevels) {
    if (s->decoration && decoration_answer) zxdg_toplevel_decoration_v1_send_configure(s->decoration, decoration_answer);
    Configure(s);
    s->configured = true;
    if (wl_resource* output = OutputOf(client)) wl_surface_send_enter(r, output);
  }
  if (wl_resource* buffer = s->pending_buffer) {
    ForgetPendingBuffer(s);
    wl_shm_buffer* shm = wl_shm_buffer_get(buffer);
    if (shm && s->toplevel) {
      KeepPixels(s, shm);
      char line[160];
      const int n = std::snprintf(line, sizeof line, "commit %d %d %d", wl_shm_buffer_get_width(shm),
                                  wl_shm_buffer_get_height(shm), s->scale);
      const int m = n + std::snprintf(line + n, sizeof line - n, " damage %d %d %d %d", s->damage_x0, s->damage_y0,
                                      s->damage_x1 - s->damage_x0, s->damage_y1 - s->damage_y0);
      if (s->view_w > 0)
        std::snprintf(line + m, sizeof line - m, " viewport %d %d", s->view_w, s->view_h);
      Report(line);
    } else if (shm && s->parent) {
      s->w = wl_shm_buffer_get_width(shm) / std::max(1, s->scale);
      s->h = wl_shm_buffer_get_height(shm) / std::max(1, s->scale);
    }
    wl_buffer_send_release(buffer);
  } else if (s->parent && s->pending_buffer_removed) {
    s->w = s->h = 0;
  }
  s->pending_buffer_removed = false;
  PlaceSubsurfaces(s);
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

wl_resource* pointer_focus = nullptr;  // the surface the seat's pointer is on

void SurfaceDestroyed(wl_resource* r) {
  Surface* s = SurfaceOf(r);
  ForgetPendingBuffer(s);
  for (wl_resource* role : {s->xdg, s->toplevel, s->viewport, s->decoration, s->subsurface})
    if (role) wl_resource_set_user_data(role, nullptr);
  for (Surface* c : surfaces)
    if (c->parent == s) c->parent = nullptr;
  if (pointer_focus == r) pointer_focus = nullptr;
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

// A change of state asked for: reported, and configured as a desktop would at once.
void AskState(wl_resource* r, bool Surface::*state, bool on, const char* report) {
  Report(report);
  Surface* s = SurfaceOf(r);
  if (!s) return;
  s->*state = on;
  if (s->configured) Configure(s);
}
void SetMaximized(wl_client*, wl_resource* r) { AskState(r, &Surface::maximized, true, "maximize"); }
void UnsetMaximized(wl_client*, wl_resource* r) { AskState(r, &Surface::maximized, false, "unmaximize"); }
void SetFullscreen(wl_client*, wl_resource* r, wl_resource*) {
  AskState(r, &Surface::fullscreen, true, "fullscreen");
}
void UnsetFullscreen(wl_client*, wl_resource* r) { AskState(r, &Surface::fullscreen, false, "unfullscreen"); }

const struct xdg_toplevel_interface kToplevel = {
    DestroyResource, ToplevelSetResource, ToplevelSetText, ToplevelSetText, ToplevelMenu,
    ToplevelMove,    ToplevelResize,      ToplevelSize,    ToplevelSize,    SetMaximized,
    UnsetMaximized,  SetFullscreen,       UnsetFullscreen, ToplevelState,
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
void SetGeometry(wl_client*, wl_resource* r, int32_t x, int32_t y, int32_t w, int32_t h) {
  Surface* s = SurfaceOf(r);
  const int32_t geometry[4] = {x, y, w, h};
  if (!s || std::equal(geometry, geometry + 4, s->geometry)) return;
  std::copy(geometry, geometry + 4, s->geometry);
  char line[96];
  std::snprintf(line, sizeof line, "geometry %d %d %d %d", x, y, w, h);
  Report(line);
}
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

// ---- Decorations: never drawn; who draws them is said in the first configure with csd or ssd

void SetDecorationMode(wl_client*, wl_resource*, uint32_t) {}
void UnsetDecorationMode(wl_client*, wl_resource*) {}
const struct zxdg_toplevel_decoration_v1_interface kDecoration = {DestroyResource, SetDecorationMode,
                                                                   UnsetDecorationMode};

void GetDecoration(wl_client* client, wl_resource* r, uint32_t id, wl_resource* toplevel) {
  Surface* s = SurfaceOf(toplevel);
  wl_resource* res = NewResource(client, &zxdg_toplevel_decoration_v1_interface, wl_resource_get_version(r), id,
                                 &kDecoration, s, [](wl_resource* d) {
                                   if (Surface* s = SurfaceOf(d)) s->decoration = nullptr;
                                 });
  if (s && res) s->decoration = res;
}
const struct zxdg_decoration_manager_v1_interface kDecorationManager = {DestroyResource, GetDecoration};
const PlainGlobal kDecorationGlobal = {&zxdg_decoration_manager_v1_interface, &kDecorationManager};

// ---- Subsurfaces ------------------------------------------------------------------------------

void SubsurfacePosition(wl_client*, wl_resource* r, int32_t x, int32_t y) {
  if (Surface* s = SurfaceOf(r)) {
    s->pending_x = x;
    s->pending_y = y;
  }
}
void SubsurfacePlace(wl_client*, wl_resource*, wl_resource*) {}
void SubsurfaceMode(wl_client*, wl_resource*) {}
const struct wl_subsurface_interface kSubsurface = {DestroyResource, SubsurfacePosition, SubsurfacePlace,
                                                    SubsurfacePlace, SubsurfaceMode,     SubsurfaceMode};

void GetSubsurface(wl_client* client, wl_resource* r, uint32_t id, wl_resource* surface, wl_resource* parent) {
  Surface* s = SurfaceOf(surface);
  wl_resource* res = NewResource(client, &wl_subsurface_interface, wl_resource_get_version(r), id, &kSubsurface, s,
                                 [](wl_resource* sub) {
                                   if (Surface* s = SurfaceOf(sub)) {
                                     s->subsurface = nullptr;
                                     s->parent = nullptr;
                                   }
                                 });
  if (!res) return;
  s->subsurface = res;
  s->parent = SurfaceOf(parent);
}
const struct wl_subcompositor_interface kSubcompositor = {DestroyResource, GetSubsurface};
const PlainGlobal kSubcompositorGlobal = {&wl_subcompositor_interface, &kSubcompositor};

// ---- The seat: a pointer, moved and clicked on command ----------------------------------------

std::vector<wl_resource*> pointers;
uint32_t pointer_time_ms = 0;

void SetCursor(wl_client*, wl_resource*, uint32_t, wl_resource*, int32_t, int32_t) {}
const struct wl_pointer_interface kPointer = {SetCursor, DestroyResource};
const struct wl_keyboard_interface kKeyboard = {DestroyResource};
const struct wl_touch_interface kTouch = {DestroyResource};

void GetPointer(wl_client* client, wl_resource* r, uint32_t id) {
  if (wl_resource* res = NewResource(client, &wl_pointer_interface, wl_resource_get_version(r), id, &kPointer,
                                     nullptr, [](wl_resource* p) { std::erase(pointers, p); }))
    pointers.push_back(res);
}
void GetKeyboard(wl_client* client, wl_resource* r, uint32_t id) {
  NewResource(client, &wl_keyboard_interface, wl_resource_get_version(r), id, &kKeyboard);
}
void GetTouch(wl_client* client, wl_resource* r, uint32_t id) {
  NewResource(client, &wl_touch_interface, wl_resource_get_version(r), id, &kTouch);
}
const struct wl_seat_interface kSeat = {GetPointer, GetKeyboard, GetTouch, DestroyResource};

void BindSeat(wl_client* client, void*, uint32_t version, uint32_t id) {
  wl_resource* res = NewResource(client, &wl_seat_interface, static_cast<int>(version), id, &kSeat);
  if (!res) return;
  wl_seat_send_capabilities(res, WL_SEAT_CAPABILITY_POINTER);
  if (version >= WL_SEAT_NAME_SINCE_VERSION) wl_seat_send_name(res, "seat0");
}

// Every pointer of the surface's client: onto the surface at x, y (leaving the one it was
// on), then a click of the left button.
void Click(Surface* s, double x, double y) {
  wl_client* client = wl_resource_get_client(s->resource);
  pointer_time_ms += 1000;  // never a double click
  for (wl_resource* p : pointers) {
    if (wl_resource_get_client(p) != client) continue;
    const bool frames = wl_resource_get_version(p) >= WL_POINTER_FRAME_SINCE_VERSION;
    if (pointer_focus != s->resource) {
      if (pointer_focus && wl_resource_get_client(pointer_focus) == client)
        wl_pointer_send_leave(p, next_serial++, pointer_focus);
      wl_pointer_send_enter(p, next_serial++, s->resource, wl_fixed_from_double(x), wl_fixed_from_double(y));
    } else {
      wl_pointer_send_motion(p, pointer_time_ms, wl_fixed_from_double(x), wl_fixed_from_double(y));
    }
    if (frames) wl_pointer_send_frame(p);
    for (const uint32_t state : {WL_POINTER_BUTTON_STATE_PRESSED, WL_POINTER_BUTTON_STATE_RELEASED}) {
      wl_pointer_send_button(p, next_serial++, pointer_time_ms, BTN_LEFT, state);
      if (frames) wl_pointer_send_frame(p);
    }
  }
  pointer_focus = s->resource;
}

// The newest toplevel's last buffer as a binary PPM at path.
bool Dump(const std::string& path) {
  const Surface* newest = nullptr;
  for (const Surface* s : surfaces)
    if (s->toplevel && !s->pixels.empty()) newest = s;
  std::ofstream out(path, std::ios::binary);
  if (!newest || !out) return false;
  out << "P6 " << newest->pixels_w << " " << newest->pixels_h << " 255\n";
  for (const uint32_t p : newest->pixels) {
    const char rgb[3] = {static_cast<char>(p >> 16), static_cast<char>(p >> 8), static_cast<char>(p)};
    out.write(rgb, 3);
  }
  return static_cast<bool>(out);
}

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
    int id = 0;
    double x = 0, y = 0;
    if (std::sscanf(command.c_str(), "click %d %lf %lf", &id, &x, &y) == 3) {
      for (Surface* s : surfaces)
        if (s->id == id) Click(s, x, y);
      continue;
    }
    if (command.rfind("dump ", 0) == 0) {
      Report(Dump(command.substr(5)) ? "dumped" : "dump failed");
      continue;
    }
    for (Surface* s : surfaces) {
      if (s->toplevel && s->configured && (command == "restore" || command == "configure")) {
        if (command == "restore") s->fullscreen = false;
        Configure(s);
      }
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
  if (Has(globals, "csd")) decoration_answer = ZXDG_TOPLEVEL_DECORATION_V1_MODE_CLIENT_SIDE;
  if (Has(globals, "ssd")) decoration_answer = ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE;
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
  if (Has(globals, "subcompositor"))
    wl_global_create(display, &wl_subcompositor_interface, 1, const_cast<PlainGlobal*>(&kSubcompositorGlobal),
                     BindPlain);
  if (Has(globals, "seat")) wl_global_create(display, &wl_seat_interface, 5, nullptr, BindSeat);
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
