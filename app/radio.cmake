# SPDX-License-Identifier: GPL-2.0-or-later
# The build's station: "open mms://<host>/christmas". Empty (the default) chooses none, so the
# built-in music box plays unless a station is given at run time.
set(KX_RADIO_HOST "" CACHE STRING "Host (and :port) of the radio's mms:// stream; empty for none")
target_compile_definitions(kx_app PRIVATE KX_RADIO_HOST="${KX_RADIO_HOST}" KX_VERSION="${PROJECT_VERSION}")
