# SPDX-License-Identifier: GPL-2.0-or-later
# The font store generator: reads the console fonts, writes gfx/font_store_stream.cpp.
# The generated source is committed; `cmake --build build --target font_store_stream` rewrites
# it, and the test font_store_stream_reproducible checks that the fonts still give it exactly.
find_package(ZLIB REQUIRED)
set(KX_CONSOLE_FONTS_DIR /usr/share/consolefonts CACHE PATH "Folder of the PSF console fonts")
add_executable(font_store_gen ${CMAKE_CURRENT_SOURCE_DIR}/font_store_gen.cpp
  ${PROJECT_SOURCE_DIR}/runtime/code_page_437.cpp)
target_include_directories(font_store_gen PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(font_store_gen PRIVATE ZLIB::ZLIB)
add_custom_target(font_store_stream
  COMMAND font_store_gen ${KX_CONSOLE_FONTS_DIR} ${PROJECT_SOURCE_DIR}/gfx/font_store_stream.cpp
  COMMENT "Writing gfx/font_store_stream.cpp from the console fonts"
  VERBATIM)
if(KX_BUILD_TESTS)
  add_test(NAME font_store_stream_reproducible
    COMMAND font_store_gen --check ${KX_CONSOLE_FONTS_DIR} ${PROJECT_SOURCE_DIR}/gfx/font_store_stream.cpp)
  set_tests_properties(font_store_stream_reproducible PROPERTIES SKIP_RETURN_CODE 77)
else()
  # Built only when asked for (the font_store_stream target).
  set_target_properties(font_store_gen PROPERTIES EXCLUDE_FROM_ALL ON)
endif()
