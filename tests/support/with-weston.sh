#!/usr/bin/env bash
# Runs a command as a Wayland client of a private, headless Weston (CPU renderer, screenshots
# allowed): with-weston.sh COMMAND [ARGS...]. WAYLAND_DISPLAY names its socket by its full
# path, so a command that moves XDG_RUNTIME_DIR still reaches it; X is out of
# reach, so GTK programs run on Wayland.
set -euo pipefail
source "$(dirname "$0")/private_tmpdir.sh" weston
runtime=$scratch/runtime
mkdir -m 700 "$runtime"
export XDG_RUNTIME_DIR=$runtime
socket=wayland-zandrel
weston --backend=headless-backend.so --use-pixman --width=1600 --height=1000 --idle-time=0 \
    --debug --socket="$socket" --log="$runtime/weston.log" &
compositor=$!
clean_up() {
    kill $compositor 2>/dev/null || true
    wait $compositor 2>/dev/null || true
    for _ in $(seq 1 100); do
        grep -lqszxF "XDG_RUNTIME_DIR=$runtime" /proc/[0-9]*/environ || break
        sleep 0.1
    done
    remove_scratch
}
trap clean_up EXIT
for _ in $(seq 1 200); do
    [ -S "$runtime/$socket" ] && break
    sleep 0.05
done
[ -S "$runtime/$socket" ] || { cat "$runtime/weston.log" >&2; exit 1; }
unset DISPLAY
export WAYLAND_DISPLAY=$runtime/$socket GDK_BACKEND=wayland ZANDREL_WESTON_LOG=$runtime/weston.log
TMPDIR="$scratch" "$@"
