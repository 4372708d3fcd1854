#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The Debian package as a packager and a user meet it: built by dpkg-buildpackage from a clean
# copy of the source, checked by lintian, installed with dpkg, run, its files where policy puts
# them, and removed without a trace. The installation goes to a private root folder with a copy
# of the system's package database (dependencies and file conflicts are checked against what
# the system has): the system's own packages, an installed weihnachten among them, are never
# touched, and the test checks that they were not.
#   package_test.sh SOURCE_DIR WORK_DIR VERSION
# WORK_DIR is emptied first. It should stay the same from run to run: the compiler flags name the
# source folder, so only a fixed folder lets ccache (used when installed) find earlier results.
set -euo pipefail
src=$(cd "$1" && pwd)
work=$2
version=$3
fail() { echo "FAIL: $*" >&2; exit 1; }

git -C "$src" rev-parse --is-inside-work-tree > /dev/null 2>&1 || { echo "not a git checkout"; exit 77; }
rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)
copy=$work/weihnachten-$version
mkdir "$copy"
trap 'rm -rf "$work"' EXIT

# A clean checkout of the work tree as it is: the files git tracks or would add, nothing built.
git -C "$src" ls-files -z --cached --others --exclude-standard \
  | while IFS= read -r -d '' f; do [ -e "$src/$f" ] && printf '%s\0' "$f"; done \
  | tar -C "$src" --null --files-from=- -cf - | tar -C "$copy" -xf -

# The build runs the package's tests (dh_auto_test) unless DEB_BUILD_OPTIONS says nocheck.
export DEB_BUILD_OPTIONS="parallel=$(nproc) ${DEB_BUILD_OPTIONS:-}"
if command -v ccache > /dev/null; then
  # debhelper gives the build a HOME of its own: name the cache and its settings outright.
  export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
  export CCACHE_DIR=${CCACHE_DIR:-$(ccache -k cache_dir)} CCACHE_BASEDIR=$copy CCACHE_NOHASHDIR=1
fi
(cd "$copy" && nice dpkg-buildpackage -us -uc -b > "$work/build.log" 2>&1) \
  || { tail -n 60 "$work/build.log"; cp "$work/build.log" "$work.log"; fail "dpkg-buildpackage (the whole log: $work.log)"; }
grep -E '^[0-9]+% tests passed' "$work/build.log" || echo "the package's tests were not run (nocheck)"
deb=$work/weihnachten_${version}_$(dpkg --print-architecture).deb
changes=$work/weihnachten_${version}_$(dpkg --print-architecture).changes
[ -f "$deb" ] && [ -f "$changes" ] || fail "no .deb or .changes: $(ls "$work")"
grep -q 'hardening=+all' "$copy/debian/rules" || fail "debian/rules lacks hardening=+all"

lintian --fail-on error,warning "$deb" "$changes" || fail "lintian"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version"
[ "$(dpkg-deb -f "$deb" Section)" = "games" ] || fail "package section"
[[ $(dpkg-deb -f "$deb" Depends) == *libc6* ]] || fail "dependencies not computed: $(dpkg-deb -f "$deb" Depends)"

# What the system's database says of weihnachten now; it must say the same at the end.
system_state() { dpkg-query -W -f='${db:Status-Abbrev}${Version}' weihnachten 2> /dev/null || echo not-installed; }
before=$(system_state)

# Maintainer scripts would run chrooted into the private root, which has no shell: the package
# has none, and must keep it so for this test to install it.
scripts=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | sed 's|^\./||' | grep -xE 'preinst|postinst|prerm|postrm' || true)
if [ -n "$scripts" ]; then
  echo "the package has maintainer scripts ($scripts): the private installation is skipped"
  exit 0
fi

# The private root: the system's database without weihnachten, its file lists and nothing else.
root=$work/root
admin=$root/var/lib/dpkg
mkdir -p "$admin/info" "$admin/updates" "$admin/triggers"
awk -v RS= -v ORS='\n\n' '!/^Package: weihnachten\n/' /var/lib/dpkg/status > "$admin/status"
find /var/lib/dpkg/info -maxdepth 1 -name '*.list' ! -name 'weihnachten.list' ! -name 'weihnachten:*.list' \
  -exec cp -t "$admin/info" {} +
