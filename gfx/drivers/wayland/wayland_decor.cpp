// SPDX-License-Identifier: GPL-2.0-or-later
// Client-side decorations through libdecor for a compositor that draws none (no
// xdg-decoration: GNOME, weston). libdecor is loaded with dlopen the first time a window
// needs it; where it is not installed the toplevel stays plain. Its plugin draws the frame
// on subsurfaces of ours; its objects live on our connection and are dispatched with ours.
// Before libdecor.h, which reads the protocol headers.
#include "gfx/drivers/wayland/wayland_library.h"

#include <dlfcn.h>
#include <libdecor.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <algorithm>
#include <mutex>
#include <type_traits>

#include "gfx/drivers/driver.h"
#include "gfx/drivers/wayland/wayland_window.h"
#include "gfx/drivers/window_thread.h"

namespace kx::gfx::wl {

namespace {

// The routines used, resolved once per process; the library stays loaded for good (its
// plugin's font and theme caches outlive any one window).
struct Library {
  decltype(&libdecor_new) new_context;
  decltype(&libdecor_unref) unref;
  decltype(&libdecor_decorate) decorate;
  decltype(&libdecor_frame_unref) frame_unref;
  decltype(&libdecor_frame_set_title) set_title;
  decltype(&libdecor_frame_set_app_id) set_app_id;
  decltype(&libdecor_frame_set_min_content_size) set_min_content_size;
  decltype(&libdecor_frame_set_max_content_size) set_max_content_size;
  decltype(&libdecor_frame_set_fullscreen) set_fullscreen;
  decltype(&libdecor_frame_unset_fullscreen) unset_fullscreen;
  decltype(&libdecor_frame_unset_maximized) unset_maximized;
  decltype(&libdecor_frame_map) map;
  decltype(&libdecor_frame_commit) commit;
  decltype(&libdecor_frame_get_xdg_surface) get_xdg_surface;
  decltype(&libdecor_frame_get_xdg_toplevel) get_xdg_toplevel;
  decltype(&libdecor_state_new) state_new;
  decltype(&libdecor_state_free) state_free;
  decltype(&libdecor_configuration_get_content_size) content_size;
  decltype(&libdecor_configuration_get_window_state) window_state;
};

const Library* LoadDecor() {
  static Library loaded_lib;
  static bool loaded = false;
  static std::once_flag once;
  std::call_once(once, [] {
    void* h = dlopen("libdecor-0.so.0", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!h) return;
    bool all = true;
    auto get = [&](auto& fn, const char* name) {
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(h, name));
      all = all && fn;
    };
    get(loaded_lib.new_context, "libdecor_new");
    get(loaded_lib.unref, "libdecor_unref");
    get(loaded_lib.decorate, "libdecor_decorate");
    get(loaded_lib.frame_unref, "libdecor_frame_unref");
    get(loaded_lib.set_title, "libdecor_frame_set_title");
    get(loaded_lib.set_app_id, "libdecor_frame_set_app_id");
    get(loaded_lib.set_min_content_size, "libdecor_frame_set_min_content_size");
    get(loaded_lib.set_max_content_size, "libdecor_frame_set_max_content_size");
    get(loaded_lib.set_fullscreen, "libdecor_frame_set_fullscreen");
    get(loaded_lib.unset_fullscreen, "libdecor_frame_unset_fullscreen");
    get(loaded_lib.unset_maximized, "libdecor_frame_unset_maximized");
    get(loaded_lib.map, "libdecor_frame_map");
    get(loaded_lib.commit, "libdecor_frame_commit");
    get(loaded_lib.get_xdg_surface, "libdecor_frame_get_xdg_surface");
    get(loaded_lib.get_xdg_toplevel, "libdecor_frame_get_xdg_toplevel");
    get(loaded_lib.state_new, "libdecor_state_new");
    get(loaded_lib.state_free, "libdecor_state_free");
    get(loaded_lib.content_size, "libdecor_configuration_get_content_size");
    get(loaded_lib.window_state, "libdecor_configuration_get_window_state");
    loaded = all;
  });
  return loaded ? &loaded_lib : nullptr;
}

const Library* lib = nullptr;
libdecor* context = nullptr;
libdecor_frame* frame = nullptr;
int content_w = 0, content_h = 0;  // the size last given to the frame

// The compositor cannot be served (it lacks what libdecor needs): the frame stays as it is;
// a window without decorations still works.
void OnError(libdecor*, libdecor_error, const char*) {}
libdecor_interface context_interface{};

// Tells the frame the content's size, inside a configure (which it acknowledges) or outside.
void CommitContent(int w, int h, libdecor_configuration* configuration) {
  libdecor_state* state = lib->state_new(std::max(w, 1), std::max(h, 1));
  lib->commit(frame, state, configuration);
  lib->state_free(state);
  content_w = w;
  content_h = h;
}

void OnConfigure(libdecor_frame* f, libdecor_configuration* configuration, void*) {
  int w = 0, h = 0;
  if (!lib->content_size(configuration, f, &w, &h)) w = h = 0;
  libdecor_window_state state = LIBDECOR_WINDOW_STATE_NONE;
  lib->window_state(configuration, &state);
  const bool fullscreen = state & LIBDECOR_WINDOW_STATE_FULLSCREEN;
  // Full screen takes the size offered; a window keeps its own until the layout is made.
  if (fullscreen && w > 0 && h > 0) {
    CommitContent(w, h, configuration);
  } else if (top.logical_w > 0 && top.logical_h > 0 && !top.config_fullscreen) {
    CommitContent(top.logical_w, top.logical_h, configuration);
  } else {
    const int k = std::max(1, mode.user_scale);
    CommitContent(mode.w * k, mode.h * k, configuration);
  }
  ApplyConfigure(w, h, fullscreen, state & LIBDECOR_WINDOW_STATE_MAXIMIZED);
}

// The close button: as the compositor's close.
void OnClose(libdecor_frame*, void*) { CloseRequested(); }

// The frame redrew its parts, which show with our surface's next commit.
void OnCommit(libdecor_frame*, void*) {
  if (top.surface) wl_surface_commit(top.surface);
}

void OnDismissPopup(libdecor_frame*, const char*, void*) {}

libdecor_frame_interface frame_interface{};

// Allocations of this thread are not reported as leaks while it lives (when `on`; only in a
// build with the leak checker).
class NoLeakCheck {
 public:
  explicit NoLeakCheck(bool on) : on_(on) {
#if defined(__SANITIZE_ADDRESS__)
    if (on_) __lsan_disable();
#endif
  }
  ~NoLeakCheck() {
#if defined(__SANITIZE_ADDRESS__)
    if (on_) __lsan_enable();
#endif
  }
  NoLeakCheck(const NoLeakCheck&) = delete;
  NoLeakCheck& operator=(const NoLeakCheck&) = delete;

