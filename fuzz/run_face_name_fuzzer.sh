#!/usr/bin/env bash
# Runs the face-name fuzzer for SECONDS, seeded with the test fonts. The corpus it grows
# and any crash it finds stay in BUILD_DIR/fuzz:
#   fuzz/run_face_name_fuzzer.sh BUILD_DIR [SECONDS]
set -euo pipefail
source=$(cd "$(dirname "$0")/.." && pwd)
work=$(cd "$1" && pwd)/fuzz
seconds=${2:-600}
mkdir -p "$work/face_name_corpus"
cp -n "$source"/tests/data/*.{ttf,ttc,woff,woff2,fon,eot} "$work/face_name_corpus"/
cd "$work"
exec ./face_name_fuzzer face_name_corpus -dict="$source/fuzz/face_name.dict" \
    -max_total_time="$seconds" -max_len=65536 -print_final_stats=1
