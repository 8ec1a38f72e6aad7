#!/usr/bin/env bash
# Builds the benchmarks and runs them all, then prints one table of rows, peers, ratios and
# goals. Benchmarks are not tests: they take a while (about ten minutes) and their figures
# depend on the machine's load; run them on a quiet machine.
#   scripts/bench.sh [BUILD_DIR]        (default build, as scripts/build.sh makes it)
# Each benchmark's own output, with its rounds, lands in BUILD_DIR/bench-logs/.
set -uo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
# The build runs at the lowest priority (the machine may be shared); the benchmarks at the
# normal one.
nice -n 19 ./scripts/build.sh "$dir" -DZANDREL_BENCH=ON -DZANDREL_TESTS=ON || exit 1
logs="$dir/bench-logs"
mkdir -p "$logs"
# A log of an earlier run would put its figures into this run's table.
rm -f "$logs"/*.log
desktop=tests/support/with-desktop.sh
# The figures depend on both: nproc counts the cores this run may use (taskset included).
echo "benchmarks on $(nproc) cores; load average $(cut -d' ' -f1-3 /proc/loadavg)"

run() {
    local name=$1
    shift
    echo "== $name: $*"
    if ! "$@" 2>&1 | tee "$logs/$name.log"; then
        echo "TABLE|$name|-|failed, see $logs/$name.log|-" >>"$logs/$name.log"
    fi
}

run download-install-inventory-click "$dir/bench/pipeline/pipeline_bench" all 7
run face-names "$dir/bench/face_names/face_names_bench" /usr/share/fonts 1000 7
run activation bench/activation/activation_bench.sh "$dir/bin/lumload" \
    "$dir/bench/activation/bench_no_sleep.so" 200 7
run management-10000 "$desktop" "$dir/bench/catalogue_view/management_bench" 10000 7
run management-50000 "$desktop" "$dir/bench/catalogue_view/management_bench" 50000 5
run page-calls "$desktop" "$dir/bench/catalogue_view/page_calls_bench" 100000 7
run catalogue-index "$dir/bench/catalogue_index/index_bench" 7
run catalogue-page "$desktop" "$dir/bench/catalogue_view/catalogue_page_bench" 7
run startup "$desktop" /usr/bin/python3 bench/catalogue_view/startup_bench.py "$dir/bin/lumvane" \
    --rounds 7 --peer-window-size "$dir/bench/catalogue_view/peer_window_size.so" \
    --renderer-probe "$dir/bench/catalogue_view/renderer_probe"

echo
echo "load average now: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
{
    echo "row|peer|measured (median of per-round ratios)|goal"
    cat "$logs"/*.log | sed -n 's/^TABLE|//p'
    sed -n 's/^calls\/s min \([0-9]*\) median \([0-9]*\) max \([0-9]*\).*/page calls from a worker thread|-|\2 calls\/s (min \1, max \3)|-/p' \
        "$logs/page-calls.log"
} | column -t -s '|'
