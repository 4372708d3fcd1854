// SPDX-License-Identifier: GPL-2.0-or-later
// The present pipeline of the window drivers that keep a surface of their own: the update
// loop, the conversion of the columns that drawing marked into the surface, the whole-factor
// enlargement and the rectangles to send. A driver supplies its transport: the surface, and how its
// rectangles reach the screen.
#pragma once
#include <cstdint>
#include <vector>

#include "gfx/drivers/blitters.h"

namespace kx::gfx {

// Surface pixels: x, y from the surface's corner.
struct PresentRect {
  int x, y, w, h;
};

// Where the picture goes, described by the transport whenever it lays the picture out.
struct PresentSurface {
  uint8_t* picture;      // the picture's top-left pixel in the surface
  int pitch;             // bytes from one surface row to the next
  int bytes_per_pixel;   // 1 to 4
  int x_offset, y_offset;  // the picture's corner in the surface
  int scale;             // whole-factor enlargement, 1 to 8
  bool holds_frame;      // the surface takes the framebuffer's own bytes: no conversion
  int band_bytes;        // convert and note large frames in bands of about this size; 0: whole
};

// What a driver supplies. The window lock is held in start, stop, before_update,
// changed_rows and refresh_keys; not in wait_idle and send.
struct PresentTransport {
  int (*start)();  // window_init: the window and the surface (PresentLayOut); 0 or -1
  void (*stop)();  // window_exit: the surface (PresentForget) and the window
  void (*wait_idle)();       // optional, each cycle first: until the server has read the surface
  void (*before_update)();   // optional, before the conversion
  void (*changed_rows)(int first, int last);  // optional: framebuffer rows first..last changed
  void (*refresh_keys)();    // the key states, while the window has the focus
  void (*send)(const std::vector<PresentRect>& rects);  // the noted rectangles, in order
  bool update_hidden_fullscreen;  // false: nothing is converted while full screen lacks the focus
};

// The transport's start and stop run the loop under it; the drivers' thread_main calls this.
void PresentLoop(const PresentTransport& transport);

// The surface from now on (lock held): every row is marked, and
// the mouse positions follow the picture's place and enlargement.
void PresentLayOut(const PresentSurface& surface);
// No surface from now on (lock held); what was noted is dropped.
void PresentForget();

// The mode's blitter: chosen at its first start (the program's thread then waits for the
// start) and kept, so that the switches never read the screen's state while it draws.
// dest_bits 0: the surface has no blitter. PresentNewMode forgets it.
BlitFunction PresentBlitter(int dest_bits, int red_low);
void PresentNewMode();

// Clips a paint request to the area_w x area_h from the corner; false when nothing is left.
bool PresentClip(int* x, int* y, int* w, int* h, int area_w, int area_h);

}  // namespace kx::gfx
