#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Installs the build into a staging folder and checks the tree: the program, the desktop entry,
# the AppStream metainfo, the manual page and the icons, and nothing else.
#   install_test.sh BUILD_DIR VERSION
set -euo pipefail
build=$(cd "$1" && pwd)
version=$2
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$stage" > /dev/null
expected=(
  bin/weihnachten
  share/applications/weihnachten.desktop
  share/metainfo/de.kx.weihnachten.metainfo.xml
  share/man/man6/weihnachten.6.gz
  share/icons/hicolor/16x16/apps/weihnachten.png
  share/icons/hicolor/32x32/apps/weihnachten.png
  share/icons/hicolor/48x48/apps/weihnachten.png
  share/icons/hicolor/256x256/apps/weihnachten.png
  share/icons/hicolor/scalable/apps/weihnachten.svg
)
for f in "${expected[@]}"; do [ -f "$stage/$f" ] || fail "missing $f"; done
# Beside those the media and stream modules, in the private folder lib/weihnachten or
# lib/<triplet>/weihnachten.
module=$(cd "$stage" && find . -type f -path './lib*/weihnachten/weihnachten-media.so' | sed 's|^\./||')
[ -n "$module" ] || fail "missing the media module"
stream_module=$(dirname "$module")/weihnachten-stream.so
[ -f "$stage/$stream_module" ] || fail "missing the stream module beside the media module"
extra=$(cd "$stage" && find . -type f | sed 's|^\./||' | sort \
  | comm -23 - <(printf '%s\n' "${expected[@]}" "$module" "$stream_module" | sort))
[ -z "$extra" ] || fail "unexpected files installed: $extra"

desktop=$stage/share/applications/weihnachten.desktop
metainfo=$stage/share/metainfo/de.kx.weihnachten.metainfo.xml
desktop-file-validate "$desktop" || fail "desktop entry"
grep -qx 'StartupWMClass=kxgfxclass_weihnachten' "$desktop" || fail "StartupWMClass"
appstreamcli validate --no-net "$metainfo" || fail "metainfo"
grep -q "<release version=\"$version\"" "$metainfo" || fail "metainfo release $version"
grep -q '<project_license>GPL-2.0-or-later</project_license>' "$metainfo" || fail "metainfo licence"

# The manual page: the program as it stands, and the paths of the prefix the build was configured for.
prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
man_text=$(zcat "$stage/share/man/man6/weihnachten.6.gz")
for word in ZODEV DirectX GDI OpenGL null "$version" Alt+Enter "WITHOUT A DISPLAY" "ENDING THE PROGRAM" \
            '\-\-radio' '\-\-version' '\-\-help' WEIHNACHTEN_RADIO XDG_CONFIG_HOME weihnachten/weihnachten.conf \
            "$prefix/share/applications/weihnachten.desktop" "$prefix/share/icons/hicolor/scalable/apps/weihnachten.svg"; do
  grep -qF -- "$word" <<< "$man_text" || fail "manual page lacks $word"
done
! grep -q '@[A-Z_]*@' <<< "$man_text" || fail "manual page has an unreplaced variable"
warnings=$(groff -man -Tutf8 -ww -z <<< "$man_text" 2>&1) || true
[ -z "$warnings" ] || fail "manual page: $warnings"

for size in 16 32 48 256; do
  desc=$(file -b "$stage/share/icons/hicolor/${size}x${size}/apps/weihnachten.png")
  [[ $desc == "PNG image data, $size x $size, 8-bit/color RGBA"* ]] || fail "icon $size: $desc"
done
desc=$(file -b "$stage/share/icons/hicolor/scalable/apps/weihnachten.svg")
[[ $desc == "SVG Scalable Vector Graphics image"* ]] || fail "scalable icon: $desc"
echo "the installation tree is complete"
