# SPDX-License-Identifier: GPL-2.0-or-later
# The end-to-end window benchmark starts the program itself and reads its window back.
target_compile_definitions(bench_window PRIVATE KX_PROGRAM_PATH="$<TARGET_FILE:weihnachten>"
                                                KX_FLOOR_PATH="$<TARGET_FILE:kx_floor_window>")
target_include_directories(bench_window PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_sources(bench_window PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/xvfb_server.cpp)
add_dependencies(bench_window weihnachten kx_floor_window)
# The floor it measures the program against: bare Xlib with MIT-SHM, nothing else.
pkg_check_modules(KX_FLOOR_X11 REQUIRED IMPORTED_TARGET x11 xext)
add_executable(kx_floor_window ${CMAKE_CURRENT_SOURCE_DIR}/floor_window.c)
target_link_libraries(kx_floor_window PRIVATE PkgConfig::KX_FLOOR_X11)
# The peer on Wayland: the same scene and snow through SDL2's own video driver.
add_executable(kx_sdl_window ${CMAKE_CURRENT_SOURCE_DIR}/sdl_window.cpp)
target_link_libraries(kx_sdl_window PRIVATE kx_app PkgConfig::KX_BENCH_PEERS)
target_sources(bench_window PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/sway_server.cpp)
target_compile_definitions(bench_window PRIVATE KX_SDL_PEER_PATH="$<TARGET_FILE:kx_sdl_window>")
add_dependencies(bench_window kx_sdl_window)
