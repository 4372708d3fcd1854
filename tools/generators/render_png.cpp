// SPDX-License-Identifier: GPL-2.0-or-later
// Renders the program's framebuffer to a PNG file: the scene as it stands after the paint
// and a few passes of the snowflakes, drawn on the "Null" driver (no window, no sound).
//
//   render_png OUTPUT.png [PASSES]
#include <cairo.h>

#include <cstdio>
#include <cstdlib>

#include "app/scene.h"
#include "gfx/screen.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.png [PASSES]\n", argv[0]);
    return 2;
  }
  const int passes = argc > 2 ? std::atoi(argv[2]) : 30;
  setenv("ZODEV", "null", 1);
  kx::app::RenderScene(passes);
  const kx::gfx::ScreenContext* s = kx::gfx::screen_context;
  if (!s || s->bpp != 4) {
    std::fprintf(stderr, "%s: the scene's mode could not be set\n", argv[0]);
    return 1;
  }
  // The framebuffer's 0x00RRGGBB words are cairo's RGB24 layout.
  cairo_surface_t* surface = cairo_image_surface_create_for_data(
      s->framebuffer, CAIRO_FORMAT_RGB24, s->w, s->h, s->pitch);
  const cairo_status_t status = cairo_surface_write_to_png(surface, argv[1]);
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) {
    std::fprintf(stderr, "%s: %s: %s\n", argv[0], argv[1], cairo_status_to_string(status));
    return 1;
  }
  return 0;
}
