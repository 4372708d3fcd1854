# SPDX-License-Identifier: GPL-2.0-or-later
# Cross build for arm64 with Debian's cross compiler and the :arm64 libraries of multiarch;
# programs run through qemu-user (tests via CMAKE_CROSSCOMPILING_EMULATOR).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
# The loader comes from the :arm64 libc of multiarch (/lib/ld-linux-aarch64.so.1), the same
# build as the libc.so.6 it then finds there. The cross toolchain's own loader is a different
# build of glibc, and paired with multiarch's libc its thread start walks a list it does not
# share and never returns.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /)
