# SPDX-License-Identifier: GPL-2.0-or-later
# The radio and the beep: FFmpeg's libraries for streams, ALSA for sound.
pkg_check_modules(KX_MEDIA REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil libswresample alsa)
target_link_libraries(kx_platform PUBLIC PkgConfig::KX_MEDIA)
