# SPDX-License-Identifier: GPL-2.0-or-later
# A small compositor on libwayland-server for the tests of compositors that lack a global,
# announce a wrong output scale or leave the decorations to the client; tests run it through
# tests/harness/test_compositor.*.
pkg_check_modules(KX_WAYLAND_SERVER REQUIRED IMPORTED_TARGET wayland-server)
pkg_get_variable(KX_TEST_PROTOCOLS_DIR wayland-protocols pkgdatadir)
pkg_get_variable(KX_TEST_SCANNER wayland-scanner wayland_scanner)
set(KX_TEST_COMPOSITOR_GEN ${CMAKE_CURRENT_BINARY_DIR}/generated/test_compositor)
file(MAKE_DIRECTORY ${KX_TEST_COMPOSITOR_GEN})
set(KX_TEST_COMPOSITOR_SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_compositor.cpp)
foreach(protocol stable/xdg-shell/xdg-shell.xml unstable/idle-inhibit/idle-inhibit-unstable-v1.xml
    stable/viewporter/viewporter.xml staging/fractional-scale/fractional-scale-v1.xml
    unstable/xdg-decoration/xdg-decoration-unstable-v1.xml)
  get_filename_component(name ${protocol} NAME_WE)
  set(xml ${KX_TEST_PROTOCOLS_DIR}/${protocol})
  add_custom_command(
    OUTPUT ${KX_TEST_COMPOSITOR_GEN}/${name}-server-protocol.h ${KX_TEST_COMPOSITOR_GEN}/${name}-protocol.c
    COMMAND ${KX_TEST_SCANNER} server-header ${xml} ${KX_TEST_COMPOSITOR_GEN}/${name}-server-protocol.h
    COMMAND ${KX_TEST_SCANNER} private-code ${xml} ${KX_TEST_COMPOSITOR_GEN}/${name}-protocol.c
    DEPENDS ${xml}
    COMMENT "Generating the test compositor's ${name} code")
  list(APPEND KX_TEST_COMPOSITOR_SOURCES
    ${KX_TEST_COMPOSITOR_GEN}/${name}-server-protocol.h ${KX_TEST_COMPOSITOR_GEN}/${name}-protocol.c)
endforeach()
add_executable(test_compositor ${KX_TEST_COMPOSITOR_SOURCES})
target_include_directories(test_compositor PRIVATE ${KX_TEST_COMPOSITOR_GEN})
target_link_libraries(test_compositor PRIVATE PkgConfig::KX_WAYLAND_SERVER)
add_dependencies(kx_tests test_compositor)
target_compile_definitions(kx_tests PRIVATE KX_TEST_COMPOSITOR="$<TARGET_FILE:test_compositor>")
