# SPDX-License-Identifier: GPL-2.0-or-later
# The media module: everything that needs FFmpeg (streams) or ALSA (sound) is one shared object
# of ours that the radio's worker loads with dlopen when it first needs it, so the program
# itself maps none of those libraries. It is installed in the package's private library folder
# and found relative to the program; in the build tree it lies in lib/weihnachten.
pkg_check_modules(KX_MEDIA REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil libswresample alsa)
file(GLOB KX_MEDIA_MODULE_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/media_module/*.cpp)
add_library(kx_media_module MODULE ${KX_MEDIA_MODULE_SOURCES})
target_include_directories(kx_media_module PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(kx_media_module PRIVATE PkgConfig::KX_MEDIA Threads::Threads)
target_compile_definitions(kx_media_module PRIVATE KX_VERSION="${PROJECT_VERSION}")
set(KX_MEDIA_MODULE_BUILD_DIR ${PROJECT_BINARY_DIR}/lib/weihnachten)
set_target_properties(kx_media_module PROPERTIES
  OUTPUT_NAME weihnachten-media PREFIX "" SUFFIX ".so"
  CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
  LIBRARY_OUTPUT_DIRECTORY ${KX_MEDIA_MODULE_BUILD_DIR})
install(TARGETS kx_media_module LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/weihnachten)

# Where the program looks, relative to its own folder: the installed layout (the program may go
# to bin or, in the Debian package, games), then the build tree (programs one folder deep).
file(RELATIVE_PATH KX_MEDIA_MODULE_REL_INSTALL ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR}/weihnachten)
file(RELATIVE_PATH KX_MEDIA_MODULE_REL_BUILD ${PROJECT_BINARY_DIR}/app ${KX_MEDIA_MODULE_BUILD_DIR})
set(KX_MEDIA_MODULE_REL_INSTALL ${KX_MEDIA_MODULE_REL_INSTALL} CACHE INTERNAL "The module's folder from the program's")
target_compile_definitions(kx_platform PRIVATE
  KX_MEDIA_MODULE_DIRS="${KX_MEDIA_MODULE_REL_INSTALL}:${KX_MEDIA_MODULE_REL_BUILD}"
  KX_VERSION="${PROJECT_VERSION}")
target_link_libraries(kx_platform PUBLIC ${CMAKE_DL_LIBS})
add_dependencies(kx_platform kx_media_module)
