# SPDX-License-Identifier: GPL-2.0-or-later
# The command-line tests compare the program's --version with the project's version.
target_compile_definitions(kx_tests PRIVATE KX_VERSION="${PROJECT_VERSION}")
