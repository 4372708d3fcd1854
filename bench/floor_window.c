/* SPDX-License-Identifier: GPL-2.0-or-later */
/* The floor for bench_window: what a bare Xlib program with MIT-SHM needs to show a 302 x 460
 * picture. It maps the window, puts one image into it when the window is exposed and ends
 * at the first key. Its window class is "kxfloor"; pixel (x, y) is FloorPixel(x, y). */
#include <stdint.h>
#include <string.h>

#include "floor_window.h"

static uint32_t FloorPixel(int x, int y) {
  return ((uint32_t)(x * 5 + y) & 0xFF) << 16 | ((uint32_t)(y * 3 + x) & 0xFF) << 8 | ((uint32_t)(x ^ y) & 0xFF);
}

int main(void) {
  struct FloorWindow f;
  if (OpenFloorWindow(&f, "kxfloor") != 0) return 1;
  Display* d = f.d;
  XImage* image = f.image;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const uint32_t p = FloorPixel(x, y);
      memcpy(image->data + y * image->bytes_per_line + x * 4, &p, 4);
    }
  GC gc = XCreateGC(d, f.w, 0, NULL);

  for (;;) {
    XEvent ev;
    XNextEvent(d, &ev);
    if (ev.type == KeyPress) break;
    if (ev.type == Expose && ev.xexpose.count == 0) {
      XShmPutImage(d, f.w, gc, image, 0, 0, 0, 0, W, H, False);
      XFlush(d);
    }
  }
  CloseFloorWindow(&f);
  return 0;
}
