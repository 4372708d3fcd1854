// SPDX-License-Identifier: GPL-2.0-or-later
// The whole factor by which a window shows its picture: asked for by the user (--scale), else
// by the desktop (GDK_SCALE, else the Xft.dpi resource), else 1. Every picture pixel becomes
// a square of factor x factor screen pixels; mouse positions still arrive in picture pixels.
#pragma once

namespace kx::gfx {

inline constexpr int WINDOW_SCALE_MAX = 8;

// The user's factor, 1..WINDOW_SCALE_MAX, for the windows opened from now on; 0 goes back to
// the desktop's. Anything else is refused: 1 (not possible), 0 done.
int SetWindowScale(int factor);
// The user's factor, 0 when none was set.
int UserWindowScale();

// The desktop's factor from the text of GDK_SCALE and of the Xft.dpi resource (either may be
// null): GDK_SCALE when it is a whole number 1..WINDOW_SCALE_MAX, else 3 from 240 dpi and 2
// from 144 dpi, else 1. Garbage, zero, negative and huge values count as absent.
int DesktopWindowScale(const char* gdk_scale, const char* xft_dpi);

// Parses a whole factor 1..WINDOW_SCALE_MAX written in decimal with nothing around it;
// 0 when the text is anything else.
int ParseWindowScale(const char* text);

}  // namespace kx::gfx
