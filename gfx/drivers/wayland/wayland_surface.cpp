// SPDX-License-Identifier: GPL-2.0-or-later
// The Wayland toplevel: its shared-memory buffers, their layout at the output's scale (each
// picture pixel a square of whole device pixels), the compositor's pace (frame callbacks,
// damage of the changed rectangles only), full screen, decorations and idle inhibition.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gfx/drivers/driver.h"
#include "gfx/drivers/title_utf8.h"
#include "gfx/drivers/wayland/wayland_window.h"
#include "gfx/key_buffer.h"
#include "gfx/screen.h"
#include "gfx/window_scale.h"
#include "runtime/keys.h"

namespace kx::gfx::wl {

Toplevel top;

namespace {

// ---- Buffers ------------------------------------------------------------------------------

void OnBufferRelease(void* data, wl_buffer*) { static_cast<Buffer*>(data)->busy = false; }
const wl_buffer_listener kBufferListener = {OnBufferRelease};

void DestroyBuffer(Buffer& b) {
  if (b.buffer) wl_buffer_destroy(b.buffer);
  if (b.data) munmap(b.data, b.size);
  b = Buffer{};
}

bool CreateBuffer(Buffer& b, int w, int h, int rows) {
  const int stride = w * 4;
  const size_t size = static_cast<size_t>(stride) * static_cast<size_t>(h);
  const int fd = memfd_create("weihnachten-frame", MFD_CLOEXEC);
  if (fd < 0) return false;
  if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
    close(fd);
    return false;
  }
  void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (data == MAP_FAILED) {
    close(fd);
    return false;
  }
  wl_shm_pool* pool = wl_shm_create_pool(conn.shm, fd, static_cast<int32_t>(size));
  b.buffer = wl_shm_pool_create_buffer(pool, 0, w, h, stride, WL_SHM_FORMAT_XRGB8888);
  wl_shm_pool_destroy(pool);
  close(fd);
  b.data = static_cast<uint8_t*>(data);  // zero: black around the picture
  b.size = size;
  b.w = w;
  b.h = h;
  b.stride = stride;
  b.busy = false;
  b.missing.assign(static_cast<size_t>(rows), 1);
  wl_buffer_add_listener(b.buffer, &kBufferListener, &b);
  return true;
}

// ---- Layout -------------------------------------------------------------------------------

// The window's size, w x h logical units, pinned (0 x 0 frees it for full screen).
void SetFixedSize(int w, int h) {
  if (Decorated()) {
    DecorSetFixedSize(w, h);
    return;
  }
  xdg_toplevel_set_min_size(top.toplevel, w, h);
  xdg_toplevel_set_max_size(top.toplevel, w, h);
}

int CeilDiv(int a, int b) { return (a + b - 1) / b; }

// Lays the picture out for the last configure and the outputs' scale: the buffers are made
// anew and the next commit carries the whole picture.
bool Relayout() {
  top.layout_stale = false;
  const bool fractional = conn.viewporter && top.fractional && top.fractional_120 > 0;
  const int f120 = fractional ? top.fractional_120 : 120 * OutputScale();
  const int b = fractional ? 1 : OutputScale();
  // The window's whole factor: the user's, else the output's rounded to the nearest.
  int k = mode.user_scale > 0 ? mode.user_scale : std::max(1, (f120 + 60) / 120);
  for (const Output& o : conn.outputs)  // never a window no output can show whole
    if (o.entered && o.width > 0 && o.height > 0)
      while (k > 1 && (mode.w * k > o.width || mode.h * k > o.height)) --k;
  // A window has the picture's size at that factor (a compositor's suggestion of another is
  // only that); full screen has the output's.
  int lw, lh;
  if (top.config_fullscreen && top.config_w > 0 && top.config_h > 0) {
    lw = top.config_w;
    lh = top.config_h;
  } else {
    lw = CeilDiv(mode.w * k * 120, f120);
    lh = CeilDiv(mode.h * k * 120, f120);
  }
  int dw = fractional ? (lw * f120 + 60) / 120 : lw * b;
  int dh = fractional ? (lh * f120 + 60) / 120 : lh * b;
  int s = std::min(dw / mode.w, dh / mode.h);
  if (!top.config_fullscreen) s = std::min(s, k);
  s = std::max(s, 1);
  // A buffer never smaller than the picture: a compositor's tiny size shows its corner.
  dw = std::max(dw, mode.w * s);
  dh = std::max(dh, mode.h * s);
  if (!fractional) {
    dw = CeilDiv(dw, b) * b;
    dh = CeilDiv(dh, b) * b;
  }
  for (Buffer& buf : top.buffers) DestroyBuffer(buf);
  const int rows = screen_context ? screen_context->h : 0;
  for (Buffer& buf : top.buffers)
    if (!CreateBuffer(buf, dw, dh, rows)) return false;
  top.logical_w = fractional ? lw : dw / b;
  top.logical_h = fractional ? lh : dh / b;
  top.device_w = dw;
  top.device_h = dh;
  top.buffer_scale = b;
  top.image_scale = s;
  top.image_x = (dw - mode.w * s) / 2;
  top.image_y = (dh - mode.h * s) / 2;
  if (s > 1) {
    top.staging_pitch = mode.w * 4;
    top.staging.assign(static_cast<size_t>(top.staging_pitch) * mode.h, 0);
  } else {
    top.staging.clear();
  }
  wl_surface_set_buffer_scale(top.surface, b);
  if (top.viewport) {
    if (fractional) wp_viewport_set_destination(top.viewport, top.logical_w, top.logical_h);
    else wp_viewport_set_destination(top.viewport, -1, -1);
  }
  // The size belongs to the program: no edge resize; a maximise becomes full screen.
  if (!top.want_fullscreen) SetFixedSize(top.logical_w, top.logical_h);
  DecorContentSize(top.logical_w, top.logical_h);
  FrameDiffForget(&top.diff);
  top.damage.clear();
  top.damage.push_back(FrameRect{0, 0, mode.w, screen_context ? screen_context->h : 0});
  MarkAllRowsDirty();
  return true;
}

// ---- Conversion ---------------------------------------------------------------------------

// Rows of the picture flagged in the buffer's missing list, converted into it (at the layout's
// enlargement), the list cleared.
void FillBuffer(Buffer& b) {
  ScreenContext* s = screen_context;
  const int rows = s->h, lines = s->scanline_size;
  const size_t flags = static_cast<size_t>(rows) * lines;
  std::memset(s->dirty_lines, 0, flags);
  bool any = false;
  for (int y = 0; y < rows; ++y) {
    if (!b.missing[y]) continue;
    any = true;
    std::memset(s->dirty_lines + static_cast<size_t>(y) * lines, 1, static_cast<size_t>(lines));
  }
  if (!any) return;
  const int sc = top.image_scale;
  uint8_t* origin = b.data + static_cast<size_t>(top.image_y) * b.stride + static_cast<size_t>(top.image_x) * 4;
  if (sc == 1) {
    top.blitter(origin, b.stride);
  } else {
    top.blitter(top.staging.data(), top.staging_pitch);
    for (int d = 0; d < mode.h; ++d) {
      if (!s->dirty_lines[d]) continue;
      const uint32_t* src = reinterpret_cast<const uint32_t*>(top.staging.data() + static_cast<size_t>(d) * top.staging_pitch);
      uint8_t* first = origin + static_cast<size_t>(d) * sc * b.stride;
      uint32_t* out = reinterpret_cast<uint32_t*>(first);
      for (int x = 0; x < mode.w; ++x)
        for (int k = 0; k < sc; ++k) *out++ = src[x];
      for (int k = 1; k < sc; ++k)
        std::memcpy(first + static_cast<size_t>(k) * b.stride, first, static_cast<size_t>(mode.w) * sc * 4);
    }
  }
  std::memset(s->dirty_lines, 0, flags);
  std::fill(b.missing.begin(), b.missing.end(), 0);
}

// ---- Listeners ----------------------------------------------------------------------------

void OnFrameDone(void*, wl_callback* cb, uint32_t) {
  wl_callback_destroy(cb);
  if (top.frame == cb) top.frame = nullptr;
}
const wl_callback_listener kFrameListener = {OnFrameDone};

bool pending_fullscreen = false, pending_maximized = false;
int pending_w = 0, pending_h = 0;

void OnToplevelConfigure(void*, xdg_toplevel*, int32_t w, int32_t h, wl_array* states) {
  pending_w = w > 0 ? w : 0;
  pending_h = h > 0 ? h : 0;
  pending_fullscreen = pending_maximized = false;
  const auto* state = static_cast<const uint32_t*>(states->data);
  for (size_t i = 0; i < states->size / sizeof(uint32_t); ++i) {
    if (state[i] == XDG_TOPLEVEL_STATE_FULLSCREEN) pending_fullscreen = true;
    if (state[i] == XDG_TOPLEVEL_STATE_MAXIMIZED) pending_maximized = true;
  }
}

void OnToplevelClose(void*, xdg_toplevel*) { CloseRequested(); }

void OnConfigureBounds(void*, xdg_toplevel*, int32_t, int32_t) {}
void OnWmCapabilities(void*, xdg_toplevel*, wl_array*) {}
const xdg_toplevel_listener kToplevelListener = {OnToplevelConfigure, OnToplevelClose, OnConfigureBounds,
                                                 OnWmCapabilities};

void OnSurfaceConfigure(void*, xdg_surface* xdg, uint32_t serial) {
  xdg_surface_ack_configure(xdg, serial);
  ApplyConfigure(pending_w, pending_h, pending_fullscreen, pending_maximized);
}
const xdg_surface_listener kXdgSurfaceListener = {OnSurfaceConfigure};

void OnSurfaceEnter(void*, wl_surface*, wl_output* o) {
  for (Output& out : conn.outputs)
    if (out.output == o) out.entered = true;
  top.layout_stale = true;
}
void OnSurfaceLeave(void*, wl_surface*, wl_output* o) {
  for (Output& out : conn.outputs)
    if (out.output == o) out.entered = false;
  top.layout_stale = true;
}
const wl_surface_listener kSurfaceListener = {OnSurfaceEnter, OnSurfaceLeave};

// Scale in 120ths: 0 and huge values are kept within what a window can use.
void OnPreferredScale(void*, wp_fractional_scale_v1*, uint32_t scale) {
  const int f = static_cast<int>(std::clamp<uint32_t>(scale, 120, 120 * WINDOW_SCALE_MAX));
  if (f != top.fractional_120) {
    top.fractional_120 = f;
    top.layout_stale = true;
  }
}
const wp_fractional_scale_v1_listener kFractionalListener = {OnPreferredScale};

void OnDecorationConfigure(void*, zxdg_toplevel_decoration_v1*, uint32_t) {}
const zxdg_toplevel_decoration_v1_listener kDecorationListener = {OnDecorationConfigure};

}  // namespace

