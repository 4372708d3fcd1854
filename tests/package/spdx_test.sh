#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Fails when a tracked or newly added text file of the project lacks the licence line in its
# first three lines. Data with no room for a comment (JSON, Markdown, the fuzz corpus, Debian's
# own control files) is exempt. Skipped (77) outside a git checkout, such as an unpacked source
# package.
#   spdx_test.sh SOURCE_DIR
set -euo pipefail
cd "$1"
git rev-parse --is-inside-work-tree > /dev/null 2>&1 || { echo "not a git checkout"; exit 77; }
tag='SPDX-License-Identifier: GPL-2.0-or-later'
missing=0
while IFS= read -r -d '' f; do
  case $f in
    COPYING | *.md | *.json | .gitignore | .ci/* | docs/* | tests/fuzz/fuzz_corpus/* \
      | debian/changelog | debian/control | debian/copyright | debian/source/format) continue ;;
  esac
  [ -f "$f" ] || continue   # deleted in the work tree, not yet in the index
  grep -Iq . "$f" || continue   # binary (or empty)
  if ! head -n 3 "$f" | grep -qF "$tag"; then
    echo "lacks '$tag' in its first lines: $f"
    missing=1
  fi
done < <(git ls-files -z --cached --others --exclude-standard)
exit "$missing"
