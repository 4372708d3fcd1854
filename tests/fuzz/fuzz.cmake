# SPDX-License-Identifier: GPL-2.0-or-later
# Fuzz targets (libFuzzer, clang only), built with -DKX_BUILD_FUZZ=ON, which also gives every
# library libFuzzer's coverage and the sanitizers (top CMakeLists.txt). tests/fuzz/fuzz_corpus/<name>
# holds each target's seed corpus; tools/run-fuzz.sh builds and runs them.
if(KX_BUILD_FUZZ)
  add_library(kx_fuzz_support STATIC ${CMAKE_CURRENT_LIST_DIR}/fuzz_support.cpp)
  target_link_libraries(kx_fuzz_support PUBLIC kx_runtime)
  target_include_directories(kx_fuzz_support PUBLIC ${CMAKE_CURRENT_LIST_DIR})

  add_custom_target(fuzz_all)
  function(kx_fuzz_target name)
    add_executable(fuzz_${name} ${CMAKE_CURRENT_LIST_DIR}/fuzz_${name}.cpp)
    target_link_libraries(fuzz_${name} PRIVATE kx_fuzz_support ${ARGN})
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    add_dependencies(fuzz_all fuzz_${name})
  endfunction()

  kx_fuzz_target(lzw kx_gfx)               # the font store's decoder
  kx_fuzz_target(terminal_keys kx_runtime)  # bytes from the terminal
  kx_fuzz_target(print kx_gfx)              # text through both consoles
  kx_fuzz_target(graphics kx_gfx)           # drawing with any arguments
  kx_fuzz_target(strings kx_runtime)        # string descriptors and temporaries
  kx_fuzz_target(line_edit kx_gfx)          # the line editor's keys
  kx_fuzz_target(media kx_platform)         # media-control commands, playlists, streams
  target_sources(fuzz_media PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/harness/stream_servers.cpp)
  target_include_directories(fuzz_media PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  kx_fuzz_target(command_line kx_app)       # the program's arguments
  kx_fuzz_target(station kx_app)            # the station's places and the configuration file
  kx_fuzz_target(scale kx_gfx)              # GDK_SCALE, Xft.dpi and the user's factor
  kx_fuzz_target(station_list kx_platform)  # the station directory's answers and the cache
endif()