touch "$admin/available"
private_dpkg() {
  dpkg --root="$root" --log="$work/dpkg-private.log" --force-not-root "$@" \
    > "$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg $*"; }
}
private_dpkg --install "$deb"
[ "$(dpkg-query --root="$root" -W -f='${db:Status-Abbrev}${Version}' weihnachten)" = "ii $version" ] \
  || fail "not installed in the private root: $(dpkg-query --root="$root" -W weihnachten 2>&1)"
mapfile -t owned < <(dpkg-query --root="$root" -L weihnachten)

# Where policy puts things.
doc=$root/usr/share/doc/weihnachten
program=$root/usr/games/weihnachten
[ -x "$program" ] || fail "the program is not /usr/games/weihnachten"
cmp -s "$doc/copyright" "$copy/debian/copyright" || fail "$doc/copyright"
zgrep -q "weihnachten ($version)" "$doc/changelog.gz" || fail "$doc/changelog.gz"
man_text=$(zcat "$root/usr/share/man/man6/weihnachten.6.gz") || fail "manual page"
grep -qF /usr/games/weihnachten <<< "$man_text" || fail "manual page names another path for the program"
grep -qF /usr/share/applications/weihnachten.desktop <<< "$man_text" || fail "manual page's paths"
for size in 16x16 32x32 48x48 256x256; do
  [ -f "$root/usr/share/icons/hicolor/$size/apps/weihnachten.png" ] || fail "icon $size"
done
[ -f "$root/usr/share/icons/hicolor/scalable/apps/weihnachten.svg" ] || fail "scalable icon"
[ -f "$root/usr/share/applications/weihnachten.desktop" ] || fail "desktop entry"
[ -f "$root/usr/share/metainfo/de.kx.weihnachten.metainfo.xml" ] || fail "metainfo"
modules=$root/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/weihnachten
for module in weihnachten-media.so weihnachten-stream.so; do
  [ -f "$modules/$module" ] || fail "$module is not in $modules"
done

# The installed program (it finds its modules beside itself, in the private root), drawing into
# memory with the build's station and no settings of the machine's user: it runs until SIGTERM
# and then ends with 0. The station directory it asks is on 127.0.0.1 where nothing listens, so
# that the test never reaches the network.
env -u WEIHNACHTEN_RADIO XDG_CONFIG_HOME="$work" XDG_CACHE_HOME="$work" WEIHNACHTEN_DIRECTORY=http://127.0.0.1:1 \
  ZODEV=null DISPLAY= "$program" < /dev/null \
  > "$work/run.log" 2>&1 &
pid=$!
sleep 2
kill -0 "$pid" 2> /dev/null || { cat "$work/run.log"; fail "the installed program ended by itself"; }
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
[ "$status" -eq 0 ] || { cat "$work/run.log"; fail "the installed program ended with $status"; }
said=$("$program" --version) || fail "--version failed"
[ "$said" = "weihnachten $version" ] || fail "--version says '$said'"

# Removed and purged, it leaves nothing behind.
private_dpkg --purge weihnachten
for path in "${owned[@]}"; do
  if [ -f "$root$path" ] || [ -L "$root$path" ]; then fail "left behind: $path"; fi
  if [[ $path == */weihnachten ]] && [ -d "$root$path" ]; then fail "left behind: $path/"; fi
done
state=$(dpkg-query --root="$root" -W -f='${db:Status-Status}' weihnachten 2> /dev/null || echo not-installed)
[ "$state" = "not-installed" ] || fail "package still registered in the private root: $state"

after=$(system_state)
[ "$after" = "$before" ] || fail "the system's weihnachten changed: '$before' became '$after'"
echo "the package builds, passes lintian, installs, runs and leaves nothing behind; the system's" \
  "package database was not touched (weihnachten: $before)"
