# SPDX-License-Identifier: GPL-2.0-or-later
# The core build (KX_CORE_ONLY): the graphics core with the "Null" driver alone, the runtime,
# the platform parts the runtime calls, and the unit tests that need no X server, no stream
# and no terminal. tools/run-arm64-tests.sh cross-builds it for arm64 and runs the tests
# under qemu-user, so that the NEON and SVE targets of the packed routine sets are checked.
pkg_check_modules(KX_HWY REQUIRED IMPORTED_TARGET libhwy)
find_package(GTest REQUIRED)

add_library(kx_platform STATIC platform/beep.cpp platform/audio_output.cpp platform/worker_exit.cpp
  platform/module_loader.cpp platform/module_file_check.cpp)
target_include_directories(kx_platform PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(kx_platform PUBLIC Threads::Threads ${CMAKE_DL_LIBS})

file(GLOB KX_RUNTIME_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/runtime/*.cpp)
add_library(kx_runtime STATIC ${KX_RUNTIME_SOURCES})
target_include_directories(kx_runtime PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(kx_runtime PUBLIC Threads::Threads kx_platform)

file(GLOB KX_GFX_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/gfx/*.cpp)
add_library(kx_gfx STATIC ${KX_GFX_SOURCES}
  gfx/drivers/blitters.cpp gfx/drivers/blitters_simd.cpp gfx/drivers/enlarge.cpp gfx/drivers/enlarge_simd.cpp gfx/drivers/driver_null.cpp
  gfx/drivers/driver_list.cpp)
target_compile_definitions(kx_gfx PRIVATE KX_CORE_ONLY=1)
target_include_directories(kx_gfx PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(kx_gfx PUBLIC kx_runtime PkgConfig::KX_HWY)

add_executable(kx_core_tests
  tests/unit/test_simd_sets.cpp tests/unit/test_blitters.cpp tests/unit/test_image.cpp tests/unit/test_draw.cpp
  tests/unit/test_palette.cpp tests/unit/test_font_store.cpp tests/unit/test_runtime.cpp tests/unit/test_strings.cpp
  tests/unit/test_biased_lock.cpp
  tests/support/gfx_fixture.cpp tests/support/test_support.cpp)
target_include_directories(kx_core_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(kx_core_tests PRIVATE kx_gfx GTest::gtest GTest::gtest_main)
add_test(NAME kx_core_tests COMMAND kx_core_tests)
