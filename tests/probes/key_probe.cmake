# SPDX-License-Identifier: GPL-2.0-or-later
# The terminal key tests drive this program through a pseudo-terminal.
add_executable(kx_key_probe ${CMAKE_CURRENT_LIST_DIR}/key_probe.cpp)
target_link_libraries(kx_key_probe PRIVATE kx_runtime)
add_dependencies(kx_tests kx_key_probe)
target_compile_definitions(kx_tests PRIVATE KX_KEY_PROBE_PATH="$<TARGET_FILE:kx_key_probe>")
target_link_libraries(kx_tests PRIVATE util)
