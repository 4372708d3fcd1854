#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Installs the Debian 12 packages weihnachten needs (as root, or through sudo):
#   tools/install-deps.sh          what building and running the program needs, nothing more
#   tools/install-deps.sh --tests  that, and what the tests, the benchmarks, the arm64 check and
#                                  the Debian package need (tools/run-tests.sh calls it)
# When every package is already installed it changes nothing and asks for no password.
# debian/control's Build-Depends are a part of these lists. One package a line.
set -euo pipefail
case "${1:-}" in
  "") tests=0 ;;
  --tests) tests=1 ;;
  *) echo "usage: $0 [--tests]" >&2; exit 2 ;;
esac

RUN_PACKAGES=(
  # toolchain
  build-essential
  cmake
  pkg-config
  # packed routine sets
  libhwy-dev
  # display drivers
  libx11-dev
  libxext-dev
  libxrandr-dev
  libxss-dev
  libxpresent-dev
  libx11-xcb-dev
  libxcb-shm0-dev
  libgl-dev
  libgl1-mesa-dri
  # the Wayland window: client library and cursor themes, the protocols its code is
  # generated from, the keyboard; libdecor (loaded at run time) and its plugin for the title
  # bar where the compositor draws none
  libwayland-dev
  wayland-protocols
  libxkbcommon-dev
  libdecor-0-dev
  libdecor-0-0
  libdecor-0-plugin-1-cairo
  # the session bus (screen-saver inhibition, the media controls' player)
  libsystemd-dev
  # JSON of the station directory and the station cache (headers only)
  nlohmann-json3-dev
  # build-time picture converter and font store generator
  librsvg2-dev
  libcairo2-dev
  zlib1g-dev
  # radio and music box
  libavformat-dev
  libavcodec-dev
  libavutil-dev
  libswresample-dev
  libasound2-dev
  libasound2-plugins
)

TEST_PACKAGES=(
  # test frameworks and the fuzz targets' compiler
  libgtest-dev
  libgmock-dev
  clang
  # benchmarks, with SDL2 and pixman as their peers
  libbenchmark-dev
  libsdl2-dev
  libpixman-1-dev
  # test environment: X server, input, window manager, session bus, terminal, stream source
  xvfb
  xauth
  x11-utils
  x11-xserver-utils
  xdotool
  wmctrl
  openbox
  dbus
  playerctl
  tmux
  ffmpeg
  # Wayland compositor (headless), its screenshots and keys (its window tree is JSON, read with
  # nlohmann-json from the list above); its Xwayland for X11 clients, in a network namespace of
  # its own (ip)
  sway
  grim
  wtype
  # a compositor that draws no decorations (headless, with its screenshooter)
  weston
  xwayland
  iproute2
  # the console fonts the font store is checked against
  kbd
  console-data
  # desktop integration checks and the Debian package
  desktop-file-utils
  appstream
  dpkg-dev
  debhelper
  lintian
  groff-base
  file
  # the core libraries and their unit tests cross-built for arm64 and run under qemu-user
  # (tools/run-arm64-tests.sh)
  g++-aarch64-linux-gnu
  qemu-user
  libhwy-dev:arm64
  libgtest-dev:arm64
)

wanted=("${RUN_PACKAGES[@]}")
if [ "$tests" -eq 1 ]; then wanted+=("${TEST_PACKAGES[@]}"); fi
# One query for all: name:architecture of each package installed.
declare -A installed=()
native=$(dpkg --print-architecture)
while read -r name abbrev; do
  [ "$abbrev" = "ii" ] && installed[$name]=1
done < <(dpkg-query -W -f='${Package}:${Architecture} ${db:Status-Abbrev}\n' "${wanted[@]%%:*}" 2> /dev/null || true)
missing=()
for package in "${wanted[@]}"; do
  case "$package" in
    *:*) [ -n "${installed[$package]:-}" ] || missing+=("$package") ;;
    *) [ -n "${installed[$package:$native]:-}${installed[$package:all]:-}" ] || missing+=("$package") ;;
  esac
done
[ "${#missing[@]}" -gt 0 ] || exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
if [[ " ${missing[*]}" == *:arm64* ]] && ! dpkg --print-foreign-architectures | grep -qx arm64; then
  $SUDO dpkg --add-architecture arm64
fi
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
