// SPDX-License-Identifier: GPL-2.0-or-later
// Loading sd-bus (see session_bus.h).
#include "platform/session_bus.h"

#include <dlfcn.h>

#include <mutex>
#include <type_traits>

namespace kx::platform {

// The first call opens the library and resolves every entry point under call_once, so threads that
// race here wait for that one attempt. Every later call only reads `loaded`, including after a
// failed attempt, which is never retried.
const SdBus* LoadSdBus() {
  static std::once_flag once;
  static SdBus api;
  static bool loaded = false;
  std::call_once(once, [] {
    // RTLD_NOW resolves all of the library's symbols at once. RTLD_LOCAL keeps them out of the
    // global namespace. The handle is not closed anywhere here.
    void* lib = dlopen("libsystemd.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return;
    // The lambda casts dlsym's void* to the exact pointer type of the field it fills (the field's
    // declared type with the reference stripped), so one lambda serves every member. It reports
    // whether the symbol was found.
    auto get = [&](auto& fn, const char* name) {
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib, name));
      return fn != nullptr;
    };
    // The && chain stops at the first missing symbol, leaving the later fields null. `loaded` is
    // then false, so callers never get a partly filled table.
    loaded = get(api.open_user, "sd_bus_open_user") &&
             get(api.set_method_call_timeout, "sd_bus_set_method_call_timeout") &&
             get(api.flush_close_unref, "sd_bus_flush_close_unref") && get(api.process, "sd_bus_process") &&
             get(api.wait, "sd_bus_wait") && get(api.call_method, "sd_bus_call_method") &&
             get(api.message_read, "sd_bus_message_read") && get(api.message_unref, "sd_bus_message_unref") &&
             get(api.request_name, "sd_bus_request_name") &&
             get(api.add_object_vtable, "sd_bus_add_object_vtable") &&
             get(api.emit_properties_changed_strv, "sd_bus_emit_properties_changed_strv") &&
             get(api.message_append, "sd_bus_message_append") &&
             get(api.message_append_basic, "sd_bus_message_append_basic") &&
             get(api.message_open_container, "sd_bus_message_open_container") &&
             get(api.message_close_container, "sd_bus_message_close_container") &&
             get(api.reply_method_return, "sd_bus_reply_method_return") &&
             get(api.vtable_format, "sd_bus_object_vtable_format");
  });
  return loaded ? &api : nullptr;
}

}  // namespace kx::platform
