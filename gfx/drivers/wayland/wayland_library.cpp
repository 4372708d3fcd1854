// SPDX-License-Identifier: GPL-2.0-or-later
// Loading the Wayland client libraries at run time (see wayland_library.h).
#include "gfx/drivers/wayland/wayland_library.h"

#include <dlfcn.h>

#include <mutex>
#include <type_traits>

namespace kx::gfx::wl {

ClientLibrary client;

bool LoadClientLibraries() {
  static bool loaded = false;
  static std::once_flag once;
  std::call_once(once, [] {
    // Local: their names stay out of the process's global scope, where another library loaded
    // later might otherwise find them. libwayland-cursor binds to the same libwayland-client.
    void* core = dlopen("libwayland-client.so.0", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    void* cursor = core ? dlopen("libwayland-cursor.so.0", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE) : nullptr;
    void* keys = cursor ? dlopen("libxkbcommon.so.0", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE) : nullptr;
    if (!keys) return;
    bool all = true;
    auto get = [&](void* library, auto& fn, const char* name) {
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(library, name));
      all = all && fn;
    };
    ClientLibrary& c = client;
    get(core, c.display_connect_to_fd, "wl_display_connect_to_fd");
    get(core, c.display_disconnect, "wl_display_disconnect");
    get(core, c.display_get_fd, "wl_display_get_fd");
    get(core, c.display_get_error, "wl_display_get_error");
    get(core, c.display_flush, "wl_display_flush");
    get(core, c.display_prepare_read, "wl_display_prepare_read");
    get(core, c.display_read_events, "wl_display_read_events");
    get(core, c.display_cancel_read, "wl_display_cancel_read");
    get(core, c.display_dispatch_pending, "wl_display_dispatch_pending");
    get(core, c.proxy_marshal_flags, "wl_proxy_marshal_flags");
    get(core, c.proxy_add_listener, "wl_proxy_add_listener");
    get(core, c.proxy_destroy, "wl_proxy_destroy");
    get(core, c.proxy_get_version, "wl_proxy_get_version");
    get(core, c.proxy_set_user_data, "wl_proxy_set_user_data");
    get(core, c.proxy_get_user_data, "wl_proxy_get_user_data");
    get(cursor, c.cursor_theme_load, "wl_cursor_theme_load");
    get(cursor, c.cursor_theme_destroy, "wl_cursor_theme_destroy");
    get(cursor, c.cursor_theme_get_cursor, "wl_cursor_theme_get_cursor");
    get(cursor, c.cursor_image_get_buffer, "wl_cursor_image_get_buffer");
    get(keys, c.context_new, "xkb_context_new");
    get(keys, c.context_unref, "xkb_context_unref");
    get(keys, c.keymap_new_from_string, "xkb_keymap_new_from_string");
    get(keys, c.keymap_unref, "xkb_keymap_unref");
    get(keys, c.keymap_key_get_syms_by_level, "xkb_keymap_key_get_syms_by_level");
    get(keys, c.keymap_key_repeats, "xkb_keymap_key_repeats");
    get(keys, c.state_new, "xkb_state_new");
    get(keys, c.state_unref, "xkb_state_unref");
    get(keys, c.state_update_mask, "xkb_state_update_mask");
    get(keys, c.state_key_get_layout, "xkb_state_key_get_layout");
    get(keys, c.state_key_get_one_sym, "xkb_state_key_get_one_sym");
    get(keys, c.state_key_get_utf32, "xkb_state_key_get_utf32");
    get(keys, c.state_mod_name_is_active, "xkb_state_mod_name_is_active");
    loaded = all;
  });
  return loaded;
}

}  // namespace kx::gfx::wl
