// SPDX-License-Identifier: GPL-2.0-or-later
// The X11 monitors: where a window opens (XRandR, the pointer's monitor), the display's
// modes for fetch_modes, and the window's enlargement from the user's or desktop's factor.
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gfx/drivers/x11/x11.h"
#include "gfx/window_scale.h"

namespace kx::gfx {

namespace {

// The Xft.dpi resource of the display as text, empty when it has none.
std::string XftDpi(Display* d) {
  const char* resources = XResourceManagerString(d);
  if (!resources) return {};
  const std::string text = resources;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (line.rfind("Xft.dpi:", 0) == 0) {
      size_t v = 8;
      while (v < line.size() && (line[v] == ' ' || line[v] == '\t')) ++v;
      return line.substr(v);
    }
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return {};
}

}  // namespace

// The window's factor: the user's, else the desktop's; lowered until the window fits the
// screen, so that a huge factor never makes a window no one can see whole.
int EffectiveScale(Display* d, int screen, int w, int h) {
  int scale = UserWindowScale();
  if (scale == 0) scale = DesktopWindowScale(std::getenv("GDK_SCALE"), XftDpi(d).c_str());
  if (w <= 0 || h <= 0) return 1;
  while (scale > 1 && (w * scale > DisplayWidth(d, screen) || h * scale > DisplayHeight(d, screen))) --scale;
  return scale;
}

Placement CentreOnPointerMonitor(Display* d, int screen, int w, int h) {
  const Window root = RootWindow(d, screen);
  Placement area{0, 0, DisplayWidth(d, screen), DisplayHeight(d, screen)};
  Window root_return, child;
  int px = 0, py = 0, wx, wy;
  unsigned int mask;
  const bool pointer = XQueryPointer(d, root, &root_return, &child, &px, &py, &wx, &wy, &mask) && root_return == root;
  int event_base, error_base, count = 0;
  XRRMonitorInfo* monitors = nullptr;
  if (XRRQueryExtension(d, &event_base, &error_base)) monitors = XRRGetMonitors(d, root, True, &count);
  if (monitors && count > 0) {
    int chosen = -1;
    for (int i = 0; i < count && chosen < 0; ++i) {
      const XRRMonitorInfo& m = monitors[i];
      if (pointer && px >= m.x && py >= m.y && px < m.x + m.width && py < m.y + m.height) chosen = i;
    }
    for (int i = 0; i < count && chosen < 0; ++i)
      if (monitors[i].primary) chosen = i;
    if (chosen < 0) chosen = 0;
    const XRRMonitorInfo& m = monitors[chosen];
    if (m.width > 0 && m.height > 0) area = Placement{m.x, m.y, m.width, m.height};
  }
  if (monitors) XRRFreeMonitors(monitors);
  // Larger than the monitor: its top-left corner, so that the title bar stays reachable.
  const int x = area.x + (w < area.w ? (area.w - w) >> 1 : 0);
  const int y = area.y + (h < area.h ? (area.h - h) >> 1 : 0);
  return Placement{x, y, area.w, area.h};
}

int* FetchDisplayModes(int depth, int* count, ModeDepthMatch match) {
  *count = 0;
  ::Display* d = OpenDisplayBounded(nullptr);
  if (!d) return nullptr;
  const int screen = DefaultScreen(d);
  int x_depth = DefaultDepth(d, screen);
  if (x_depth == 24) x_depth = 32;
  if (match == ModeDepthMatch::kPaired) {
    if (x_depth == 15) x_depth = 16;
    if (depth == 15) depth = 16;
    if (depth == 24) depth = 32;
  } else if (match == ModeDepthMatch::kSurface && x_depth == 16 &&
             DefaultVisual(d, screen)->green_mask == 0x3E0) {
    x_depth = 15;
  }
  std::vector<int> sizes;
  int event_base, error_base;
  if (x_depth == depth && XRRQueryExtension(d, &event_base, &error_base)) {
    if (XRRScreenResources* res = XRRGetScreenResourcesCurrent(d, RootWindow(d, screen))) {
      for (int i = 0; i < res->nmode; ++i) {
        const int entry = static_cast<int>((res->modes[i].width << 16) | (res->modes[i].height & 0xFFFF));
        if (std::find(sizes.begin(), sizes.end(), entry) == sizes.end()) sizes.push_back(entry);
      }
      XRRFreeScreenResources(res);
    }
  }
  XCloseDisplay(d);
  if (sizes.empty()) return nullptr;
  int* out = static_cast<int*>(std::malloc(sizes.size() * sizeof(int)));
  if (!out) return nullptr;
  std::memcpy(out, sizes.data(), sizes.size() * sizeof(int));
  *count = static_cast<int>(sizes.size());
  return out;
}

}  // namespace kx::gfx
