/* SPDX-License-Identifier: GPL-2.0-or-later */
/* The cadence floor for bench_window: the least a program costs that keeps the snow loop's
 * rhythm with two threads and does no other work. A 302 x 460 window (class "kxcadence") is
 * shown once; then one thread does nothing but the 2 ms pauses, and the other wakes every
 * 10 ms, puts one pixel through MIT-SHM with a completion and takes the completion back. Every
 * program that draws on one thread and shows on another at that cadence pays at least this,
 * and its X server at least what one put a cycle costs it. Ends at the first key. */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdint.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <time.h>

enum { W = 302, H = 460 };

static atomic_int running = 1;

static void* Pauses(void* unused) {
  (void)unused;
  const struct timespec pause = {0, 2000000};
  while (atomic_load(&running)) clock_nanosleep(CLOCK_MONOTONIC, 0, &pause, NULL);
  return NULL;
}

int main(void) {
  Display* d = XOpenDisplay(NULL);
  if (!d || !XShmQueryExtension(d)) return 1;
  const int screen = DefaultScreen(d);
  Window w = XCreateSimpleWindow(d, RootWindow(d, screen), (DisplayWidth(d, screen) - W) / 2,
                                 (DisplayHeight(d, screen) - H) / 2, W, H, 0, 0, 0);
  XClassHint hint = {"kxcadence", "kxcadence"};
  XSetClassHint(d, w, &hint);
  XSelectInput(d, w, ExposureMask | KeyPressMask);
  XMapWindow(d, w);

  XShmSegmentInfo shm;
  XImage* image = XShmCreateImage(d, DefaultVisual(d, screen), (unsigned)DefaultDepth(d, screen), ZPixmap, NULL,
                                  &shm, W, H);
  if (!image) return 1;
  shm.shmid = shmget(IPC_PRIVATE, (size_t)image->bytes_per_line * H, IPC_CREAT | 0600);
  if (shm.shmid < 0) return 1;
  shm.shmaddr = image->data = shmat(shm.shmid, NULL, 0);
  shm.readOnly = False;
  if (shm.shmaddr == (char*)-1 || !XShmAttach(d, &shm)) return 1;
  XSync(d, False);
  shmctl(shm.shmid, IPC_RMID, NULL);
  memset(image->data, 0x40, (size_t)image->bytes_per_line * H);
  GC gc = XCreateGC(d, w, 0, NULL);
  const int completion = XShmGetEventBase(d) + ShmCompletion;

  pthread_t pauses;
  if (pthread_create(&pauses, NULL, Pauses, NULL) != 0) return 1;
  const struct timespec cycle = {0, 10000000};
  int pending = 0, done = 0;
  while (!done) {
    clock_nanosleep(CLOCK_MONOTONIC, 0, &cycle, NULL);
    while (XPending(d)) {
      XEvent ev;
      XNextEvent(d, &ev);
      if (ev.type == KeyPress) done = 1;
      if (ev.type == Expose && ev.xexpose.count == 0) XShmPutImage(d, w, gc, image, 0, 0, 0, 0, W, H, False);
      if (ev.type == completion) pending = 0;
    }
    if (!pending && !done) {
      XShmPutImage(d, w, gc, image, 0, 0, 0, 0, 1, 1, True);
      pending = 1;
    }
    XFlush(d);
  }
  atomic_store(&running, 0);
  pthread_join(pauses, NULL);
  XShmDetach(d, &shm);
  XCloseDisplay(d);
  shmdt(shm.shmaddr);
  return 0;
}
