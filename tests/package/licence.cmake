# SPDX-License-Identifier: GPL-2.0-or-later
# Every source file carries the project's licence line.
add_test(NAME Licence.SpdxLines COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/spdx_test.sh ${PROJECT_SOURCE_DIR})
set_tests_properties(Licence.SpdxLines PROPERTIES SKIP_RETURN_CODE 77)
