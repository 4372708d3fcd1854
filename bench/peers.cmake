# SPDX-License-Identifier: GPL-2.0-or-later
# SDL2 and pixman are the peers the blitter, PUT/GET and drawing benchmarks are measured against, in
# the same program; nothing else links them.
pkg_check_modules(KX_BENCH_PEERS REQUIRED IMPORTED_TARGET sdl2 pixman-1)
target_link_libraries(bench_blitters PRIVATE PkgConfig::KX_BENCH_PEERS)
target_link_libraries(bench_image PRIVATE PkgConfig::KX_BENCH_PEERS)
target_link_libraries(bench_draw PRIVATE PkgConfig::KX_BENCH_PEERS)
# The transparent PUT walker the packed set replaced, timed beside it.
target_sources(bench_image PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/put_trans_avx2_reference.cpp)
