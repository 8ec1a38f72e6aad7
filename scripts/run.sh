#!/usr/bin/env bash
# Sets up and runs Zandrel: builds the program folder, installs it for the current user
# and starts the main program.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/build.sh build-run -DZANDREL_TESTS=OFF -DZANDREL_BENCH=OFF
./build-run/zandrel-setup

exec "${XDG_DATA_HOME:-$HOME/.local/share}/zandrel/lumvane"
