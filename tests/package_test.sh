#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Installs the program into a staging folder and checks the tree and the desktop files; then
# builds the Debian package, installs it, runs the installed program and removes it again.
#   package_test.sh BUILD_DIR VERSION
set -euo pipefail
build=$(cd "$1" && pwd)
version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

stage=$work/stage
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
)
for f in "${expected[@]}"; do [ -f "$stage/$f" ] || fail "missing $f"; done
extra=$(cd "$stage" && find . -type f | sed 's|^\./||' | sort | comm -23 - <(printf '%s\n' "${expected[@]}" | sort))
[ -z "$extra" ] || fail "unexpected files installed: $extra"

desktop-file-validate "$stage/share/applications/weihnachten.desktop" || fail "desktop entry"
grep -qx 'StartupWMClass=kxgfxclass_weihnachten' "$stage/share/applications/weihnachten.desktop" \
  || fail "StartupWMClass"
appstreamcli validate --no-net "$stage/share/metainfo/de.kx.weihnachten.metainfo.xml" || fail "metainfo"
grep -q "<release version=\"$version\"" "$stage/share/metainfo/de.kx.weihnachten.metainfo.xml" \
  || fail "metainfo release $version"
man_text=$(zcat "$stage/share/man/man6/weihnachten.6.gz")
for word in ZODEV DirectX GDI OpenGL null "$version" "WITHOUT A DISPLAY" "ENDING THE PROGRAM"; do
  grep -q -- "$word" <<< "$man_text" || fail "manual page lacks $word"
done
for size in 16 32 48 256; do
  desc=$(file -b "$stage/share/icons/hicolor/${size}x${size}/apps/weihnachten.png")
  [[ $desc == "PNG image data, $size x $size, 8-bit/color RGBA"* ]] || fail "icon $size: $desc"
done

# The Debian package.
(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" > cpack.log 2>&1) \
  || { cat "$work/cpack.log"; fail "cpack"; }
deb=$(ls "$work"/weihnachten_*.deb)
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version"
depends=$(dpkg-deb -f "$deb" Depends)
[[ $depends == *libc6* ]] || fail "dependencies not computed: $depends"
listing=$(dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./||')
for f in "${expected[@]}"; do grep -qx "usr/$f" <<< "$listing" || fail "package lacks usr/$f"; done

if [ "$(id -u)" -ne 0 ]; then
  echo "not root: the package was built and checked but not installed"
  exit 0
fi
dpkg -i "$deb" > /dev/null || fail "dpkg -i"
[ -x /usr/bin/weihnachten ] || fail "installed program missing"
ZODEV=null DISPLAY= /usr/bin/weihnachten < /dev/null > "$work/run.log" 2>&1 &
pid=$!
for _ in $(seq 20); do kill -0 "$pid" 2> /dev/null || break; sleep 0.1; done
kill -TERM "$pid" 2> /dev/null || true
status=0
wait "$pid" || status=$?
[ "$status" -eq 0 ] || fail "installed program ended with $status"
dpkg -r weihnachten > /dev/null || fail "dpkg -r"
for f in "${expected[@]}"; do [ ! -e "/usr/$f" ] || fail "left behind: /usr/$f"; done
dpkg -s weihnachten > /dev/null 2>&1 && [ "$(dpkg-query -W -f='${Status}' weihnachten)" != "deinstall ok config-files" ] \
  && fail "package still registered"
echo "package installs, runs and removes cleanly"
