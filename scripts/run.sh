#!/usr/bin/env bash
# Sets up and runs Zandrel: builds the program folder, installs it for the current user
# and starts the main program when it has been built.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/build.sh build -DZANDREL_TESTS=OFF -DZANDREL_BENCH=OFF
./build/zandrel-setup

folder="${XDG_DATA_HOME:-$HOME/.local/share}/zandrel"
if [ -x "$folder/lumvane" ]; then
    exec "$folder/lumvane"
fi
echo "The main window is not built yet: installed $(cd "$folder" && ls | tr '\n' ' ')"
echo "lumload activates fonts from a list: $folder/lumload -vizozedr:NAME (NAME in $folder/donwtmp)"
