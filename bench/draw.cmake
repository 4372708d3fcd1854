# SPDX-License-Identifier: GPL-2.0-or-later
# The drawing benchmark measures SDL2's and pixman's one-pixel fills beside ours; they are
# benchmark-only dependencies.
pkg_check_modules(KX_BENCH_PEERS REQUIRED IMPORTED_TARGET sdl2 pixman-1)
target_link_libraries(bench_draw PRIVATE PkgConfig::KX_BENCH_PEERS)
