# SPDX-License-Identifier: GPL-2.0-or-later
# The Debian package's fields agree with the build's home page, repository and version.
add_test(NAME Debian.ControlFields
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/debian_fields_test.sh ${PROJECT_SOURCE_DIR}
                 ${KX_PROJECT_URL} ${KX_VCS_URL} ${PROJECT_VERSION})
