# SPDX-License-Identifier: GPL-2.0-or-later
# The driver benchmark starts its own X server with the tests' launcher.
target_sources(bench_drivers PRIVATE ${PROJECT_SOURCE_DIR}/tests/harness/xvfb_server.cpp)
target_include_directories(bench_drivers PRIVATE ${PROJECT_SOURCE_DIR}/tests)