void ApplyConfigure(int w, int h, bool fullscreen, bool maximized) {
  const bool changed = !top.configured || w != top.config_w || h != top.config_h ||
                       fullscreen != top.config_fullscreen || maximized != top.config_maximized;
  top.config_w = w;
  top.config_h = h;
  top.config_fullscreen = fullscreen;
  top.config_maximized = maximized;
  top.configured = true;
  if (changed) top.layout_stale = true;
  if (top.want_fullscreen && fullscreen) top.seen_fullscreen = true;
  const bool can_switch = !(mode.flags & MODE_NO_SWITCH);
  if (!top.want_fullscreen && maximized && can_switch) {
    ToggleFullscreen();  // a maximise means full screen
  } else if (top.want_fullscreen && top.seen_fullscreen && !fullscreen) {
    // The compositor took the window out of full screen: back to the window's size.
    top.want_fullscreen = false;
    top.seen_fullscreen = false;
    top.layout_stale = true;
  }
}

void CloseRequested() {
  KeyBufferPut(rt::QUIT_KEY);
  Post(EVENT_WINDOW_CLOSE);
}

int OutputScale() {
  int entered = 0, any = 1;
  for (const Output& o : conn.outputs) {
    any = std::max(any, o.scale);
    if (o.entered) entered = std::max(entered, o.scale);
  }
  return entered > 0 ? entered : any;
}

