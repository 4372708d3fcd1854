#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Fails when an include runs against the layers (app -> gfx -> runtime -> platform: a file may
# include its own layer and those below it), or when a library's headers are included outside
# the folder that owns them: Xlib and GLX in gfx/drivers/x11/, Wayland in gfx/drivers/wayland/,
# ALSA and FFmpeg in the two modules, sd-bus in platform/.
#   layering_test.sh SOURCE_DIR
set -euo pipefail
cd "$1"
rank() { case $1 in app) echo 0 ;; gfx) echo 1 ;; runtime) echo 2 ;; platform) echo 3 ;; *) echo -1 ;; esac }
bad=0
while IFS= read -r -d '' f; do
  from=$(rank "${f%%/*}")
  while IFS= read -r inc; do
    to=$(rank "${inc%%/*}")
    if [ "$to" -ge 0 ] && [ "$to" -lt "$from" ]; then
      echo "$f includes $inc, a layer above it"
      bad=1
    fi
  done < <(grep -oP '^\s*#\s*include\s+"\K[^"]+' "$f" || true)
done < <(find app gfx runtime platform -name '*.cpp' -print0 -o -name '*.h' -print0)

# owner folder, then the pattern of the headers only it may include
owned=(
  'gfx/drivers/x11/' '#\s*include\s+<(X11/|GL/glx)'
  'gfx/drivers/wayland/' '#\s*include\s+<wayland-'
  'platform/(media|stream)_module/' '#\s*include\s+<(alsa/|libav|libsw)'
  'platform/' '#\s*include\s+<systemd/'
)
for ((i = 0; i < ${#owned[@]}; i += 2)); do
  while IFS= read -r f; do
    if ! [[ $f =~ ^${owned[i]} ]]; then
      echo "$f includes a header only ${owned[i]} may include"
      bad=1
    fi
  done < <(grep -rlP "${owned[i + 1]}" app gfx runtime platform || true)
done
exit $bad
