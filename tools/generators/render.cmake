# SPDX-License-Identifier: GPL-2.0-or-later
# render_png: the program's framebuffer as a PNG (README screenshot, AppStream screenshot).
pkg_check_modules(KX_RENDER_CAIRO REQUIRED IMPORTED_TARGET cairo)
add_executable(render_png ${CMAKE_CURRENT_SOURCE_DIR}/render_png.cpp)
target_link_libraries(render_png PRIVATE kx_app PkgConfig::KX_RENDER_CAIRO)
if(NOT KX_BUILD_TESTS)
  set_target_properties(render_png PROPERTIES EXCLUDE_FROM_ALL ON)   # `--target render_png`
endif()
