# SPDX-License-Identifier: GPL-2.0-or-later
# The radio tests' child program for exit and beep.
add_executable(media_probe ${CMAKE_CURRENT_LIST_DIR}/media_probe.cpp)
target_link_libraries(media_probe PRIVATE kx_platform)
add_dependencies(kx_tests media_probe)
target_compile_definitions(kx_tests PRIVATE KX_MEDIA_PROBE_PATH="$<TARGET_FILE:media_probe>")
