// SPDX-License-Identifier: GPL-2.0-or-later
// The Wayland toplevel: its shared-memory buffers, their layout at the output's scale (each
// picture pixel a square of whole device pixels), the compositor's pace (frame callbacks,
// damage of the changed rectangles only), full screen, decorations and idle inhibition. The
// present pipeline converts into a canvas; a commit copies into a free buffer what it lacks.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "gfx/drivers/driver.h"
#include "gfx/drivers/title_utf8.h"
#include "gfx/drivers/enlarge.h"
#include "gfx/drivers/wayland/wayland_window.h"
#include "gfx/drivers/window_thread.h"
#include "gfx/screen.h"
#include "gfx/window_scale.h"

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

bool CreateBuffer(Buffer& b, int w, int h) {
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
  b.stale.assign(1, PresentRect{0, 0, w, h});
  wl_buffer_add_listener(b.buffer, &kBufferListener, &b);
  return true;
}

// Copies n XRGB8888 pixels with their padding byte set to 0xFF. A compositor need not read
// that byte, but some do: weston's pixman renderer copies it into its output image, where its
// screenshooter (and any capture that takes the image as ARGB) found our zero bytes a fully
// transparent window. The canvas keeps what the conversion wrote: it converts whole rows where
// only parts are noted, so only the copy into a buffer sees every pixel the compositor gets.
void CopyOpaque(uint32_t* __restrict dest, const uint32_t* __restrict src, int n) {
  constexpr uint32_t kOpaque = 0xFF000000u;
  constexpr int kBlock = 16;  // a fixed count the compiler turns into vector steps
  for (; n >= kBlock; n -= kBlock, dest += kBlock, src += kBlock)
    for (int i = 0; i < kBlock; ++i) dest[i] = src[i] | kOpaque;
  for (int i = 0; i < n; ++i) dest[i] = src[i] | kOpaque;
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
  s = std::clamp(s, 1, ENLARGE_MAX_SCALE);
  // A buffer never smaller than the picture: a compositor's tiny size shows its corner.
  dw = std::max(dw, mode.w * s);
  dh = std::max(dh, mode.h * s);
  if (!fractional) {
    dw = CeilDiv(dw, b) * b;
    dh = CeilDiv(dh, b) * b;
  }
  for (Buffer& buf : top.buffers) DestroyBuffer(buf);
  for (Buffer& buf : top.buffers)
    if (!CreateBuffer(buf, dw, dh)) return false;
  top.logical_w = fractional ? lw : dw / b;
  top.logical_h = fractional ? lh : dh / b;
  top.device_w = dw;
  top.device_h = dh;
  top.buffer_scale = b;
  top.image_scale = s;
  top.image_x = (dw - mode.w * s) / 2;
  top.image_y = (dh - mode.h * s) / 2;
  top.canvas.assign(static_cast<size_t>(dw) * dh * 4, 0);  // black around the picture
  wl_surface_set_buffer_scale(top.surface, b);
  if (top.viewport) {
    if (fractional) wp_viewport_set_destination(top.viewport, top.logical_w, top.logical_h);
    else wp_viewport_set_destination(top.viewport, -1, -1);
  }
  // The size belongs to the program: no edge resize; a maximise becomes full screen.
  if (!top.want_fullscreen) SetFixedSize(top.logical_w, top.logical_h);
  DecorContentSize(top.logical_w, top.logical_h);
  top.damage.assign(1, PresentRect{0, 0, dw, dh});
  const int pitch = dw * 4;
  PresentLayOut(PresentSurface{top.canvas.data() + static_cast<size_t>(top.image_y) * pitch + top.image_x * 4, pitch,
                               4, top.image_x, top.image_y, s, false, 0});
  return true;
}

