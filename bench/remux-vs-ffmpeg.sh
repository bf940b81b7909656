#!/usr/bin/env bash
# Times remux-file against `ffmpeg -c copy` on the same inputs in one run and
# prints both throughputs, their ratio, and remux-file's peak resident memory
# for a 2-minute and an 8-minute input.
#
#   bench/remux-vs-ffmpeg.sh [path/to/remux-file]
#
# The tool defaults to build/release/bin/remux-file (./run.sh builds it). The
# inputs are made once and kept in build/bench-cache: a 2-minute 1920x1080
# 25 fps H.264 8 Mbit/s + AAC transport stream, its program stream and MVQ
# forms (made by remux-file itself), and an 8-minute stream of four copies.
# RUNS (default 5) sets the number of timed runs per pair; the median counts.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
tool=${1:-$root/build/release/bin/remux-file}
runs=${RUNS:-5}
cache=$root/build/bench-cache
[ -x "$tool" ] || { echo "remux-file not found at $tool (build it with ./run.sh or pass its path)" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "ffmpeg is needed" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is needed (Debian package time)" >&2; exit 1; }
mkdir -p "$cache"

src_ts=$cache/h264_1080p25_8M_aac_2min.ts
src_ps=$cache/h264_1080p25_8M_aac_2min.ps
src_mvq=$cache/h264_1080p25_8M_aac_2min.mvq
long_ts=$cache/h264_1080p25_8M_aac_8min.ts

if [ ! -s "$src_ts" ]; then
    echo "making $src_ts (once)..." >&2
    ffmpeg -hide_banner -nostdin -v error -y \
        -f lavfi -i "testsrc2=size=1920x1080:rate=25:duration=120" \
        -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=120" \
        -c:v libx264 -preset ultrafast -bf 0 -g 50 -b:v 8M -maxrate 8M -bufsize 16M -pix_fmt yuv420p \
        -c:a aac -b:a 128k -f mpegts "$src_ts.part"
    mv "$src_ts.part" "$src_ts"
fi
if [ ! -s "$src_ps" ]; then
    "$tool" "$src_ts" "$src_ps.part" ps >/dev/null && mv "$src_ps.part" "$src_ps"
fi
if [ ! -s "$src_mvq" ]; then
    "$tool" "$src_ts" "$src_mvq.part" mvq >/dev/null && mv "$src_mvq.part" "$src_mvq"
fi
if [ ! -s "$long_ts" ]; then
    list=$cache/concat.txt
    for _ in 1 2 3 4; do echo "file '$src_ts'"; done > "$list"
    ffmpeg -hide_banner -nostdin -v error -y -f concat -safe 0 -i "$list" -c copy -f mpegts "$long_ts.part"
    mv "$long_ts.part" "$long_ts"
    rm -f "$list"
fi

# Outputs go to memory (BENCH_TMP, else /dev/shm when present), so that the
# disk's write-back does not stand in for either program's speed.
out_root=${BENCH_TMP:-}
if [ -z "$out_root" ]; then
    if [ -d /dev/shm ] && [ -w /dev/shm ]; then out_root=/dev/shm; else out_root=${TMPDIR:-/tmp}; fi
fi
work=$(mktemp -d "$out_root/remux-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Median wall time and median CPU time (user + system), in seconds, of RUNS
# runs of the command (after one run that brings the source into the page
# cache), printed as "wall cpu".
median_time() {
    local walls=() cpus=() stats=$work/time.txt
    "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
    for _ in $(seq "$runs"); do
        local start end
        start=$(date +%s.%N)
        /usr/bin/time -f "%U %S" -o "$stats" "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
        end=$(date +%s.%N)
        walls+=("$(awk -v s="$start" -v e="$end" 'BEGIN { print e - s }')")
        cpus+=("$(awk '{ print $1 + $2 }' "$stats")")
    done
    printf '%s %s\n' "$(median "${walls[@]}")" "$(median "${cpus[@]}")"
}

median() {
    printf '%s\n' "$@" | sort -g | awk '{ a[NR] = $1 } END { if (NR % 2) print a[(NR + 1) / 2]; else print (a[NR / 2] + a[NR / 2 + 1]) / 2 }'
}

mb() { awk -v b="$(stat -c %s "$1")" 'BEGIN { print b / 1048576 }'; }

printf '%-8s %10s %12s %7s %10s %11s  %s\n' "pair" "ours MB/s" "ffmpeg MB/s" "ratio" "ours CPU s" "ffmpeg CPU s" ""
# Throughput is the source's size over the median wall time of a whole
# conversion; the CPU columns give user plus system time.
bench_pair() {
    local name=$1 src=$2 format=$3 ffformat=$4 maps=$5 note=${6:-}
    local size ours theirs
    size=$(mb "$src")
    ours=$(median_time "$tool" "$src" "$work/out.$format" "$format")
    # shellcheck disable=SC2086
    theirs=$(median_time ffmpeg -hide_banner -nostdin -v error -y -i "$src" $maps -c copy -f "$ffformat" "$work/ff.$format")
    awk -v n="$name" -v s="$size" -v o="$ours" -v t="$theirs" -v note="$note" 'BEGIN {
        split(o, a, " "); split(t, b, " ");
        printf "%-8s %10.1f %12.1f %6.2fx %10.3f %11.3f  %s\n", n, s / a[1], s / b[1], b[1] / a[1], a[2], b[2], note }'
}
bench_pair "TS->TS" "$src_ts" ts mpegts "-map 0"
# ffmpeg's program stream muxers refuse AAC: it copies the video only there.
bench_pair "TS->PS" "$src_ts" ps vob "-map 0:v" "(ffmpeg: video only, its PS muxer refuses AAC)"
bench_pair "PS->TS" "$src_ps" ts mpegts "-map 0"
bench_pair "TS->MP4" "$src_ts" mp4 mp4 "-map 0"
bench_pair "PS->MP4" "$src_ps" mp4 mp4 "-map 0"

peak_rss() {
    /usr/bin/time -v "$tool" "$1" "$work/rss.$2" "$2" 2>&1 >/dev/null | awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }'
}
for target in ts mp4; do
    printf 'peak RSS of remux-file TS->%s: 2-minute input %s kB, 8-minute input %s kB\n' \
        "$target" "$(peak_rss "$src_ts" "$target")" "$(peak_rss "$long_ts" "$target")"
done
echo "(outputs written to $out_root; $runs timed runs per program and pair, median)"
