# SPDX-License-Identifier: GPL-2.0-or-later
# The Wayland window side: its sources, and the protocol code generated from Debian's
# wayland-protocols at build time. Only gfx/drivers/wayland/ includes Wayland headers.
pkg_check_modules(KX_WAYLAND REQUIRED IMPORTED_TARGET wayland-client wayland-cursor xkbcommon)
# libdecor (client-side decorations) is loaded at run time: only its header is needed here.
pkg_check_modules(KX_LIBDECOR REQUIRED libdecor-0)
pkg_get_variable(KX_WAYLAND_PROTOCOLS_DIR wayland-protocols pkgdatadir)
pkg_get_variable(KX_WAYLAND_SCANNER wayland-scanner wayland_scanner)
if(NOT KX_WAYLAND_PROTOCOLS_DIR OR NOT KX_WAYLAND_SCANNER)
  message(FATAL_ERROR "wayland-protocols and wayland-scanner are needed (tools/install-deps.sh)")
endif()

set(KX_WAYLAND_GEN_DIR ${CMAKE_CURRENT_BINARY_DIR}/generated/wayland)
file(MAKE_DIRECTORY ${KX_WAYLAND_GEN_DIR})
set(KX_WAYLAND_PROTOCOLS
  stable/xdg-shell/xdg-shell.xml
  unstable/xdg-decoration/xdg-decoration-unstable-v1.xml
  staging/fractional-scale/fractional-scale-v1.xml
  stable/viewporter/viewporter.xml
  unstable/idle-inhibit/idle-inhibit-unstable-v1.xml)
set(KX_WAYLAND_GENERATED)
foreach(protocol IN LISTS KX_WAYLAND_PROTOCOLS)
  get_filename_component(name ${protocol} NAME_WE)
  set(xml ${KX_WAYLAND_PROTOCOLS_DIR}/${protocol})
  add_custom_command(
    OUTPUT ${KX_WAYLAND_GEN_DIR}/${name}-client.h ${KX_WAYLAND_GEN_DIR}/${name}.c
    COMMAND ${KX_WAYLAND_SCANNER} client-header ${xml} ${KX_WAYLAND_GEN_DIR}/${name}-client.h
    COMMAND ${KX_WAYLAND_SCANNER} private-code ${xml} ${KX_WAYLAND_GEN_DIR}/${name}.c
    DEPENDS ${xml}
    COMMENT "Generating the ${name} protocol code")
  list(APPEND KX_WAYLAND_GENERATED ${KX_WAYLAND_GEN_DIR}/${name}-client.h ${KX_WAYLAND_GEN_DIR}/${name}.c)
endforeach()

file(GLOB KX_WAYLAND_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/drivers/wayland/*.cpp)
target_sources(kx_gfx PRIVATE ${KX_WAYLAND_SOURCES} ${KX_WAYLAND_GENERATED})
# The generated headers are the backend's own: the rest of the program never sees them.
set_source_files_properties(${KX_WAYLAND_SOURCES} PROPERTIES INCLUDE_DIRECTORIES
                            "${KX_WAYLAND_GEN_DIR};${KX_LIBDECOR_INCLUDE_DIRS}")
target_link_libraries(kx_gfx PUBLIC PkgConfig::KX_WAYLAND)
