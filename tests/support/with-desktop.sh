#!/usr/bin/env bash
# Runs a command on a private X display with a window manager, as a desktop session has:
# with-desktop.sh COMMAND [ARGS...]
set -euo pipefail
if [ -z "${ZANDREL_IN_DESKTOP:-}" ]; then
    export ZANDREL_IN_DESKTOP=1
    # A display number of our own: xvfb-run -a lets tests started at the same moment pick
    # the same free number.
    display=$((100 + $$ % 20000))
    while [ -e "/tmp/.X${display}-lock" ]; do
        display=$((display + 1))
    done
    # -noreset: the server signals its first parent's pid (SIGUSR1) after every reset, and a
    # reset when the last client leaves can come after xvfb-run has ended, when that pid may
    # already be another process's; the signal then kills whatever now has it.
    exec xvfb-run -n "$display" -s "-screen 0 1920x1080x24 -nolisten tcp -noreset" "$0" "$@"
fi
source "$(dirname "$0")/private_tmpdir.sh" desktop
wm=
clean_up() {
    [ -z "$wm" ] || kill $wm 2>/dev/null || true
    remove_scratch
}
trap clean_up EXIT
# The window manager is ready once it has announced itself on the root window. Without it
# no window is ever maximised or minimised; one that ends on its way up is started again.
wm_ready() {
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'
}
start_wm() {
    openbox >>"$scratch/openbox.log" 2>&1 &
    wm=$!
}
start_wm
deadline=$((SECONDS + 60))
until wm_ready; do
    if [ $SECONDS -ge $deadline ]; then
        echo "with-desktop.sh: the window manager did not start:" >&2
        cat "$scratch/openbox.log" >&2
        exit 1
    fi
    kill -0 $wm 2>/dev/null || start_wm
    sleep 0.05
done
TMPDIR="$scratch" "$@"
