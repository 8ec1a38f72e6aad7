#!/bin/bash
# Activating COUNT real font files: lumload (adds each to the session font table, then one
# makeVisible) against fc-cache -f over a folder of the same files, each followed by a fresh
# fc-list that must show every file. Each side runs in its own temporary XDG folders with cold
# caches for its folder; the system fonts' caches are shared by both. fc-cache's 2 s sleep
# after writing its caches is taken out (NO_SLEEP, preloaded). After a warm-up round of each,
# the rounds alternate which side goes first.
#
# usage: activation_bench.sh LUMLOAD NO_SLEEP [COUNT [ROUNDS]]
set -euo pipefail

usage="usage: activation_bench.sh LUMLOAD NO_SLEEP [COUNT [ROUNDS]]"
lumload=$(realpath "${1:?$usage}")
no_sleep=$(realpath "${2:?$usage}")
count=${3:-200}
rounds=${4:-7}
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
    with_xdg "$1" env LD_PRELOAD="$no_sleep" fc-cache -f "$fonts"
    with_xdg "$1" fc-list : file >"$1/listing"
}

run_table() {
    local side="$work/table-$1"
    make_xdg "$side"
    mkdir -p "$(dirname "$list_path")"
    joined=$(printf '%s||' "${files[@]}")
    printf '%s' "${joined%||}" >"$list_path"
    read -r table_wall table_cpu < <(timed table_side "$side")
    check lumload "$(listed_below "$side/runtime/zandrel/fonts" <"$side/listing")"
    rm -rf "$side"
}

run_cache() {
    local side="$work/cache-$1"
    make_xdg "$side"
    printf '<fontconfig><dir>%s</dir></fontconfig>\n' "$fonts" \
        >"$side/config/fontconfig/conf.d/50-bench.conf"
    read -r cache_wall cache_cpu < <(timed cache_side "$side")
    check fc-cache "$(listed_below "$fonts" <"$side/listing")"
    rm -rf "$side"
}

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
run_table warmup
run_cache warmup
table_ms=()
cache_ms=()
ratios=()
for ((round = 1; round <= rounds; round++)); do
    if ((round % 2 == 1)); then
        run_table "$round"
        run_cache "$round"
    else
        run_cache "$round"
        run_table "$round"
    fi
    table_ms+=("$table_wall")
    cache_ms+=("$cache_wall")
    ratios+=("$(awk -v a="$table_wall" -v b="$cache_wall" 'BEGIN { printf "%.4f", a / b }')")
    echo "round $round: lumload $table_wall ms (cpu $table_cpu ms)," \
        "fc-cache $cache_wall ms (cpu $cache_cpu ms)"
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

# min median max of the arguments.
spread() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { printf "min %s median %s max %s", v[1], v[int((NR + 1) / 2)], v[NR] }'; }
echo "lumload + fc-list:                ms $(spread "${table_ms[@]}")"
echo "fc-cache -f (no sleep) + fc-list: ms $(spread "${cache_ms[@]}")"
ratio=$(printf '%s\n' "${ratios[@]}" | sort -g | sed -n "$(((rounds + 1) / 2))p")
echo "median of per-round ratios lumload/fc-cache: $(printf '%.2f' "$ratio") (goal <= 0.50)"
echo "TABLE|activation of $count fonts until a fresh fc-list sees them|fc-cache -f, 2 s sleep taken out|$(printf '%.2f' "$ratio")x the time|<= 0.50x"
