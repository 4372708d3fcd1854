# SPDX-License-Identifier: GPL-2.0-or-later
# The build's station, used when none is chosen at run time: by default the Christmas stations
# of the community radio directory. A packager who wants a program that contacts nothing on its
# own chooses "musicbox:" (the built-in music box) or "off"; a stream URL works as well.
set(KX_RADIO "directory:christmas" CACHE STRING
    "The station when none is chosen at run time: directory:TAG, musicbox:, off or a stream URL")
target_compile_definitions(kx_app PRIVATE KX_RADIO="${KX_RADIO}" KX_VERSION="${PROJECT_VERSION}")
