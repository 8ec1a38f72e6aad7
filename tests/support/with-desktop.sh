#!/usr/bin/env bash
# Runs a command on a private X display with a window manager, as a desktop session has:
# with-desktop.sh COMMAND [ARGS...]
set -euo pipefail
if [ -z "${ZANDREL_IN_DESKTOP:-}" ]; then
    export ZANDREL_IN_DESKTOP=1
    exec xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" "$0" "$@"
fi
openbox >/dev/null 2>&1 &
wm=$!
trap 'kill $wm 2>/dev/null || true' EXIT
# The window manager is ready once it has announced itself on the root window.
for _ in $(seq 1 200); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.05
done
"$@"
