#!/usr/bin/env bash
# Times the AAC encoder (through tools/aac-encode) against `ffmpeg -c:a aac`
# on the same raw PCM in one run and prints both speeds (times real time),
# their ratio, and each one's peak resident memory.
#
#   bench/aac-encode-vs-ffmpeg.sh [path/to/aac-encode]
#
# The tool defaults to build/release/bin/aac-encode (./run.sh builds it). The
# input, 5 minutes of 48 kHz stereo and of 8 kHz mono speech-like PCM, is made
# once and kept in build/bench-cache. RUNS (default 3) sets the number of
# timed runs per program; the median counts.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
tool=${1:-$root/build/release/bin/aac-encode}
runs=${RUNS:-3}
cache=$root/build/bench-cache
[ -x "$tool" ] || { echo "aac-encode not found at $tool (build it with ./run.sh or pass its path)" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "ffmpeg is needed" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is needed (Debian package time)" >&2; exit 1; }
mkdir -p "$cache"

speech="aevalsrc='0.3*(0.5+0.5*sin(2*PI*3*t))*(sin(2*PI*(140+20*sin(2*PI*0.7*t))*t)+0.5*sin(6*PI*(140+20*sin(2*PI*0.7*t))*t))+0.02*random(0)'"
make_pcm() {  # file rate channels
    if [ ! -s "$1" ]; then
        echo "making $1 (once)..." >&2
        ffmpeg -hide_banner -nostdin -v error -y -f lavfi -i "$speech:s=$2" -t 300 -ac "$3" -f s16le -c:a pcm_s16le "$1.part"
        mv "$1.part" "$1"
    fi
}

work=$(mktemp -d "${TMPDIR:-/tmp}/aac-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Prints "seconds peak-kB" of the median run of a command.
measure() {
    local results=()
    for _ in $(seq "$runs"); do
        /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>"$work/err" || { cat "$work/err" >&2; exit 1; }
        results+=("$(cat "$work/time")")
    done
    printf '%s\n' "${results[@]}" | sort -n | sed -n "$(( (runs + 1) / 2 ))p"
}

printf '%-22s %12s %12s %8s %12s %12s\n' input "ours x rt" "ffmpeg x rt" ratio "ours peak" "ffmpeg peak"
for setting in "48000 2 128000" "8000 1 16000"; do
    set -- $setting
    rate=$1 channels=$2 bitrate=$3
    pcm=$cache/speech_${rate}_${channels}ch_5min.pcm
    make_pcm "$pcm" "$rate" "$channels"
    read -r ours_s ours_kb < <(measure "$tool" "$pcm" "$work/ours.aac" "$rate" "$channels" "$bitrate")
    read -r ff_s ff_kb < <(measure ffmpeg -hide_banner -nostdin -v error -y -f s16le -ar "$rate" -ac "$channels" \
        -i "$pcm" -c:a aac -b:a "$bitrate" "$work/ffmpeg.aac")
    awk -v r="$rate/$channels/$bitrate" -v o="$ours_s" -v f="$ff_s" -v ok="$ours_kb" -v fk="$ff_kb" 'BEGIN {
        if (o <= 0) o = 0.001; if (f <= 0) f = 0.001;
        printf "%-22s %12.1f %12.1f %8.2f %10d kB %10d kB\n", r, 300 / o, 300 / f, f / o, ok, fk }'
done
echo "ratio = ffmpeg time / our time (above 1: ours is faster)"
