# SPDX-License-Identifier: GPL-2.0-or-later
# picture_converter: rasterises the SVG pictures at build time (librsvg + cairo). It is a build
# tool, not part of the program, so it is built without the sanitizers: the renderer's own
# libraries are not instrumented and would only add noise to every build.
pkg_check_modules(KX_PICTURE_DEPS REQUIRED IMPORTED_TARGET librsvg-2.0 cairo)
add_executable(picture_converter ${CMAKE_CURRENT_SOURCE_DIR}/picture_converter.cpp)
set_property(TARGET picture_converter PROPERTY COMPILE_OPTIONS -Wall -Wextra)
set_property(TARGET picture_converter PROPERTY LINK_OPTIONS "")
target_link_libraries(picture_converter PRIVATE PkgConfig::KX_PICTURE_DEPS)