int PictureX(double x) {
  const double per = top.logical_w > 0 ? static_cast<double>(top.device_w) / top.logical_w : 1.0;
  const int d = static_cast<int>(std::floor(x * per)) - top.image_x;
  const int s = top.image_scale > 0 ? top.image_scale : 1;
  return d >= 0 ? d / s : -((-d + s - 1) / s);
}

int PictureY(double y) {
  const double per = top.logical_h > 0 ? static_cast<double>(top.device_h) / top.logical_h : 1.0;
  const int d = static_cast<int>(std::floor(y * per)) - top.image_y;
  const int s = top.image_scale > 0 ? top.image_scale : 1;
  return d >= 0 ? d / s : -((-d + s - 1) / s);
}

bool CreateToplevel() {
  top.blitter = SelectBlitter(32, 0);  // XRGB8888: red in bits 16..23
  if (!top.blitter) return false;
  top.surface = wl_compositor_create_surface(conn.compositor);
  wl_surface_add_listener(top.surface, &kSurfaceListener, nullptr);
  if (conn.viewporter) top.viewport = wp_viewporter_get_viewport(conn.viewporter, top.surface);
  if (conn.fractional_manager) {
    top.fractional = wp_fractional_scale_manager_v1_get_fractional_scale(conn.fractional_manager, top.surface);
    wp_fractional_scale_v1_add_listener(top.fractional, &kFractionalListener, nullptr);
  }
  // A compositor that draws no decorations: libdecor's frame, where it is installed.
  const bool decorated = !conn.decoration_manager && !(mode.flags & MODE_NO_FRAME) && DecorateToplevel();
  if (!decorated) {
    top.xdg = xdg_wm_base_get_xdg_surface(conn.wm_base, top.surface);
    xdg_surface_add_listener(top.xdg, &kXdgSurfaceListener, nullptr);
    top.toplevel = xdg_surface_get_toplevel(top.xdg);
    xdg_toplevel_add_listener(top.toplevel, &kToplevelListener, nullptr);
  }
  SetTitle(mode.title.c_str());
  // The desktop file's name: docks and switchers find the installed icon through it.
  if (decorated) DecorSetAppId(mode.app_id.c_str());
  else xdg_toplevel_set_app_id(top.toplevel, mode.app_id.c_str());
  const int k = std::max(1, mode.user_scale);
  SetFixedSize(mode.w * k, mode.h * k);
  if (conn.decoration_manager) {
    top.decoration = zxdg_decoration_manager_v1_get_toplevel_decoration(conn.decoration_manager, top.toplevel);
    zxdg_toplevel_decoration_v1_add_listener(top.decoration, &kDecorationListener, nullptr);
    zxdg_toplevel_decoration_v1_set_mode(top.decoration, (mode.flags & MODE_NO_FRAME)
                                                             ? ZXDG_TOPLEVEL_DECORATION_V1_MODE_CLIENT_SIDE
                                                             : ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE);
  }
  if (mode.flags & MODE_FULLSCREEN) {
    top.want_fullscreen = true;
    if (decorated) DecorSetFullscreen(true);
    else xdg_toplevel_set_fullscreen(top.toplevel, nullptr);
  }
  // No buffer yet: asks for the first configure.
  if (decorated) DecorMap();
  else wl_surface_commit(top.surface);
  if (!DispatchUntil(&top.configured, CONNECT_BOUND_MS)) return false;
  if (conn.idle_manager) top.inhibitor = zwp_idle_inhibit_manager_v1_create_inhibitor(conn.idle_manager, top.surface);
  return Relayout();
}

