# SPDX-License-Identifier: GPL-2.0-or-later
# The include arrows run one way, and each library's headers stay in the folder that owns it.
add_test(NAME Layers.IncludeArrows COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/layering_test.sh ${PROJECT_SOURCE_DIR})
