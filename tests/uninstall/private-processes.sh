#!/usr/bin/env bash
# Runs a command in a process namespace of its own: ending processes by name there reaches
# only the processes the command started, never the user's or another test's.
# private-processes.sh COMMAND [ARGS...]
set -euo pipefail
if [ "$(id -u)" -eq 0 ]; then
    exec unshare --pid --fork --mount-proc "$@"
fi
exec unshare --user --map-root-user --pid --fork --mount-proc "$@"
