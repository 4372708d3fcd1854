# SPDX-License-Identifier: GPL-2.0-or-later
# The desktop's session bus (screen-saver inhibition): sd-bus's header at build time; the
# library itself is loaded at run time, when a window is shown.
pkg_check_modules(KX_SESSION_BUS REQUIRED libsystemd)
target_include_directories(kx_platform PRIVATE ${KX_SESSION_BUS_INCLUDE_DIRS})
target_link_libraries(kx_platform PUBLIC ${CMAKE_DL_LIBS})
