#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Installs what the build, the tests, the benchmarks and the Debian package need on Debian 12
# (run as root or with sudo). debian/control's Build-Depends are a part of this list.
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
PACKAGES=(
  # toolchain and test frameworks
  build-essential cmake pkg-config clang libgtest-dev libgmock-dev libbenchmark-dev
  # packed routine sets (Highway); SDL2 and pixman only as the benchmarks' peers
  libhwy-dev libsdl2-dev libpixman-1-dev
  # display drivers
  libx11-dev libxext-dev libxrandr-dev libxss-dev libxpresent-dev libgl-dev libgl1-mesa-dri
  # the session bus (screen-saver inhibition, the media-player interface); JSON of the station
  # directory and the station cache
  libsystemd-dev nlohmann-json3-dev
  # build-time picture converter and fonts
  librsvg2-dev libcairo2-dev zlib1g-dev kbd console-data
  # radio
  libavformat-dev libavcodec-dev libavutil-dev libswresample-dev libasound2-dev libasound2-plugins
  # test environment: X server, input, terminal, stream source
  xvfb xauth x11-utils x11-xserver-utils xdotool wmctrl openbox dbus playerctl tmux ffmpeg
  # desktop integration checks and the Debian package
  desktop-file-utils appstream dpkg-dev debhelper lintian groff-base file
)
# The core libraries and their unit tests are also cross-built for arm64 and run under
# qemu-user (tools/run-arm64-tests.sh): the cross compiler and the :arm64 libraries they use.
ARM64_PACKAGES=(g++-aarch64-linux-gnu qemu-user libhwy-dev:arm64 libgtest-dev:arm64)
if ! dpkg --print-foreign-architectures | grep -qx arm64; then $SUDO dpkg --add-architecture arm64; fi
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${PACKAGES[@]}" "${ARM64_PACKAGES[@]}"
