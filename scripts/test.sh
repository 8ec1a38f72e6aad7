#!/usr/bin/env bash
# Sets up and runs every test: a normal build, then a build with AddressSanitizer and
# UndefinedBehaviorSanitizer. Fails when any test fails.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh

./scripts/build.sh build
ctest --test-dir build --output-on-failure -j "$(nproc)"

./scripts/build.sh build-asan -DZANDREL_SANITIZE=ON -DZANDREL_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1 ctest --test-dir build-asan --output-on-failure -j "$(nproc)"
