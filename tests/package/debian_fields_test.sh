#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# debian/control, debian/copyright and debian/changelog against the build's own settings: the
# home page (KX_PROJECT_URL), the repository (KX_VCS_URL) and the version.
#   debian_fields_test.sh SOURCE_DIR PROJECT_URL VCS_URL VERSION
set -euo pipefail
cd "$1"
url=$2 vcs=$3 version=$4
status=0
check() {   # WHAT ACTUAL EXPECTED
  if [ "$2" != "$3" ]; then
    echo "$1 is '$2' but the build has '$3'"
    status=1
  fi
}
field() { sed -n "s/^$1: *//p" "$2" | head -n 1; }
check "Homepage in debian/control" "$(field Homepage debian/control)" "$url"
check "Vcs-Git in debian/control" "$(field Vcs-Git debian/control)" "$vcs"
check "Vcs-Browser in debian/control" "$(field Vcs-Browser debian/control)" "${vcs%.git}"
check "Source in debian/copyright" "$(field Source debian/copyright)" "$url"
changelog_version=$(dpkg-parsechangelog -l debian/changelog -S Version)
check "The version in debian/changelog" "${changelog_version%-*}" "$version"
exit "$status"
