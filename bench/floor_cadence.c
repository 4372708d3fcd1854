/* SPDX-License-Identifier: GPL-2.0-or-later */
/* The cadence floor for bench_window: the least a program costs that keeps the snow loop's
 * rhythm with two threads and does no other work. A 302 x 460 window (class "kxcadence") is
 * shown once; then one thread does nothing but the 2 ms pauses, and the other wakes every
 * 10 ms, puts one pixel through MIT-SHM with a completion and takes the completion back. Every
 * program that draws on one thread and shows on another at that cadence pays at least this,
 * and its X server at least what one put a cycle costs it. Ends at the first key. */
#include <pthread.h>
#include <stdatomic.h>
#include <string.h>
#include <time.h>

#include "floor_window.h"

static atomic_int running = 1;

static void* Pauses(void* unused) {
  (void)unused;
  const struct timespec pause = {0, 2000000};
  while (atomic_load(&running)) clock_nanosleep(CLOCK_MONOTONIC, 0, &pause, NULL);
  return NULL;
}

int main(void) {
  struct FloorWindow f;
  if (OpenFloorWindow(&f, "kxcadence") != 0) return 1;
  Display* d = f.d;
  XImage* image = f.image;
  memset(image->data, 0x40, (size_t)image->bytes_per_line * H);
  GC gc = XCreateGC(d, f.w, 0, NULL);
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
      if (ev.type == Expose && ev.xexpose.count == 0) XShmPutImage(d, f.w, gc, image, 0, 0, 0, 0, W, H, False);
      if (ev.type == completion) pending = 0;
    }
    if (!pending && !done) {
      XShmPutImage(d, f.w, gc, image, 0, 0, 0, 0, 1, 1, True);
      pending = 1;
    }
    XFlush(d);
  }
  atomic_store(&running, 0);
  pthread_join(pauses, NULL);
  CloseFloorWindow(&f);
  return 0;
}
