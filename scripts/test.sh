#!/usr/bin/env bash
# Sets up and runs every test: a normal build, then a build with AddressSanitizer and
# UndefinedBehaviorSanitizer. Fails when any test fails. Prints how long each step took
# and the total, also when a step fails.
set -euo pipefail
cd "$(dirname "$0")/.."

started=$SECONDS
timings=()
report() {
    local line
    for line in "${timings[@]}"; do
        echo "test.sh: $line"
    done
    echo "test.sh: total $((SECONDS - started)) s on $(nproc) cores"
}
trap report EXIT
step() {
    local name=$1 begun=$SECONDS
    shift
    "$@" || {
        timings+=("$name failed after $((SECONDS - begun)) s")
        return 1
    }
    timings+=("$name $((SECONDS - begun)) s")
}

step "packages" ./scripts/install-deps.sh
step "build" ./scripts/build.sh build
step "tests" ctest --test-dir build --output-on-failure -j "$(nproc)"
step "sanitizer build" ./scripts/build.sh build-asan -DZANDREL_SANITIZE=ON -DZANDREL_BENCH=OFF
step "sanitizer tests" env ASAN_OPTIONS=detect_leaks=1 \
    ctest --test-dir build-asan --output-on-failure -j "$(nproc)"
