# SPDX-License-Identifier: GPL-2.0-or-later
# The Debian package: `cpack -G DEB` in the build folder. Runtime dependencies come from the
# binary (dpkg-shlibdeps).
set(CPACK_PACKAGE_NAME weihnachten)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "weihnachten")
set(CPACK_PACKAGE_CONTACT "weihnachten maintainers <weihnachten@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Christmas tree with falling snow and Christmas radio")
set(CPACK_PACKAGE_DESCRIPTION "A small seasonal desktop program: a decorated fir tree with Santa Claus,\n a dog and a gift sack, ten falling snowflakes and an internet radio stream\n of Christmas music. Any key or the close button ends it.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libasound2-plugins")
# Only the program's own component: the tests and tools install nothing.
set(CPACK_COMPONENTS_ALL Unspecified)
include(CPack)
