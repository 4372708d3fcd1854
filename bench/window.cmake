# SPDX-License-Identifier: GPL-2.0-or-later
# The end-to-end window benchmark starts the program itself and reads its window back.
target_compile_definitions(bench_window PRIVATE KX_PROGRAM_PATH="$<TARGET_FILE:weihnachten>"
                                                KX_FLOOR_PATH="$<TARGET_FILE:kx_floor_window>"
                                                KX_CADENCE_FLOOR_PATH="$<TARGET_FILE:kx_floor_cadence>"
                                                KX_SDL_PEER_PATH="$<TARGET_FILE:kx_sdl_peer_window>")
target_include_directories(bench_window PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_sources(bench_window PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/window_bench.cpp
                                    ${PROJECT_SOURCE_DIR}/tests/harness/xvfb_server.cpp)
add_dependencies(bench_window weihnachten kx_floor_window kx_floor_cadence kx_sdl_peer_window)
# The floor it measures the program against: bare Xlib with MIT-SHM, nothing else.
pkg_check_modules(KX_FLOOR_X11 REQUIRED IMPORTED_TARGET x11 xext)
add_executable(kx_floor_window ${CMAKE_CURRENT_SOURCE_DIR}/floor_window.c)
target_link_libraries(kx_floor_window PRIVATE PkgConfig::KX_FLOOR_X11)
# The cadence floor: the snow loop's two threads and their rhythm with no work done.
find_package(Threads REQUIRED)
add_executable(kx_floor_cadence ${CMAKE_CURRENT_SOURCE_DIR}/floor_cadence.c)
target_link_libraries(kx_floor_cadence PRIVATE PkgConfig::KX_FLOOR_X11 Threads::Threads)
# The SDL2 peer it measures the program against: the same scene and snowflakes through SDL2's
# window surface; it takes the pictures from their generated run lists (and the page set-up
# their fill uses), nothing else of ours.
pkg_check_modules(KX_PEER_SDL2 REQUIRED IMPORTED_TARGET sdl2)
set(KX_PEER_PICTURE_RUNS ${PROJECT_BINARY_DIR}/app/generated/picture_runs.cpp)
set_source_files_properties(${KX_PEER_PICTURE_RUNS} PROPERTIES GENERATED TRUE)
add_executable(kx_sdl_peer_window ${CMAKE_CURRENT_SOURCE_DIR}/sdl_peer_window.cpp
                                  ${PROJECT_SOURCE_DIR}/app/pictures.cpp ${KX_PEER_PICTURE_RUNS}
                                  ${PROJECT_SOURCE_DIR}/runtime/page_populate.cpp)
target_include_directories(kx_sdl_peer_window PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(kx_sdl_peer_window PRIVATE PkgConfig::KX_PEER_SDL2)
add_dependencies(kx_sdl_peer_window kx_pictures)
# The Wayland runs start their own sway.
target_sources(bench_window PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/window_wayland.cpp
                                    ${PROJECT_SOURCE_DIR}/tests/harness/sway_server.cpp)
