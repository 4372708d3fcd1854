// SPDX-License-Identifier: GPL-2.0-or-later
// The window scale: the user's choice and the desktop's, read from its usual texts.
#include "gfx/window_scale.h"

#include <cerrno>
#include <cstdlib>

namespace kx::gfx {

namespace {

int user_scale = 0;

}  // namespace

int ParseWindowScale(const char* text) {
  if (!text || *text < '0' || *text > '9') return 0;
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (errno != 0 || *end != '\0' || value < 1 || value > WINDOW_SCALE_MAX) return 0;
  return static_cast<int>(value);
}

int SetWindowScale(int factor) {
  if (factor < 0 || factor > WINDOW_SCALE_MAX) return 1;
  user_scale = factor;
  return 0;
}

int UserWindowScale() { return user_scale; }

int DesktopWindowScale(const char* gdk_scale, const char* xft_dpi) {
  if (const int factor = ParseWindowScale(gdk_scale)) return factor;
  if (xft_dpi && *xft_dpi >= '0' && *xft_dpi <= '9') {
    char* end = nullptr;
    errno = 0;
    const double dpi = std::strtod(xft_dpi, &end);
    // The resource may carry a fraction ("144.0"); trailing blanks are the resource file's.
    while (end && (*end == ' ' || *end == '\t')) ++end;
    if (errno == 0 && end && *end == '\0' && dpi < 100000) {
      if (dpi >= 240) return 3;
      if (dpi >= 144) return 2;
    }
  }
  return 1;
}

}  // namespace kx::gfx
