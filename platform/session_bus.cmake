# SPDX-License-Identifier: GPL-2.0-or-later
# The desktop's session bus (screen-saver inhibition) through sd-bus.
pkg_check_modules(KX_SESSION_BUS REQUIRED IMPORTED_TARGET libsystemd)
target_link_libraries(kx_platform PUBLIC PkgConfig::KX_SESSION_BUS)
