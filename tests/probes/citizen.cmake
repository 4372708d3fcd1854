# SPDX-License-Identifier: GPL-2.0-or-later
# The desktop-citizen tests talk to a stand-in screen-saver service on a private session bus.
pkg_check_modules(KX_TEST_SESSION_BUS REQUIRED IMPORTED_TARGET libsystemd)
add_executable(kx_screen_saver_service ${CMAKE_CURRENT_LIST_DIR}/screen_saver_service.cpp)
target_link_libraries(kx_screen_saver_service PRIVATE PkgConfig::KX_TEST_SESSION_BUS)
add_dependencies(kx_tests kx_screen_saver_service)
target_compile_definitions(kx_tests PRIVATE KX_SCREEN_SAVER_SERVICE="$<TARGET_FILE:kx_screen_saver_service>")

