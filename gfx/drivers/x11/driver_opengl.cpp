// SPDX-License-Identifier: GPL-2.0-or-later
// The "OpenGL" driver: a window with a double-buffered GLX context current in the program's
// thread, for programs that draw with OpenGL themselves. No update thread and no lock: the
// window's events are handled inside flip and poll_events. libGL is loaded at run time.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "gfx/drivers/driver.h"
#include "gfx/drivers/x11/gl_loader.h"
#include "gfx/drivers/x11/gl_settings.h"
#include "gfx/drivers/x11/x11.h"
#include "gfx/screen.h"

namespace kx::gfx {

namespace {

struct GlDriverState {
  GlEntryPoints gl;
  GLXContext context;
  XVisualInfo* visual_info;
  bool samples_requested;
  int samples_left;
  int window_x, window_y;  // where the window sits while not full screen
};

GlDriverState gls;
char extension_text[EXTENSION_TEXT_SIZE];

constexpr GLenum GL_MULTISAMPLE_CAPABILITY = 0x809D;

// ---- Probe ---------------------------------------------------------------------------------

// A small unmapped window with a plain double-buffered RGBA context: loads the entry points,
// fills the extension text and insists on "GL_EXT_bgra".
bool Probe() {
  ::Display* d = x11.display;
  const int screen = x11.screen;
  GlEntryPoints& gl = gls.gl;
  int attributes[] = {GLX_RGBA, GLX_DOUBLEBUFFER, 0};
  XVisualInfo* vi = gl.ChooseVisual(d, screen, attributes);
  if (!vi) return false;
  const Window root = RootWindow(d, screen);
  XSetWindowAttributes wa{};
  wa.colormap = XCreateColormap(d, root, vi->visual, AllocNone);
  wa.border_pixel = 0;
  const Window probe = XCreateWindow(d, root, 0, 0, 8, 8, 0, vi->depth, InputOutput, vi->visual,
                                     CWColormap | CWBorderPixel, &wa);
  bool ok = false;
  if (probe) {
    XStoreName(d, probe, "OpenGL setup");
    if (GLXContext ctx = gl.CreateContext(d, vi, nullptr, True)) {
      if (gl.MakeCurrent(d, probe, ctx)) {
        if (LoadGlProbeEntries(&gl)) {
          const char* glx = gl.QueryExtensionsString ? gl.QueryExtensionsString(d, screen) : nullptr;
          FillExtensionText(extension_text, reinterpret_cast<const char*>(gl.GetString(GL_EXTENSIONS)), glx);
          ok = HasExtension(extension_text, "GL_EXT_bgra") != 0;
        }
        if (ok) LoadGlConfigEntries(&gl, d);
        gl.MakeCurrent(d, 0, nullptr);
      }
      gl.DestroyContext(d, ctx);
    }
    XDestroyWindow(d, probe);
  }
  XFreeColormap(d, wa.colormap);
  XFree(vi);
  return ok;
}

// ---- Framebuffer configuration -----------------------------------------------------------

struct ConfigQuery {
  GlEntryPoints* gl;
  ::Display* display;
  int screen;
  XVisualInfo* found;
};

bool QueryConfig(const int* list, void* context) {
  auto* q = static_cast<ConfigQuery*>(context);
  int count = 0;
  GLXFBConfig* configs = q->gl->ChooseFBConfig(q->display, q->screen, list, &count);
  if (!configs) return false;
  if (count > 0) q->found = q->gl->GetVisualFromFBConfig(q->display, configs[0]);
  XFree(configs);
  return q->found != nullptr;
}

// The plain choice from the classic description: the requested sizes, then any double
// buffered RGBA visual.
XVisualInfo* ChoosePlainVisual(::Display* d, int screen, const GlSettings& s) {
  int classic[] = {GLX_RGBA, GLX_DOUBLEBUFFER, GLX_BUFFER_SIZE, s.color_bits, GLX_RED_SIZE, s.red_bits,
                   GLX_GREEN_SIZE, s.green_bits, GLX_BLUE_SIZE, s.blue_bits, GLX_ALPHA_SIZE, s.alpha_bits,
                   GLX_DEPTH_SIZE, s.depth_bits, GLX_STENCIL_SIZE, s.stencil_bits,
                   GLX_ACCUM_RED_SIZE, s.accum_red_bits, GLX_ACCUM_GREEN_SIZE, s.accum_green_bits,
                   GLX_ACCUM_BLUE_SIZE, s.accum_blue_bits, GLX_ACCUM_ALPHA_SIZE, s.accum_alpha_bits, 0};
  if (XVisualInfo* vi = gls.gl.ChooseVisual(d, screen, classic)) return vi;
  int bare[] = {GLX_RGBA, GLX_DOUBLEBUFFER, 0};
  return gls.gl.ChooseVisual(d, screen, bare);
}

// ---- Window --------------------------------------------------------------------------------

// The monitor under the window's centre.
ScreenArea MonitorOfWindow() {
  const WindowState& ws = window_state;
  const int centre[2] = {gls.window_x + ws.mode_w / 2, gls.window_y + ws.mode_h / 2};
  return MonitorArea(x11.display, x11.screen, centre);
}

// window_init: at start and at every switch. The window and its context stay; only its place
// and state change. Full screen needs a monitor of exactly the mode's size (the display
// mode is not changed under other programs' windows), else the switch fails.
int GlWindowInit() {
  WindowState& ws = window_state;
  ::Display* d = x11.display;
  const bool full = (ws.mode_flags & MODE_FULLSCREEN) != 0;
  ScreenArea area{gls.window_x, gls.window_y, ws.mode_w, ws.mode_h};
  if (full) {
    const ScreenArea monitor = MonitorOfWindow();
    if (monitor.w != ws.mode_w || monitor.h != ws.mode_h) return -1;
    area = monitor;
  }
  if (!x11.window) {
    if (CreateDriverWindow(area.x, area.y, area.w, area.h, false) != 0) return -1;
  } else {
    // The state hint only reaches a window manager while the window is unmapped.
    Atom state = x11.net_wm_state_fullscreen;
    if (full)
      XChangeProperty(d, x11.window, x11.net_wm_state, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&state), 1);
    else
      XDeleteProperty(d, x11.window, x11.net_wm_state);
    XMoveResizeWindow(d, x11.window, area.x, area.y, static_cast<unsigned>(area.w), static_cast<unsigned>(area.h));
    XMapRaised(d, x11.window);
    XSetInputFocus(d, x11.window, RevertToParent, CurrentTime);
    XFlush(d);
  }
  ws.is_active = 1;
  return 0;
}

// window_exit for the switch: hide the window.
void GlHide() {
  const WindowState& ws = window_state;
  if (x11.display && x11.window) {
    if (!(ws.mode_flags & MODE_FULLSCREEN)) {
      Window child;
      XTranslateCoordinates(x11.display, x11.window, RootWindow(x11.display, x11.screen), 0, 0, &gls.window_x,
                            &gls.window_y, &child);
    }
    XUnmapWindow(x11.display, x11.window);
    XSync(x11.display, False);
  }
}

void GlPaint(int, int, int, int) {}

// ---- Operations ----------------------------------------------------------------------------

void GlStop() {
  ::Display* d = x11.display;
  if (gls.gl.library && d) {
    if (gls.context) {
      gls.gl.MakeCurrent(d, 0, nullptr);
      gls.gl.DestroyContext(d, gls.context);
    }
    if (x11.window) XDestroyWindow(d, x11.window);
    if (x11.colormap) XFreeColormap(d, x11.colormap);
    XSync(d, False);
  }
  x11.window = 0;
  x11.colormap = 0;
  gls.context = nullptr;
  if (gls.visual_info) XFree(gls.visual_info);
  gls.visual_info = nullptr;
  UnloadGlLibrary(&gls.gl);
}

int GlInit(const char* title, int w, int h, int depth, int refresh_rate, uint32_t flags) {
  if (depth < 8) depth = 8;
  std::memset(&window_state, 0, sizeof window_state);
  x11 = X11State{};
  gls = GlDriverState{};
  if (!(flags & MODE_OPENGL) || (flags & MODE_NO_FRAME)) return -1;
  if (!LoadGlLibrary(&gls.gl)) return -1;
  window_state.hooks = WindowHooks{GlWindowInit, GlHide, GlPaint, nullptr, nullptr, nullptr};
  window_state.system = &X11WindowSystem;
  if (StartWindow(title, w, h, depth, refresh_rate, flags) != 0) return -1;
  WindowState& ws = window_state;
  ::Display* d = x11.display;
  int error_base, event_base;
  if (!gls.gl.QueryExtension(d, &error_base, &event_base)) return -1;  // no GLX on this display
  if (!Probe()) return -1;

  ApplyGlDefaults(&gl_settings, screen_context ? screen_context->depth : depth, flags);
  int list[GL_ATTRIBUTE_WORDS];
  const int samples_index = BuildGlAttributes(gl_settings, list);
  ConfigQuery query{&gls.gl, d, x11.screen, nullptr};
  if (gls.gl.ChooseFBConfig && ChooseWithSampleLowering(list, samples_index, QueryConfig, &query))
    gls.visual_info = query.found;
  else
    gls.visual_info = ChoosePlainVisual(d, x11.screen, gl_settings);
  if (!gls.visual_info) return -1;
  gls.samples_requested = samples_index >= 0;
  gls.samples_left = samples_index >= 0 ? list[samples_index] : 0;

  x11.visual = gls.visual_info->visual;
  x11.visual_depth = gls.visual_info->depth;
  const ScreenArea at = CentreOnPointerMonitor(d, x11.screen, ws.mode_w, ws.mode_h);
  gls.window_x = at.x;
  gls.window_y = at.y;
  if (GlWindowInit() != 0) return -1;

  gls.context = gls.gl.CreateContext(d, gls.visual_info, nullptr, True);
  if (!gls.context) return -1;
  if (!gls.gl.MakeCurrent(d, x11.window, gls.context)) return -1;
  if (gls.samples_requested && gls.samples_left > 0) gls.gl.Enable(GL_MULTISAMPLE_CAPABILITY);
  return 0;
}

void GlExit() {
  GlStop();
  StopWindow();
}

void GlNoLock() {}

void GlPollEvents() {
  if (window_state.is_active) RefreshKeyStates();
  PumpMessages();
}

// Presents the back buffer; the window's events follow, as after every page flip.
void GlFlip() {
  if (x11.display && x11.window && gls.context) gls.gl.SwapBuffers(x11.display, x11.window);
  PumpMessages();
}

// Display sizes of exactly the depth asked (X depth 24 counts as 32).
int* GlFetchModes(int depth, int* count) {
  return FetchDisplayModes(depth, count, ModeDepthMatch::kExact);
}

}  // namespace

const DisplayDriver DriverOpenGl = {
    "OpenGL",       GlInit,         GlExit,         GlNoLock,     GlNoLock,     nullptr,
    WindowFrameSleep, WindowGetMouse, WindowSetMouse, WindowSetTitle, WindowSetPos, GlFetchModes,
    GlFlip,         GlPollEvents,
};

}  // namespace kx::gfx
