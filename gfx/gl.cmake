# SPDX-License-Identifier: GPL-2.0-or-later
# The OpenGL driver loads libGL at run time; only the GLX headers and dlopen are needed here.
target_link_libraries(kx_gfx PUBLIC ${CMAKE_DL_LIBS})
