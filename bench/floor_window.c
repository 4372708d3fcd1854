/* SPDX-License-Identifier: GPL-2.0-or-later */
/* The floor for bench_window: what a bare Xlib program with MIT-SHM needs to show a 302 x 460
 * picture. It maps the window, puts one image into it when the window is exposed and ends
 * at the first key. Its window class is "kxfloor"; pixel (x, y) is FloorPixel(x, y). */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/shm.h>

enum { W = 302, H = 460 };

static uint32_t FloorPixel(int x, int y) {
  return ((uint32_t)(x * 5 + y) & 0xFF) << 16 | ((uint32_t)(y * 3 + x) & 0xFF) << 8 | ((uint32_t)(x ^ y) & 0xFF);
}

int main(void) {
  Display* d = XOpenDisplay(NULL);
  if (!d || !XShmQueryExtension(d)) return 1;
  const int screen = DefaultScreen(d);
  Window w = XCreateSimpleWindow(d, RootWindow(d, screen), (DisplayWidth(d, screen) - W) / 2,
                                 (DisplayHeight(d, screen) - H) / 2, W, H, 0, 0, 0);
  XClassHint hint = {"kxfloor", "kxfloor"};
  XSetClassHint(d, w, &hint);
  XSelectInput(d, w, ExposureMask | KeyPressMask);
  XMapWindow(d, w);

  XShmSegmentInfo shm;
  XImage* image = XShmCreateImage(d, DefaultVisual(d, screen), (unsigned)DefaultDepth(d, screen), ZPixmap, NULL,
                                  &shm, W, H);
  if (!image || image->bits_per_pixel != 32) return 1;
  shm.shmid = shmget(IPC_PRIVATE, (size_t)image->bytes_per_line * H, IPC_CREAT | 0600);
  if (shm.shmid < 0) return 1;
  shm.shmaddr = image->data = shmat(shm.shmid, NULL, 0);
  shm.readOnly = False;
  if (shm.shmaddr == (char*)-1 || !XShmAttach(d, &shm)) return 1;
  XSync(d, False);
  shmctl(shm.shmid, IPC_RMID, NULL);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const uint32_t p = FloorPixel(x, y);
      memcpy(image->data + y * image->bytes_per_line + x * 4, &p, 4);
    }
  GC gc = XCreateGC(d, w, 0, NULL);

  for (;;) {
    XEvent ev;
    XNextEvent(d, &ev);
    if (ev.type == KeyPress) break;
    if (ev.type == Expose && ev.xexpose.count == 0) {
      XShmPutImage(d, w, gc, image, 0, 0, 0, 0, W, H, False);
      XFlush(d);
    }
  }
  XShmDetach(d, &shm);
  XCloseDisplay(d);
  shmdt(shm.shmaddr);
  return 0;
}
