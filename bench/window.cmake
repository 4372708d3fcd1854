# SPDX-License-Identifier: GPL-2.0-or-later
# The end-to-end window benchmark starts the program itself and reads its window back.
target_compile_definitions(bench_window PRIVATE KX_PROGRAM_PATH="$<TARGET_FILE:weihnachten>")
target_include_directories(bench_window PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_sources(bench_window PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/xvfb_server.cpp)
add_dependencies(bench_window weihnachten)
