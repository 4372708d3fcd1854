# SPDX-License-Identifier: GPL-2.0-or-later
# The installation tree and the Debian package. Both carry the label "package": the package's
# own build (debian/rules) leaves them out, and the package test runs once, in the plain build.
add_test(NAME Desktop.InstallTree
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/install_test.sh ${CMAKE_BINARY_DIR} ${PROJECT_VERSION})
add_test(NAME Desktop.DebianPackage
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/package_test.sh ${PROJECT_SOURCE_DIR}
                 ${CMAKE_BINARY_DIR}/package-test ${PROJECT_VERSION})
set_tests_properties(Desktop.InstallTree PROPERTIES LABELS package)
# Builds the package and runs its tests in that build (a cold build takes minutes on two cores):
# a long limit, and alone, so that the other tests' load does not upset the timing of its own.
set_tests_properties(Desktop.DebianPackage PROPERTIES LABELS package TIMEOUT 3000 RUN_SERIAL ON
                     SKIP_RETURN_CODE 77)
