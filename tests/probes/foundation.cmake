# SPDX-License-Identifier: GPL-2.0-or-later
# Helper program for the exit-order test.
add_executable(exit_order_probe ${CMAKE_CURRENT_LIST_DIR}/exit_order_probe.cpp)
target_link_libraries(exit_order_probe PRIVATE kx_gfx)
add_dependencies(kx_tests exit_order_probe)
target_compile_definitions(kx_tests PRIVATE KX_EXIT_ORDER_PROBE="$<TARGET_FILE:exit_order_probe>")
