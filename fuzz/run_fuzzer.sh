#!/usr/bin/env bash
# Runs one fuzzer for SECONDS, seeded from the test data. The corpus it grows and any crash
# it finds stay in BUILD_DIR/fuzz/TARGET:
#   fuzz/run_fuzzer.sh BUILD_DIR TARGET [SECONDS]
# TARGET: face_name, archive_extraction, activation_list, registry_store, settings, page_call
set -euo pipefail
source=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
target=$2
seconds=${3:-600}
work=$build/fuzz/$target
mkdir -p "$work/corpus"
data=$source/tests/data
options=(-max_len=65536)
case $target in
    face_name)
        cp -n "$data"/*.{ttf,ttc,woff,woff2,fon,eot} "$work/corpus"/
        printf '%%!PS-AdobeFont-1.0: Z 001\n/FontInfo 1 dict begin /FamilyName (Z \\(a\\) \\351) def end\n/FontName /Z def\ncurrentfile eexec\n' \
            >"$work/corpus/type1.pfa"
        options+=(-dict="$source/fuzz/face_name.dict") ;;
    archive_extraction)
        cp -n "$data"/corpus/*.{zip,rar} "$data"/archives/{empty,not-a-zip,symlink}.zip \
            "$data"/pipeline-archives/{setup-only,two-files}.zip \
            "$data"/pipeline-archives/rar/*.rar "$work/corpus"/ ;;
    activation_list)
        printf '/p/lianshiziti/a.ttf||/p/lianshiziti/b b.otf||' >"$work/corpus/list" ;;
    registry_store)
        printf '# zandrel\n[Software\\Microsoft\\Windows\\CurrentVersion\\Run]\nZandrel=sz:"/p/lumvane" AutoRun\nn%%3D=dword:0000002a\nb=binary:00ff\n' \
            >"$work/corpus/store" ;;
    settings)
        printf '[winfrom]\nshowico=1\nguanbifs=0\n; note\n[other]\nk=v\n' >"$work/corpus/ini" ;;
    page_call)
        printf '\x05字体 it'"'"'s\\\r\n\xe2\x80\xa8\xce\xa2\xc8\xed\xff\x00.ttf' >"$work/corpus/name" ;;
    *)
        echo "unknown fuzzer: $target" >&2
        exit 2 ;;
esac
cd "$work"
# Leaks of the toolkit libraries (the JavaScript engine) are not ours.
export LSAN_OPTIONS=suppressions=$source/tests/lsan.supp:print_suppressions=0
exec "$build/fuzz/${target}_fuzzer" "$work/corpus" -artifact_prefix="$work/" "${options[@]}" -max_total_time="$seconds" \
    -print_final_stats=1
