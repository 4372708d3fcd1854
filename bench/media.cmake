# SPDX-License-Identifier: GPL-2.0-or-later
# The radio benchmark serves its stream with the tests' server.
if(TARGET bench_media)
  target_sources(bench_media PRIVATE ${PROJECT_SOURCE_DIR}/tests/harness/stream_servers.cpp)
  target_include_directories(bench_media PRIVATE ${PROJECT_SOURCE_DIR}/tests)
endif()
