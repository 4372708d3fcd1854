// SPDX-License-Identifier: GPL-2.0-or-later
// The Wayland client libraries (libwayland-client, libwayland-cursor, libxkbcommon), loaded
// with dlopen once a compositor has answered, so that a start on X11 maps none of them. The
// folder's code calls them by their own names: the names below stand for the loaded entries.
// Included before any other Wayland header of the folder.
#pragma once
#include <wayland-client-core.h>
#include <wayland-cursor.h>
#include <xkbcommon/xkbcommon.h>

namespace kx::gfx::wl {

// The entries used, each with the library that has it (core: libwayland-client, cursor:
// libwayland-cursor, keys: libxkbcommon).
#define KX_WAYLAND_CLIENT_ENTRIES(X) \
  X(core, wl_display_connect_to_fd) \
  X(core, wl_display_disconnect) \
  X(core, wl_display_get_fd) \
  X(core, wl_display_get_error) \
  X(core, wl_display_flush) \
  X(core, wl_display_prepare_read) \
  X(core, wl_display_read_events) \
  X(core, wl_display_cancel_read) \
  X(core, wl_display_dispatch_pending) \
  X(core, wl_proxy_marshal_flags) \
  X(core, wl_proxy_add_listener) \
  X(core, wl_proxy_destroy) \
  X(core, wl_proxy_get_version) \
  X(core, wl_proxy_set_user_data) \
  X(core, wl_proxy_get_user_data) \
  X(cursor, wl_cursor_theme_load) \
  X(cursor, wl_cursor_theme_destroy) \
  X(cursor, wl_cursor_theme_get_cursor) \
  X(cursor, wl_cursor_image_get_buffer) \
  X(keys, xkb_context_new) \
  X(keys, xkb_context_unref) \
  X(keys, xkb_keymap_new_from_string) \
  X(keys, xkb_keymap_unref) \
  X(keys, xkb_keymap_key_get_syms_by_level) \
  X(keys, xkb_keymap_key_repeats) \
  X(keys, xkb_state_new) \
  X(keys, xkb_state_unref) \
  X(keys, xkb_state_update_mask) \
  X(keys, xkb_state_key_get_layout) \
  X(keys, xkb_state_key_get_one_sym) \
  X(keys, xkb_state_key_get_utf32) \
  X(keys, xkb_state_mod_name_is_active)

// Resolved once per process; the libraries stay loaded for good.
struct ClientLibrary {
#define KX_WAYLAND_ENTRY(library, name) decltype(&::name) name##_;
  KX_WAYLAND_CLIENT_ENTRIES(KX_WAYLAND_ENTRY)
#undef KX_WAYLAND_ENTRY
};

// Filled by LoadClientLibraries; read only after it has returned true.
extern ClientLibrary client;

// Loads the three libraries and resolves every entry, once per process; false (and nothing
// of them used) when one is missing, which leaves the compositor to the next driver.
bool LoadClientLibraries();

}  // namespace kx::gfx::wl

// The protocol headers' inline requests and the folder's own calls reach the loaded entries.
#define wl_display_connect_to_fd (kx::gfx::wl::client.wl_display_connect_to_fd_)
#define wl_display_disconnect (kx::gfx::wl::client.wl_display_disconnect_)
#define wl_display_get_fd (kx::gfx::wl::client.wl_display_get_fd_)
#define wl_display_get_error (kx::gfx::wl::client.wl_display_get_error_)
#define wl_display_flush (kx::gfx::wl::client.wl_display_flush_)
#define wl_display_prepare_read (kx::gfx::wl::client.wl_display_prepare_read_)
#define wl_display_read_events (kx::gfx::wl::client.wl_display_read_events_)
#define wl_display_cancel_read (kx::gfx::wl::client.wl_display_cancel_read_)
#define wl_display_dispatch_pending (kx::gfx::wl::client.wl_display_dispatch_pending_)
#define wl_proxy_marshal_flags (kx::gfx::wl::client.wl_proxy_marshal_flags_)
#define wl_proxy_add_listener (kx::gfx::wl::client.wl_proxy_add_listener_)
#define wl_proxy_destroy (kx::gfx::wl::client.wl_proxy_destroy_)
#define wl_proxy_get_version (kx::gfx::wl::client.wl_proxy_get_version_)
#define wl_proxy_set_user_data (kx::gfx::wl::client.wl_proxy_set_user_data_)
#define wl_proxy_get_user_data (kx::gfx::wl::client.wl_proxy_get_user_data_)
#define wl_cursor_theme_load (kx::gfx::wl::client.wl_cursor_theme_load_)
#define wl_cursor_theme_destroy (kx::gfx::wl::client.wl_cursor_theme_destroy_)
#define wl_cursor_theme_get_cursor (kx::gfx::wl::client.wl_cursor_theme_get_cursor_)
#define wl_cursor_image_get_buffer (kx::gfx::wl::client.wl_cursor_image_get_buffer_)
#define xkb_context_new (kx::gfx::wl::client.xkb_context_new_)
#define xkb_context_unref (kx::gfx::wl::client.xkb_context_unref_)
#define xkb_keymap_new_from_string (kx::gfx::wl::client.xkb_keymap_new_from_string_)
#define xkb_keymap_unref (kx::gfx::wl::client.xkb_keymap_unref_)
#define xkb_keymap_key_get_syms_by_level (kx::gfx::wl::client.xkb_keymap_key_get_syms_by_level_)
#define xkb_keymap_key_repeats (kx::gfx::wl::client.xkb_keymap_key_repeats_)
#define xkb_state_new (kx::gfx::wl::client.xkb_state_new_)
#define xkb_state_unref (kx::gfx::wl::client.xkb_state_unref_)
#define xkb_state_update_mask (kx::gfx::wl::client.xkb_state_update_mask_)
#define xkb_state_key_get_layout (kx::gfx::wl::client.xkb_state_key_get_layout_)
#define xkb_state_key_get_one_sym (kx::gfx::wl::client.xkb_state_key_get_one_sym_)
#define xkb_state_key_get_utf32 (kx::gfx::wl::client.xkb_state_key_get_utf32_)
#define xkb_state_mod_name_is_active (kx::gfx::wl::client.xkb_state_mod_name_is_active_)
