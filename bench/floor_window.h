/* SPDX-License-Identifier: GPL-2.0-or-later */
/* The floor programs' window: a 302 x 460 window centred on the screen, of the given class,
 * taking exposures and keys, mapped, with a 32-bit MIT-SHM image of its size attached (the
 * segment marked for removal once both sides hold it). */
#ifndef KX_BENCH_FLOOR_WINDOW_H
#define KX_BENCH_FLOOR_WINDOW_H

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <stddef.h>
#include <sys/ipc.h>
#include <sys/shm.h>

enum { W = 302, H = 460 };

struct FloorWindow {
  Display* d;
  Window w;
  XImage* image;
  XShmSegmentInfo shm;
};

/* 0, or 1 when the server or the shared memory fails. */
static int OpenFloorWindow(struct FloorWindow* f, const char* class_name) {
  Display* d = f->d = XOpenDisplay(NULL);
  if (!d || !XShmQueryExtension(d)) return 1;
  const int screen = DefaultScreen(d);
  f->w = XCreateSimpleWindow(d, RootWindow(d, screen), (DisplayWidth(d, screen) - W) / 2,
                             (DisplayHeight(d, screen) - H) / 2, W, H, 0, 0, 0);
  XClassHint hint = {(char*)class_name, (char*)class_name};
  XSetClassHint(d, f->w, &hint);
  XSelectInput(d, f->w, ExposureMask | KeyPressMask);
  XMapWindow(d, f->w);

  XImage* image = f->image = XShmCreateImage(d, DefaultVisual(d, screen), (unsigned)DefaultDepth(d, screen),
                                             ZPixmap, NULL, &f->shm, W, H);
  if (!image || image->bits_per_pixel != 32) return 1;
  f->shm.shmid = shmget(IPC_PRIVATE, (size_t)image->bytes_per_line * H, IPC_CREAT | 0600);
  if (f->shm.shmid < 0) return 1;
  f->shm.shmaddr = image->data = shmat(f->shm.shmid, NULL, 0);
  f->shm.readOnly = False;
  if (f->shm.shmaddr == (char*)-1 || !XShmAttach(d, &f->shm)) return 1;
  XSync(d, False);
  shmctl(f->shm.shmid, IPC_RMID, NULL);
  return 0;
}

static void CloseFloorWindow(struct FloorWindow* f) {
  XShmDetach(f->d, &f->shm);
  XCloseDisplay(f->d);
  shmdt(f->shm.shmaddr);
}

#endif
