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
#define KX_WAYLAND_ENTRY(library, name) get(library, client.name##_, #name);
    KX_WAYLAND_CLIENT_ENTRIES(KX_WAYLAND_ENTRY)
#undef KX_WAYLAND_ENTRY
    loaded = all;
  });
  return loaded;
}

}  // namespace kx::gfx::wl
