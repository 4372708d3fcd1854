# SPDX-License-Identifier: GPL-2.0-or-later
# The media modules: everything that needs ALSA (sound) or FFmpeg (streams) is in shared
# objects of ours that the radio's worker loads with dlopen when it first needs them, so the
# program itself maps none of those libraries. weihnachten-media.so holds the sound output and
# weihnachten-stream.so FFmpeg; the program loads each on its own, the stream module the first
# time a station is opened, so the music box alone never maps FFmpeg. Both are installed in the package's private library folder and
# found relative to the program; in the build tree they lie in lib/weihnachten.
pkg_check_modules(KX_ALSA REQUIRED IMPORTED_TARGET alsa)
pkg_check_modules(KX_FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil libswresample)
set(KX_MEDIA_MODULE_BUILD_DIR ${PROJECT_BINARY_DIR}/lib/weihnachten)

# Each module is its folder plus the host check both share.
file(GLOB KX_MEDIA_MODULE_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/media_module/*.cpp)
add_library(kx_media_module MODULE ${KX_MEDIA_MODULE_SOURCES} ${CMAKE_CURRENT_SOURCE_DIR}/module_host/host.cpp)
target_link_libraries(kx_media_module PRIVATE PkgConfig::KX_ALSA Threads::Threads)

file(GLOB KX_STREAM_MODULE_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/stream_module/*.cpp)
add_library(kx_stream_module MODULE ${KX_STREAM_MODULE_SOURCES} ${CMAKE_CURRENT_SOURCE_DIR}/module_host/host.cpp)
target_link_libraries(kx_stream_module PRIVATE PkgConfig::KX_FFMPEG Threads::Threads)

foreach(module media stream)
  target_include_directories(kx_${module}_module PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(kx_${module}_module PRIVATE KX_VERSION="${PROJECT_VERSION}")
  set_target_properties(kx_${module}_module PROPERTIES
    OUTPUT_NAME weihnachten-${module} PREFIX "" SUFFIX ".so"
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
    LIBRARY_OUTPUT_DIRECTORY ${KX_MEDIA_MODULE_BUILD_DIR})
  install(TARGETS kx_${module}_module LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/weihnachten)
endforeach()

# Where the program looks, relative to its own folder: the installed layout (the program may go
# to bin or, in the Debian package, games), then the build tree (programs one folder deep).
file(RELATIVE_PATH KX_MEDIA_MODULE_REL_INSTALL ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR}/weihnachten)
file(RELATIVE_PATH KX_MEDIA_MODULE_REL_BUILD ${PROJECT_BINARY_DIR}/app ${KX_MEDIA_MODULE_BUILD_DIR})
set(KX_MEDIA_MODULE_REL_INSTALL ${KX_MEDIA_MODULE_REL_INSTALL} CACHE INTERNAL "The module's folder from the program's")
target_compile_definitions(kx_platform PRIVATE
  KX_MEDIA_MODULE_DIRS="${KX_MEDIA_MODULE_REL_INSTALL}:${KX_MEDIA_MODULE_REL_BUILD}"
  KX_MODULE_PACKAGE_DIR="${CMAKE_INSTALL_FULL_LIBDIR}/weihnachten"
  KX_VERSION="${PROJECT_VERSION}")
target_link_libraries(kx_platform PUBLIC ${CMAKE_DL_LIBS})
add_dependencies(kx_platform kx_media_module kx_stream_module)
