# SPDX-License-Identifier: GPL-2.0-or-later
# Fuzz targets (libFuzzer, clang only), built with -DKX_BUILD_FUZZ=ON; tools/run-fuzz.sh runs them.
if(KX_BUILD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "KX_BUILD_FUZZ needs clang: configure with CC=clang CXX=clang++")
  endif()
  # The decoder's sources are compiled into the target so that libFuzzer sees their coverage.
  add_executable(fuzz_lzw
    ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_lzw.cpp
    ${PROJECT_SOURCE_DIR}/gfx/font_store.cpp
    ${PROJECT_SOURCE_DIR}/gfx/font_store_stream.cpp)
  target_include_directories(fuzz_lzw PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(fuzz_lzw PRIVATE -fsanitize=fuzzer,address,undefined
    -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(fuzz_lzw PRIVATE -fsanitize=fuzzer,address,undefined)
endif()
