# SPDX-License-Identifier: GPL-2.0-or-later
# Installation tree, desktop files and the Debian package.
add_test(NAME Desktop.InstallAndPackage
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/package_test.sh ${CMAKE_BINARY_DIR} ${PROJECT_VERSION})
set_tests_properties(Desktop.InstallAndPackage PROPERTIES TIMEOUT 600 RESOURCE_LOCK dpkg)
