#!/usr/bin/env bash
# The display wrappers leave nothing in the temporary folder, also when a process that the
# command started writes into the command's temporary folders after it has ended, as the web
# engine's helpers do: private_tmpdir_test.sh WRAPPER...
set -euo pipefail
outer=$(mktemp -d "${TMPDIR:-/tmp}/zandrel-wrapper-test-XXXXXX")
trap 'rm -rf "$outer"' EXIT
# Writes once the command has ended (tail waits for it without a time of its own).
late='parent=$$
( exec >/dev/null 2>&1 </dev/null
  tail --pid="$parent" -f /dev/null
  mkdir -p "$TMPDIR/zandrel-test-late/program"
  echo late >"$TMPDIR/zandrel-test-late/program/written" ) &'
status=0
for wrapper in "$@"; do
    ZANDREL_LATE_WRITER=$outer TMPDIR=$outer "$wrapper" bash -c "$late"
    # The writer has written, or given up, once it has ended.
    for _ in $(seq 1 600); do
        grep -lqszxF "ZANDREL_LATE_WRITER=$outer" /proc/[0-9]*/environ || break
        sleep 0.1
    done
    left=$(find "$outer" -mindepth 1)
    if [ -n "$left" ]; then
        echo "$(basename "$wrapper") left behind:" $left
        status=1
        find "$outer" -mindepth 1 -delete
    fi
done
exit $status