 private:
  [[maybe_unused]] bool on_;
};

void OnSyncDone(void* data, wl_callback* cb, uint32_t) {
  *static_cast<bool*>(data) = true;
  wl_callback_destroy(cb);
}
const wl_callback_listener kSyncListener = {OnSyncDone};

}  // namespace

bool DecorAvailable() { return LoadDecor() != nullptr; }

bool DecorateToplevel(int ms) {
  lib = LoadDecor();
  if (!lib) return false;
  context_interface.error = OnError;
  frame_interface.configure = OnConfigure;
  frame_interface.close = OnClose;
  frame_interface.commit = OnCommit;
  frame_interface.dismiss_popup = OnDismissPopup;
  context = lib->new_context(conn.display, &context_interface);
  if (!context) return false;
  // The context learns the globals from its own registry: its frames make their toplevels
  // once that has been answered.
  bool answered = false;
  wl_callback* sync = wl_display_sync(conn.display);
  wl_callback_add_listener(sync, &kSyncListener, &answered);
  if (!DispatchUntil(&answered, ms)) {
    // The connection is of no further use. The context is left as it is: taken apart before
    // it has its globals, its plugin destroys objects it never made.
    if (!answered) wl_callback_destroy(sync);
    context = nullptr;
    return false;
  }
  {
    // libdecor 0.1 makes an xdg-decoration object for the frame's toplevel where the
    // compositor offers xdg-decoration, and never destroys it: its leak, not ours, is kept
    // out of the leak checker's report (where none is offered, the frame is checked whole).
    NoLeakCheck unchecked(conn.decoration_manager != nullptr);
    frame = lib->decorate(context, top.surface, &frame_interface, nullptr);
  }
  if (!frame || !lib->get_xdg_toplevel(frame)) {
    if (frame) lib->frame_unref(frame);
    frame = nullptr;
    lib->unref(context);
    context = nullptr;
    return false;
  }
  // The frame made the xdg surface and toplevel; they are its to destroy.
  top.xdg = lib->get_xdg_surface(frame);
  top.toplevel = lib->get_xdg_toplevel(frame);
  return true;
}

bool Decorated() { return frame != nullptr; }

void DecorMap() { lib->map(frame); }

void DecorSetTitle(const char* utf8) { lib->set_title(frame, utf8); }

void DecorSetAppId(const char* app_id) { lib->set_app_id(frame, app_id); }

void DecorSetFixedSize(int w, int h) {
  lib->set_min_content_size(frame, w, h);
  lib->set_max_content_size(frame, w, h);
}

void DecorSetFullscreen(bool on) {
  if (on) lib->set_fullscreen(frame, nullptr);
  else lib->unset_fullscreen(frame);
}

void DecorUnsetMaximized() { lib->unset_maximized(frame); }

void DecorContentSize(int w, int h) {
  if (frame && (w != content_w || h != content_h)) CommitContent(w, h, nullptr);
}

void DestroyDecoration() {
  if (frame) lib->frame_unref(frame);
  if (context) lib->unref(context);
  frame = nullptr;
  context = nullptr;
  content_w = content_h = 0;
  top.xdg = nullptr;
  top.toplevel = nullptr;
}

}  // namespace kx::gfx::wl
