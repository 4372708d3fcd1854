# SPDX-License-Identifier: GPL-2.0-or-later
# The station directory's answers and the station cache are JSON, read with nlohmann-json
# (headers only: nothing more is linked or loaded).
find_package(nlohmann_json 3 REQUIRED)
target_link_libraries(kx_platform PRIVATE nlohmann_json::nlohmann_json)
