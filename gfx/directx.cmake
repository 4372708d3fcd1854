# SPDX-License-Identifier: GPL-2.0-or-later
# The "DirectX" driver's vertical-blank wait uses the Present extension.
pkg_check_modules(KX_XPRESENT REQUIRED IMPORTED_TARGET xpresent)
target_link_libraries(kx_gfx PUBLIC PkgConfig::KX_XPRESENT)
