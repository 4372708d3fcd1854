#!/usr/bin/env bash
# Installs what the build, the tests and the benchmarks need on Debian 12 (run as root or with sudo).
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
PACKAGES=(
  # toolchain and test frameworks
  build-essential cmake pkg-config clang libgtest-dev libgmock-dev libbenchmark-dev
  # display drivers
  libx11-dev libxext-dev libxrandr-dev libxss-dev libxpresent-dev libgl-dev libgl1-mesa-dri
  # build-time picture converter and fonts
  librsvg2-dev libcairo2-dev zlib1g-dev kbd console-data
  # radio
  libavformat-dev libavcodec-dev libavutil-dev libswresample-dev libasound2-dev libasound2-plugins
  # test environment: X server, input, terminal, stream source
  xvfb xauth x11-utils xdotool tmux ffmpeg
  # benchmark peers: the drawing benchmark measures SDL2's and pixman's fills beside ours
  libsdl2-dev libpixman-1-dev
  # desktop integration checks and packaging
  desktop-file-utils appstream dpkg-dev file
)
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${PACKAGES[@]}"
