#!/bin/bash
# Activating COUNT real font files: lumload (adds each to the session font table, then one
# makeVisible) against fc-cache -f over a folder of the same files, each followed by a fresh
# fc-list that must show every file. Each side runs in its own temporary XDG folders with cold
# caches for its folder; the system fonts' caches are shared by both.
#
# usage: activation_bench.sh LUMLOAD [COUNT [ROUNDS]]
set -euo pipefail

lumload=$(realpath "${1:?usage: activation_bench.sh LUMLOAD [COUNT [ROUNDS]]}")
count=${2:-200}
rounds=${3:-3}
work=$(mktemp -d /tmp/zandrel-bench-XXXXXX)
list_name="$(printf '%05d' $((RANDOM % 100000)))BENCHX.kxlis"
list_path="$(dirname "$lumload")/donwtmp/$list_name"
trap 'rm -rf "$work"; rm -f "$list_path"' EXIT

# Real fonts, copied under distinct names: every file is a font of its own to fontconfig.
mapfile -t sources < <(find /usr/share/fonts -type f \
    \( -iname '*.ttf' -o -iname '*.otf' -o -iname '*.ttc' \) | LC_ALL=C sort)
if [ "${#sources[@]}" -eq 0 ]; then
    echo "no fonts under /usr/share/fonts" >&2
    exit 1
fi
fonts="$work/fonts"
mkdir -p "$fonts"
files=()
for ((i = 0; i < count; i++)); do
    source=${sources[$((i % ${#sources[@]}))]}
    copy="$fonts/$(printf '%03d' "$i")-$(basename "$source")"
    cp "$source" "$copy"
    files+=("$copy")
done
echo "$count files, $(du -sh "$fonts" | cut -f1), from ${#sources[@]} fonts in /usr/share/fonts"

# Private XDG folders. FONTCONFIG_FILE puts the private cache folder first, so that fc-cache
# run as root writes there and not into the system's cache folder.
make_xdg() {
    local root="$1"
    mkdir -p "$root"/{home,config/fontconfig/conf.d,data,cache,runtime}
    chmod 700 "$root/runtime"
    cat >"$root/fonts.conf" <<EOF
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <cachedir>$root/cache/fontconfig</cachedir>
  <include>/etc/fonts/fonts.conf</include>
</fontconfig>
EOF
}

with_xdg() {
    local root="$1"
    shift
    env HOME="$root/home" XDG_CONFIG_HOME="$root/config" XDG_DATA_HOME="$root/data" \
        XDG_CACHE_HOME="$root/cache" XDG_RUNTIME_DIR="$root/runtime" \
        FONTCONFIG_FILE="$root/fonts.conf" "$@"
}

# Distinct files below a folder in fc-list's output.
listed_below() {
    awk -F': ' -v folder="$1/" 'index($0, folder) == 1 { print $1 }' | sort -u | wc -l
}

check() {
    if [ "$2" -ne "$count" ]; then
        echo "$1: fc-list shows $2 of $count files" >&2
        exit 1
    fi
}

# Runs a command, printing its wall time and its CPU time (user + system, children included)
# in milliseconds.
timed() {
    local TIMEFORMAT='%3R %3U %3S' times
    times=$({ time "$@" 2>>"$work/stderr.log"; } 2>&1)
    awk -v t="$times" 'BEGIN { split(t, a, " "); printf "%d %d\n", a[1] * 1000, (a[2] + a[3]) * 1000 }'
}

table_side() {
    with_xdg "$1" "$lumload" "-vizozedr:$list_name"
    with_xdg "$1" fc-list : file >"$1/listing"
}

cache_side() {
    with_xdg "$1" fc-cache -f "$fonts"
    with_xdg "$1" fc-list : file >"$1/listing"
}

table_ms=()
cache_ms=()
for ((round = 1; round <= rounds; round++)); do
    side="$work/table-$round"
    make_xdg "$side"
    mkdir -p "$(dirname "$list_path")"
    joined=$(printf '%s||' "${files[@]}")
    printf '%s' "${joined%||}" >"$list_path"
    read -r table_wall table_cpu < <(timed table_side "$side")
    check lumload "$(listed_below "$side/runtime/zandrel/fonts" <"$side/listing")"
    table_ms+=("$table_wall")

    side="$work/cache-$round"
    make_xdg "$side"
    printf '<fontconfig><dir>%s</dir></fontconfig>\n' "$fonts" \
        >"$side/config/fontconfig/conf.d/50-bench.conf"
    read -r cache_wall cache_cpu < <(timed cache_side "$side")
    check fc-cache "$(listed_below "$fonts" <"$side/listing")"
    cache_ms+=("$cache_wall")

    echo "round $round: lumload $table_wall ms (cpu $table_cpu ms)," \
        "fc-cache $cache_wall ms (cpu $cache_cpu ms)"
done

median() { printf '%s\n' "$@" | sort -n | sed -n "$((($# + 1) / 2))p"; }
table=$(median "${table_ms[@]}")
cache=$(median "${cache_ms[@]}")
echo "median of $rounds: lumload + fc-list $table ms, fc-cache -f + fc-list $cache ms," \
    "ratio $(awk -v a="$table" -v b="$cache" 'BEGIN { printf "%.2f", a / b }') (goal <= 1.00)"