void DestroyToplevel() {
  if (top.inhibitor) zwp_idle_inhibitor_v1_destroy(top.inhibitor);
  if (top.frame) wl_callback_destroy(top.frame);
  if (top.decoration) zxdg_toplevel_decoration_v1_destroy(top.decoration);
  if (Decorated()) DestroyDecoration();  // its toplevel and xdg surface with it
  if (top.toplevel) xdg_toplevel_destroy(top.toplevel);
  if (top.xdg) xdg_surface_destroy(top.xdg);
  if (top.fractional) wp_fractional_scale_v1_destroy(top.fractional);
  if (top.viewport) wp_viewport_destroy(top.viewport);
  if (top.surface) wl_surface_destroy(top.surface);
  for (Buffer& b : top.buffers) DestroyBuffer(b);
  top = Toplevel{};
  pending_w = pending_h = 0;
  pending_fullscreen = pending_maximized = false;
}

void Present() {
  ScreenContext* s = screen_context;
  if (!s || !top.configured || !top.surface) return;
  if (top.layout_stale && !Relayout()) {
    top.layout_stale = true;  // tried again next cycle
    return;
  }
  const size_t flags = static_cast<size_t>(s->h) * s->scanline_size;
  if (std::any_of(s->dirty_lines, s->dirty_lines + flags, [](uint8_t f) { return f != 0; })) {
    const std::vector<FrameRect>& rects = FindFrameChanges(&top.diff, s, nullptr, 0);
    top.damage.insert(top.damage.end(), rects.begin(), rects.end());
    for (Buffer& b : top.buffers)
      for (int y = 0; y < s->h; ++y)
        if (s->dirty_lines[static_cast<size_t>(y) * s->scanline_size]) b.missing[y] = 1;
    std::memset(s->dirty_lines, 0, flags);
  }
  // Nothing changed, or the compositor has not asked for the next frame (a hidden window
  // is never asked): nothing is drawn or committed.
  if (top.damage.empty() || top.frame) return;
  Buffer* b = nullptr;
  for (Buffer& candidate : top.buffers)
    if (!candidate.busy) {
      b = &candidate;
      break;
    }
  if (!b) return;  // the compositor still reads both
  FillBuffer(*b);
  wl_surface_attach(top.surface, b->buffer, 0, 0);
  const int sc = top.image_scale, lines = s->scanline_size;
  if (top.damage.size() == 1 && top.damage[0].w == mode.w && top.damage[0].y == 0 && top.damage[0].h == s->h) {
    wl_surface_damage_buffer(top.surface, 0, 0, b->w, b->h);  // a new layout: all of it
  } else {
    for (const FrameRect& r : top.damage)
      wl_surface_damage_buffer(top.surface, top.image_x + r.x * sc, top.image_y + r.y * lines * sc, r.w * sc,
                               r.h * lines * sc);
  }
  top.damage.clear();
  top.frame = wl_surface_frame(top.surface);
  wl_callback_add_listener(top.frame, &kFrameListener, nullptr);
  b->busy = true;
  wl_surface_commit(top.surface);
}

void ToggleFullscreen() {
  if (mouse.inside) {
    Post(EVENT_MOUSE_EXIT);
    mouse.inside = 0;
  }
  if ((mode.flags & MODE_NO_SWITCH) || !top.toplevel) return;
  top.want_fullscreen = !top.want_fullscreen;
  top.seen_fullscreen = false;
  if (top.want_fullscreen) SetFixedSize(0, 0);
  if (Decorated()) DecorSetFullscreen(top.want_fullscreen);
  else if (top.want_fullscreen) xdg_toplevel_set_fullscreen(top.toplevel, nullptr);
  else xdg_toplevel_unset_fullscreen(top.toplevel);
  wl_surface_commit(top.surface);
}

void SetTitle(const char* title) {
  if (Decorated()) DecorSetTitle(TitleUtf8(title).c_str());
  else if (top.toplevel) xdg_toplevel_set_title(top.toplevel, TitleUtf8(title).c_str());
}

}  // namespace kx::gfx::wl
