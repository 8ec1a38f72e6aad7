# Sourced by the display wrappers (with-desktop.sh, with-weston.sh): the command's temporary
# folders live under one scratch folder ($scratch, given to it as TMPDIR). The web engine's
# helper processes outlive the command and still write into its folders for a moment, also
# after a test has deleted them; remove_scratch removes the whole once none of the processes
# that were given it runs any more.
scratch=$(mktemp -d "${TMPDIR:-/tmp}/zandrel-$1-XXXXXX")
someone_uses_scratch() {
    grep -lqszxF "TMPDIR=$scratch" /proc/[0-9]*/environ
}
remove_scratch() {
    for _ in $(seq 1 100); do
        someone_uses_scratch || break
        sleep 0.1
    done
    rm -rf "$scratch"
}
