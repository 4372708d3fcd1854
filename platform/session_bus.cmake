# SPDX-License-Identifier: GPL-2.0-or-later
# The desktop's session bus (media controls, screen-saver inhibition): sd-bus's header at build
# time; the library itself is loaded at run time, on the threads that talk to the bus.
find_path(KX_SD_BUS_INCLUDE_DIR systemd/sd-bus.h REQUIRED)
target_include_directories(kx_platform PRIVATE ${KX_SD_BUS_INCLUDE_DIR})
target_link_libraries(kx_platform PUBLIC ${CMAKE_DL_LIBS})
