// SPDX-License-Identifier: GPL-2.0-or-later
// The X11 monitors: which one a window opens or goes full screen on (XRandR), its refresh
// rate, the display's modes for fetch_modes, and the window's factor from the user or desktop.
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
  // Scans the resource manager text one line at a time for a line that begins with "Xft.dpi:" and
  // returns what follows it, less its leading spaces and tabs. Trailing blanks stay. No resource
  // text, or no such line, gives an empty string.
  const char* resources = XResourceManagerString(d);
  if (!resources) return {};
  const std::string text = resources;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    // rfind at position 0 only tests for a prefix, so a line that merely contains the key
    // elsewhere does not match.
    if (line.rfind("Xft.dpi:", 0) == 0) {
      // 8 is the length of "Xft.dpi:".
      size_t v = 8;
      while (v < line.size() && (line[v] == ' ' || line[v] == '\t')) ++v;
      return line.substr(v);
    }
    // A last line with no newline ends the scan after it has been checked.
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return {};
}

}  // namespace

// The window's factor: the user's, else the desktop's; lowered until the window fits the
// screen, so that a huge factor never makes a window no one can see whole.
int EffectiveScale(Display* d, int screen, int w, int h) {
  // A user factor of 0 means none was set; the desktop's factor then comes from GDK_SCALE and
  // Xft.dpi.
  int scale = UserWindowScale();
  if (scale == 0) scale = DesktopWindowScale(std::getenv("GDK_SCALE"), XftDpi(d).c_str());
  // A size that is not positive gives 1. Otherwise the loop lowers the factor until both scaled
  // sides fit. For example, 640x480 at 3 on a 1920x1080 screen gives 1440 > 1080, so the factor
  // drops to 2 (1280x960).
  if (w <= 0 || h <= 0) return 1;
  while (scale > 1 && (w * scale > DisplayWidth(d, screen) || h * scale > DisplayHeight(d, screen))) --scale;
  return scale;
}

// The area starts as the whole screen. With XRandR monitors, the chosen one is the monitor holding
// point, else the primary, else the first. A null point skips the first search.
ScreenArea MonitorArea(Display* d, int screen, const int* point) {
  ScreenArea area{0, 0, DisplayWidth(d, screen), DisplayHeight(d, screen)};
  int event_base, error_base, count = 0;
  XRRMonitorInfo* monitors = nullptr;
  if (XRRQueryExtension(d, &event_base, &error_base)) monitors = XRRGetMonitors(d, RootWindow(d, screen), True, &count);
  if (monitors && count > 0) {
    int chosen = -1;
    for (int i = 0; i < count && chosen < 0 && point; ++i) {
      const XRRMonitorInfo& m = monitors[i];
      // Right and bottom edges are exclusive, so a point on a shared border belongs to the monitor
      // to its right or below.
      if (point[0] >= m.x && point[1] >= m.y && point[0] < m.x + m.width && point[1] < m.y + m.height) chosen = i;
    }
    for (int i = 0; i < count && chosen < 0; ++i)
      if (monitors[i].primary) chosen = i;
    if (chosen < 0) chosen = 0;
    const XRRMonitorInfo& m = monitors[chosen];
    // A monitor reporting no width or height leaves the whole-screen area in place.
    if (m.width > 0 && m.height > 0) area = ScreenArea{m.x, m.y, m.width, m.height};
  }
  if (monitors) XRRFreeMonitors(monitors);
  return area;
}

ScreenArea CentreOnPointerMonitor(Display* d, int screen, int w, int h) {
  Window root_return, child;
  int pointer[2] = {0, 0}, wx, wy;
  unsigned int mask;
  const Window root = RootWindow(d, screen);
  const bool on_screen = XQueryPointer(d, root, &root_return, &child, &pointer[0], &pointer[1], &wx, &wy, &mask) &&
                         root_return == root;
  // A pointer on another screen passes no point, so the primary monitor is chosen.
  const ScreenArea area = MonitorArea(d, screen, on_screen ? pointer : nullptr);
  // Larger than the monitor: its top-left corner, so that the title bar stays reachable.
  const int x = area.x + (w < area.w ? (area.w - w) >> 1 : 0);
  const int y = area.y + (h < area.h ? (area.h - h) >> 1 : 0);
  return ScreenArea{x, y, area.w, area.h};
}

bool HaveRandr12(Display* d) {
  int event_base, error_base, major = 0, minor = 0;
  return XRRQueryExtension(d, &event_base, &error_base) && XRRQueryVersion(d, &major, &minor) &&
         (major > 1 || (major == 1 && minor >= 2));
}

// The first pass looks only at the primary output; the second takes any output. An output is
// usable when it is connected and drives a CRTC.
bool FindCrtc(Display* d, Window root, XRRScreenResources* res, RRCrtc* crtc, RROutput* output) {
  RROutput primary = XRRGetOutputPrimary(d, root);
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 0; i < res->noutput; ++i) {
      if (pass == 0 && res->outputs[i] != primary) continue;
      XRROutputInfo* info = XRRGetOutputInfo(d, res, res->outputs[i]);
      if (!info) continue;
      const bool usable = info->connection == RR_Connected && info->crtc != 0;
      if (usable) {
        *crtc = info->crtc;
        *output = res->outputs[i];
      }
      XRRFreeOutputInfo(info);
      if (usable) return true;
    }
  }
  return false;
}

// The rate is the pixel clock divided by the pixels per frame, rounded. For example, 148500000 /
// (2200 * 1125) gives 60. It is 0 when XRandR 1.2, the resources or the CRTC are missing.
int MonitorRefreshRate(Display* d, int screen) {
  if (!HaveRandr12(d)) return 0;
  const Window root = RootWindow(d, screen);
  XRRScreenResources* res = XRRGetScreenResourcesCurrent(d, root);
  if (!res) return 0;
  int rate = 0;
  RRCrtc crtc;
  RROutput output;
  if (FindCrtc(d, root, res, &crtc, &output)) {
    if (XRRCrtcInfo* ci = XRRGetCrtcInfo(d, res, crtc)) {
      for (int k = 0; k < res->nmode; ++k) {
        const XRRModeInfo& m = res->modes[k];
        // Modes with zero totals are skipped so the division never has a zero divisor.
        if (m.id != ci->mode || m.hTotal == 0 || m.vTotal == 0) continue;
        rate = static_cast<int>(static_cast<double>(m.dotClock) / (static_cast<double>(m.hTotal) * m.vTotal) + 0.5);
      }
      XRRFreeCrtcInfo(ci);
    }
  }
  XRRFreeScreenResources(res);
  return rate;
}

// Opens a connection of its own and closes it before returning. The result is a malloc'd array of
// unique width<<16 | height entries, so the caller releases it with free.
int* FetchDisplayModes(int depth, int* count, ModeDepthMatch match) {
  *count = 0;
  ::Display* d = OpenDisplayBounded(nullptr);
  if (!d) return nullptr;
  const int screen = DefaultScreen(d);
  int x_depth = DefaultDepth(d, screen);
  if (x_depth == 24) x_depth = 32;
  // kPaired treats 15 as 16 and 24 as 32 on both sides. kSurface tells a 15-bit visual (green mask
  // 0x3E0) apart from a 16-bit one.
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
  // Modes are listed only when the depths match; otherwise the result is null with count 0.
  if (x_depth == depth && XRRQueryExtension(d, &event_base, &error_base)) {
    if (XRRScreenResources* res = XRRGetScreenResourcesCurrent(d, RootWindow(d, screen))) {
      for (int i = 0; i < res->nmode; ++i) {
        // For example, 1920x1080 becomes 0x07800438.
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