// Adds r to a list of rectangles; a long list (a window not shown for a while) becomes the
// one rectangle around all of it.
void AddRect(std::vector<PresentRect>& list, const PresentRect& r) {
  constexpr size_t kMost = 64;
  if (list.size() < kMost) {
    list.push_back(r);
    return;
  }
  int x0 = r.x, y0 = r.y, x1 = r.x + r.w, y1 = r.y + r.h;
  for (const PresentRect& o : list) {
    x0 = std::min(x0, o.x);
    y0 = std::min(y0, o.y);
    x1 = std::max(x1, o.x + o.w);
    y1 = std::max(y1, o.y + o.h);
  }
  list.assign(1, PresentRect{x0, y0, x1 - x0, y1 - y0});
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
  // A size no output has is a compositor's mistake: the buffers stay within what memory holds.
  constexpr int kLargestSide = 16384;
  pending_w = std::clamp(w, 0, kLargestSide);
  pending_h = std::clamp(h, 0, kLargestSide);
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

// The idle inhibitor while the window is shown: from the first configure on, until the
// surface is on no output any more (hidden), back when it is on one again.
void FollowIdleInhibit() {
  bool shown = !top.entered_once;
  for (const Output& out : conn.outputs) shown = shown || out.entered;
  if (shown && !top.inhibitor && conn.idle_manager && top.surface) {
    top.inhibitor = zwp_idle_inhibit_manager_v1_create_inhibitor(conn.idle_manager, top.surface);
  } else if (!shown && top.inhibitor) {
    zwp_idle_inhibitor_v1_destroy(top.inhibitor);
    top.inhibitor = nullptr;
  }
}

void OnSurfaceEnter(void*, wl_surface*, wl_output* o) {
  for (Output& out : conn.outputs)
    if (out.output == o) out.entered = true;
  top.entered_once = true;
  top.layout_stale = true;
  FollowIdleInhibit();
}
void OnSurfaceLeave(void*, wl_surface*, wl_output* o) {
  for (Output& out : conn.outputs)
    if (out.output == o) out.entered = false;
  top.layout_stale = true;
  FollowIdleInhibit();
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

void OnDecorationConfigure(void*, zxdg_toplevel_decoration_v1*, uint32_t m) { top.decoration_mode = m; }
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
  if (!top.want_fullscreen && maximized && !(mode.flags & MODE_NO_SWITCH)) {
    window_requests.want_fullscreen = 1;  // a maximise means full screen
  } else if (top.want_fullscreen && top.seen_fullscreen && !fullscreen) {
    // The compositor took the window out of full screen: back to the window's size.
    top.want_fullscreen = false;
    top.seen_fullscreen = false;
    top.layout_stale = true;
    window_state.mode_flags &= ~MODE_FULLSCREEN;
  }
}

int OutputScale() {
  int entered = 0, any = 1;
  for (const Output& o : conn.outputs) {
    any = std::max(any, o.scale);
    if (o.entered) entered = std::max(entered, o.scale);
  }
  return entered > 0 ? entered : any;
}

int DeviceX(double x) {
  const double per = top.logical_w > 0 ? static_cast<double>(top.device_w) / top.logical_w : 1.0;
  return static_cast<int>(std::floor(x * per));
}

int DeviceY(double y) {
  const double per = top.logical_h > 0 ? static_cast<double>(top.device_h) / top.logical_h : 1.0;
  return static_cast<int>(std::floor(y * per));
}

namespace {

// libdecor's plugins draw the frame on subsurfaces, and one of them fails outright (and
// crashes) on a compositor without them: there the toplevel stays plain.
bool FrameDrawable() { return conn.subcompositor && DecorAvailable(); }

// Makes the toplevel on a new surface, in libdecor's frame when `framed` (else, or when
// libdecor fails, plain), and waits until `deadline` (ms) for its first configure.
bool MakeToplevel(bool framed, int64_t deadline) {
  top.surface = wl_compositor_create_surface(conn.compositor);
  wl_surface_add_listener(top.surface, &kSurfaceListener, nullptr);
  if (conn.viewporter) top.viewport = wp_viewporter_get_viewport(conn.viewporter, top.surface);
  if (conn.fractional_manager) {
    top.fractional = wp_fractional_scale_manager_v1_get_fractional_scale(conn.fractional_manager, top.surface);
    wp_fractional_scale_v1_add_listener(top.fractional, &kFractionalListener, nullptr);
  }
  const bool decorated = framed && DecorateToplevel(static_cast<int>(std::max<int64_t>(1, deadline - NowMs())));
  if (!decorated) {
    top.xdg = xdg_wm_base_get_xdg_surface(conn.wm_base, top.surface);
    xdg_surface_add_listener(top.xdg, &kXdgSurfaceListener, nullptr);
    top.toplevel = xdg_surface_get_toplevel(top.xdg);
    xdg_toplevel_add_listener(top.toplevel, &kToplevelListener, nullptr);
  }
  SetTitle(window_state.title);
  // The desktop file's name: docks and switchers find the installed icon through it.
  if (decorated) DecorSetAppId(mode.app_id.c_str());
  else xdg_toplevel_set_app_id(top.toplevel, mode.app_id.c_str());
  const int k = std::max(1, mode.user_scale);
  SetFixedSize(mode.w * k, mode.h * k);
  // libdecor's frame talks to xdg-decoration itself.
  if (conn.decoration_manager && !decorated) {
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
  return DispatchUntil(&top.configured, static_cast<int>(std::max<int64_t>(1, deadline - NowMs())));
}

}  // namespace

bool CreateToplevel() {
  const int64_t deadline = NowMs() + CONNECT_BOUND_MS;
  const bool want_frame = !(mode.flags & MODE_NO_FRAME);
  // A compositor that offers to draw the decorations is asked to; libdecor's frame is for
  // one that does not offer (GNOME, weston).
  bool ready = MakeToplevel(want_frame && !conn.decoration_manager && FrameDrawable(), deadline);
  // One that offers may still answer in the first configure that the client draws them
  // (GNOME's policy, a user's setting). Nothing is shown yet: the plain toplevel gives way
  // to libdecor's frame on a new surface, or stays where libdecor cannot draw one.
  if (ready && want_frame && !Decorated() && top.decoration_mode == ZXDG_TOPLEVEL_DECORATION_V1_MODE_CLIENT_SIDE &&
      FrameDrawable()) {
    DestroyToplevel();
    ready = MakeToplevel(true, deadline);
  }
  if (!ready) {
    GiveUpOnCompositor();
    return false;
  }
  FollowIdleInhibit();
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
  for (Output& o : conn.outputs) o.entered = false;  // the surface is on none any more
  seat.pointer_on_window = false;
  top = Toplevel{};
  pending_w = pending_h = 0;
  pending_fullscreen = pending_maximized = false;
}

void FollowLayout() {
  if (!top.configured || !top.surface || !top.layout_stale) return;
  if (!Relayout()) {
    PresentForget();          // nothing is converted without buffers
    top.layout_stale = true;  // tried again next cycle
  }
}

void NoteDamage(const std::vector<PresentRect>& rects) {
  for (const PresentRect& r : rects) {
    AddRect(top.damage, r);
    for (Buffer& b : top.buffers) AddRect(b.stale, r);
  }
}

void CommitFrame() {
  // Nothing changed, or the compositor has not asked for the next frame (a hidden window
  // is never asked): nothing is drawn or committed.
  if (top.damage.empty() || top.frame || !top.surface || top.canvas.empty()) return;
  Buffer* b = nullptr;
  for (Buffer& candidate : top.buffers)
    if (!candidate.busy && candidate.buffer) {
      b = &candidate;
      break;
    }
  if (!b) return;  // the compositor still reads both
  const uint8_t* canvas = top.canvas.data();
  for (const PresentRect& r : b->stale) {
    const size_t offset = static_cast<size_t>(r.y) * b->stride + static_cast<size_t>(r.x) * 4;
    for (int y = 0; y < r.h; ++y)
      CopyOpaque(reinterpret_cast<uint32_t*>(b->data + offset + static_cast<size_t>(y) * b->stride),
                 reinterpret_cast<const uint32_t*>(canvas + offset + static_cast<size_t>(y) * b->stride), r.w);
  }
  b->stale.clear();
  wl_surface_attach(top.surface, b->buffer, 0, 0);
  for (const PresentRect& r : top.damage) wl_surface_damage_buffer(top.surface, r.x, r.y, r.w, r.h);
  top.damage.clear();
  top.frame = wl_surface_frame(top.surface);
  wl_callback_add_listener(top.frame, &kFrameListener, nullptr);
  b->busy = true;
  wl_surface_commit(top.surface);
}

void SwitchFullscreen() {
  if (!top.toplevel) return;
  top.want_fullscreen = (window_state.mode_flags & MODE_FULLSCREEN) != 0;
  top.seen_fullscreen = false;
  if (top.want_fullscreen) SetFixedSize(0, 0);
  if (Decorated()) DecorSetFullscreen(top.want_fullscreen);
  else if (top.want_fullscreen) xdg_toplevel_set_fullscreen(top.toplevel, nullptr);
  else xdg_toplevel_unset_fullscreen(top.toplevel);
  // A maximise that became full screen is spent: kept, the compositor would bring the
  // window back maximised from full screen, and its next configure would go full screen again.
  if (top.want_fullscreen && top.config_maximized) {
    if (Decorated()) DecorUnsetMaximized();
    else xdg_toplevel_unset_maximized(top.toplevel);
  }
  wl_surface_commit(top.surface);
}

void SetTitle(const char* title) {
  if (Decorated()) DecorSetTitle(TitleUtf8(title).c_str());
  else if (top.toplevel) xdg_toplevel_set_title(top.toplevel, TitleUtf8(title).c_str());
}

}  // namespace kx::gfx::wl
