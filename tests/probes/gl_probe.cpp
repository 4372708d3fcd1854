// SPDX-License-Identifier: GPL-2.0-or-later
// Test program for the "OpenGL" driver: sets a 64 x 48 mode with the opengl flag (and the
// mode flags given in hex as the first argument), clears to a known colour, flips and reads
// the colour back from the window on a connection of its own.
// Prints "driver=NAME pixel=RRGGBB"; exit 0 when the colour came back, 1 when it did not,
// 2 when no mode could be set (then "mode=RESULT error=N").
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "gfx/drivers/driver.h"
#include "gfx/drivers/x11/gl_loader.h"
#include "gfx/drivers/x11/x11.h"
#include "gfx/screen.h"
#include "runtime/runtime.h"

using namespace kx;

int main(int argc, char** argv) {
  const uint32_t extra = argc > 1 ? static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 16)) : 0;
  const int result = gfx::ScreenRes(64, 48, 32, 1, static_cast<int32_t>(gfx::MODE_OPENGL | extra), 0);
  if (result != 0 || !gfx::screen_context) {
    std::printf("mode=%d error=%d\n", result, rt::LastError());
    return 2;
  }
  // The program's own view of libGL; the driver made its context current in this thread.
  gfx::GlEntryPoints gl;
  if (!gfx::LoadGlLibrary(&gl) || !gfx::LoadGlProbeEntries(&gl)) return 1;
  gl.ClearColor(0x33 / 255.0f, 0x66 / 255.0f, 0x99 / 255.0f, 1.0f);
  gl.Clear(GL_COLOR_BUFFER_BIT);
  gfx::screen_context->driver->flip();
  gfx::screen_context->driver->poll_events();

  const Window window = gfx::x11.window;
  ::Display* d = XOpenDisplay(nullptr);
  unsigned long pixel = 0;
  for (int i = 0; d && i < 100; ++i) {
    if (XImage* image = XGetImage(d, window, 10, 10, 1, 1, AllPlanes, ZPixmap)) {
      pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
      XDestroyImage(image);
    }
    if (pixel == 0x336699) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    gfx::screen_context->driver->flip();
  }
  if (d) XCloseDisplay(d);
  std::printf("driver=%s pixel=%06lX\n", gfx::screen_context->driver->name, pixel);
  gfx::UnloadGlLibrary(&gl);
  gfx::CloseMode();
  return pixel == 0x336699 ? 0 : 1;
}
