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

// The entries used, resolved once per process; the libraries stay loaded for good.
struct ClientLibrary {
  decltype(&::wl_display_connect_to_fd) display_connect_to_fd;
  decltype(&::wl_display_disconnect) display_disconnect;
  decltype(&::wl_display_get_fd) display_get_fd;
  decltype(&::wl_display_get_error) display_get_error;
  decltype(&::wl_display_flush) display_flush;
  decltype(&::wl_display_prepare_read) display_prepare_read;
  decltype(&::wl_display_read_events) display_read_events;
  decltype(&::wl_display_cancel_read) display_cancel_read;
  decltype(&::wl_display_dispatch_pending) display_dispatch_pending;
  decltype(&::wl_proxy_marshal_flags) proxy_marshal_flags;
  decltype(&::wl_proxy_add_listener) proxy_add_listener;
  decltype(&::wl_proxy_destroy) proxy_destroy;
  decltype(&::wl_proxy_get_version) proxy_get_version;
  decltype(&::wl_proxy_set_user_data) proxy_set_user_data;
  decltype(&::wl_proxy_get_user_data) proxy_get_user_data;
  decltype(&::wl_cursor_theme_load) cursor_theme_load;
  decltype(&::wl_cursor_theme_destroy) cursor_theme_destroy;
  decltype(&::wl_cursor_theme_get_cursor) cursor_theme_get_cursor;
  decltype(&::wl_cursor_image_get_buffer) cursor_image_get_buffer;
  decltype(&::xkb_context_new) context_new;
  decltype(&::xkb_context_unref) context_unref;
  decltype(&::xkb_keymap_new_from_string) keymap_new_from_string;
  decltype(&::xkb_keymap_unref) keymap_unref;
  decltype(&::xkb_keymap_key_get_syms_by_level) keymap_key_get_syms_by_level;
  decltype(&::xkb_keymap_key_repeats) keymap_key_repeats;
  decltype(&::xkb_state_new) state_new;
  decltype(&::xkb_state_unref) state_unref;
  decltype(&::xkb_state_update_mask) state_update_mask;
  decltype(&::xkb_state_key_get_layout) state_key_get_layout;
  decltype(&::xkb_state_key_get_one_sym) state_key_get_one_sym;
  decltype(&::xkb_state_key_get_utf32) state_key_get_utf32;
  decltype(&::xkb_state_mod_name_is_active) state_mod_name_is_active;
};

// Filled by LoadClientLibraries; read only after it has returned true.
extern ClientLibrary client;

// Loads the three libraries and resolves every entry, once per process; false (and nothing
// of them used) when one is missing, which leaves the compositor to the next driver.
bool LoadClientLibraries();

}  // namespace kx::gfx::wl

// The protocol headers' inline requests and the folder's own calls reach the loaded entries.
#define wl_display_connect_to_fd (kx::gfx::wl::client.display_connect_to_fd)
#define wl_display_disconnect (kx::gfx::wl::client.display_disconnect)
#define wl_display_get_fd (kx::gfx::wl::client.display_get_fd)
#define wl_display_get_error (kx::gfx::wl::client.display_get_error)
#define wl_display_flush (kx::gfx::wl::client.display_flush)
#define wl_display_prepare_read (kx::gfx::wl::client.display_prepare_read)
#define wl_display_read_events (kx::gfx::wl::client.display_read_events)
#define wl_display_cancel_read (kx::gfx::wl::client.display_cancel_read)
#define wl_display_dispatch_pending (kx::gfx::wl::client.display_dispatch_pending)
#define wl_proxy_marshal_flags (kx::gfx::wl::client.proxy_marshal_flags)
#define wl_proxy_add_listener (kx::gfx::wl::client.proxy_add_listener)
#define wl_proxy_destroy (kx::gfx::wl::client.proxy_destroy)
#define wl_proxy_get_version (kx::gfx::wl::client.proxy_get_version)
#define wl_proxy_set_user_data (kx::gfx::wl::client.proxy_set_user_data)
#define wl_proxy_get_user_data (kx::gfx::wl::client.proxy_get_user_data)
#define wl_cursor_theme_load (kx::gfx::wl::client.cursor_theme_load)
#define wl_cursor_theme_destroy (kx::gfx::wl::client.cursor_theme_destroy)
#define wl_cursor_theme_get_cursor (kx::gfx::wl::client.cursor_theme_get_cursor)
#define wl_cursor_image_get_buffer (kx::gfx::wl::client.cursor_image_get_buffer)
#define xkb_context_new (kx::gfx::wl::client.context_new)
#define xkb_context_unref (kx::gfx::wl::client.context_unref)
#define xkb_keymap_new_from_string (kx::gfx::wl::client.keymap_new_from_string)
#define xkb_keymap_unref (kx::gfx::wl::client.keymap_unref)
#define xkb_keymap_key_get_syms_by_level (kx::gfx::wl::client.keymap_key_get_syms_by_level)
#define xkb_keymap_key_repeats (kx::gfx::wl::client.keymap_key_repeats)
#define xkb_state_new (kx::gfx::wl::client.state_new)
#define xkb_state_unref (kx::gfx::wl::client.state_unref)
#define xkb_state_update_mask (kx::gfx::wl::client.state_update_mask)
#define xkb_state_key_get_layout (kx::gfx::wl::client.state_key_get_layout)
#define xkb_state_key_get_one_sym (kx::gfx::wl::client.state_key_get_one_sym)
#define xkb_state_key_get_utf32 (kx::gfx::wl::client.state_key_get_utf32)
#define xkb_state_mod_name_is_active (kx::gfx::wl::client.state_mod_name_is_active)
