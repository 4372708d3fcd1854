# SPDX-License-Identifier: GPL-2.0-or-later
# The radio's host: "open mms://<host>/christmas". The default names no real station (the
# ".invalid" domain never resolves), so a build without a chosen station runs silent.
set(KX_RADIO_HOST "weihnachtsradio.invalid" CACHE STRING "Host (and :port) of the radio's mms:// stream")
target_compile_definitions(kx_app PRIVATE KX_RADIO_HOST="${KX_RADIO_HOST}")
