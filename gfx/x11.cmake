# SPDX-License-Identifier: GPL-2.0-or-later
# The X11 window side and the drivers built on it.
pkg_check_modules(KX_X11 REQUIRED IMPORTED_TARGET x11 xext xrandr xscrnsaver)
target_link_libraries(kx_gfx PUBLIC PkgConfig::KX_X11 Threads::Threads)
