# SPDX-License-Identifier: GPL-2.0-or-later
# The whole program with the radio at a test stream, for the program tests.
add_executable(program_probe ${CMAKE_CURRENT_LIST_DIR}/program_probe.cpp)
target_link_libraries(program_probe PRIVATE kx_app)
add_dependencies(kx_tests program_probe)
target_compile_definitions(kx_tests PRIVATE KX_PROGRAM_PROBE="$<TARGET_FILE:program_probe>")
