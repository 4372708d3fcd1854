// SPDX-License-Identifier: GPL-2.0-or-later
// sd-bus, loaded at run time for the threads that talk to the session bus (the media controls,
// the screen-saver inhibition): every entry point they use, resolved once from libsystemd.
#pragma once
#include <systemd/sd-bus.h>

namespace kx::platform {

// How long one call on the bus may take before it is given up.
inline constexpr int SESSION_BUS_CALL_MS = 2000;

struct SdBus {
  decltype(&sd_bus_open_user) open_user;
  decltype(&sd_bus_set_method_call_timeout) set_method_call_timeout;
  decltype(&sd_bus_flush_close_unref) flush_close_unref;
  decltype(&sd_bus_process) process;
  decltype(&sd_bus_wait) wait;
  // Calls and their replies.
  decltype(&sd_bus_call_method) call_method;
  decltype(&sd_bus_message_read) message_read;
  decltype(&sd_bus_message_unref) message_unref;
  // Serving an object.
  decltype(&sd_bus_request_name) request_name;
  decltype(&sd_bus_add_object_vtable) add_object_vtable;
  decltype(&sd_bus_emit_properties_changed_strv) emit_properties_changed_strv;
  decltype(&sd_bus_message_append) message_append;
  decltype(&sd_bus_message_append_basic) message_append_basic;
  decltype(&sd_bus_message_open_container) message_open_container;
  decltype(&sd_bus_message_close_container) message_close_container;
  decltype(&sd_bus_reply_method_return) reply_method_return;
  const unsigned* vtable_format;  // the library's own marker, which each vtable's start names
};

// The entry points, or null when libsystemd or any of them is missing (then there is no bus).
// The first call loads the library; it stays loaded for the life of the process, since a
// thread left waiting on a silent bus may still be using it. Safe from any thread.
const SdBus* LoadSdBus();

}  // namespace kx::platform
