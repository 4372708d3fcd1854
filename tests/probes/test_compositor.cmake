# SPDX-License-Identifier: GPL-2.0-or-later
# A small compositor on libwayland-server for the tests of compositors that lack a global or
# announce a wrong output scale (tests/unit/test_wayland_window.cpp).
pkg_check_modules(KX_WAYLAND_SERVER REQUIRED IMPORTED_TARGET wayland-server)
pkg_get_variable(KX_TEST_PROTOCOLS_DIR wayland-protocols pkgdatadir)
pkg_get_variable(KX_TEST_SCANNER wayland-scanner wayland_scanner)
set(KX_TEST_COMPOSITOR_GEN ${CMAKE_CURRENT_BINARY_DIR}/generated/test_compositor)
file(MAKE_DIRECTORY ${KX_TEST_COMPOSITOR_GEN})
set(xdg_shell_xml ${KX_TEST_PROTOCOLS_DIR}/stable/xdg-shell/xdg-shell.xml)
add_custom_command(
  OUTPUT ${KX_TEST_COMPOSITOR_GEN}/xdg-shell-server-protocol.h ${KX_TEST_COMPOSITOR_GEN}/xdg-shell-protocol.c
  COMMAND ${KX_TEST_SCANNER} server-header ${xdg_shell_xml} ${KX_TEST_COMPOSITOR_GEN}/xdg-shell-server-protocol.h
  COMMAND ${KX_TEST_SCANNER} private-code ${xdg_shell_xml} ${KX_TEST_COMPOSITOR_GEN}/xdg-shell-protocol.c
  DEPENDS ${xdg_shell_xml}
  COMMENT "Generating the test compositor's xdg-shell code")
add_executable(test_compositor ${CMAKE_CURRENT_LIST_DIR}/test_compositor.cpp
  ${KX_TEST_COMPOSITOR_GEN}/xdg-shell-server-protocol.h ${KX_TEST_COMPOSITOR_GEN}/xdg-shell-protocol.c)
target_include_directories(test_compositor PRIVATE ${KX_TEST_COMPOSITOR_GEN})
target_link_libraries(test_compositor PRIVATE PkgConfig::KX_WAYLAND_SERVER)
add_dependencies(kx_tests test_compositor)
target_compile_definitions(kx_tests PRIVATE KX_TEST_COMPOSITOR="$<TARGET_FILE:test_compositor>")
