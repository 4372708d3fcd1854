# SPDX-License-Identifier: GPL-2.0-or-later
# Helper program for the OpenGL driver tests.
add_executable(gl_probe ${CMAKE_CURRENT_LIST_DIR}/gl_probe.cpp)
target_link_libraries(gl_probe PRIVATE kx_gfx)
add_dependencies(kx_tests gl_probe)
target_compile_definitions(kx_tests PRIVATE KX_GL_PROBE="$<TARGET_FILE:gl_probe>")
