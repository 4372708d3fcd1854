# SPDX-License-Identifier: GPL-2.0-or-later
# Helper program for the terminal tests: runs console statements given on its command line.
add_executable(console_probe ${CMAKE_CURRENT_LIST_DIR}/console_probe.cpp)
target_link_libraries(console_probe PRIVATE kx_gfx)
add_dependencies(kx_tests console_probe)
target_compile_definitions(kx_tests PRIVATE KX_CONSOLE_PROBE="$<TARGET_FILE:console_probe>")
