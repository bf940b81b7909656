#!/usr/bin/env bash
# Prints the resident memory that each finished task keeps in the program:
# a few hundred conversions of one small recording run through the task
# manager (scheduler, workers, display updates on the GUI thread), without
# windows, and the memory the process gained over them, per task (goal: under
# 50 kB).
#
#   bench/task-memory.sh [path/to/task-memory]
#
# The tool defaults to build/release/bin/task-memory (./run.sh builds it, as
# any Release tree does). The input, 3 seconds of 640x480 25 fps H.264 + AAC in
# a transport stream (about 1 MB, as a recorder's short clip), is made once and
# kept in build/bench-cache. TASKS (default 300) tasks of each format in
# FORMATS (default "ts"; any of ts ps mvq mp4 flv avi asf) run after 20 that
# warm up, BATCH (default 40) at a time, by WORKERS (default 1) workers; the
# outputs go to a scratch folder and are removed as each batch ends.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
tool=${1:-$root/build/release/bin/task-memory}
tasks=${TASKS:-300}
formats=${FORMATS:-ts}
batch=${BATCH:-40}
workers=${WORKERS:-1}
cache=$root/build/bench-cache
[ -x "$tool" ] || { echo "task-memory not found at $tool (build it in a Release tree or pass its path)" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "ffmpeg is needed" >&2; exit 1; }
mkdir -p "$cache"

src=$cache/h264_640x480_2M_aac_3s.ts
if [ ! -s "$src" ]; then
    echo "making $src (once)..." >&2
    ffmpeg -hide_banner -nostdin -v error -y -f lavfi -i testsrc2=size=640x480:rate=25:duration=3 \
        -f lavfi -i sine=frequency=440:sample_rate=48000:duration=3 \
        -c:v libx264 -preset ultrafast -bf 0 -g 25 -b:v 2M -pix_fmt yuv420p -c:a aac -b:a 96k \
        -f mpegts "$src.part"
    mv "$src.part" "$src"
fi

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for format in $formats; do
    # The program has no console: the tool runs in the program's own log level.
    "$tool" "$src" "$out" "$tasks" "$format" "$batch" "$workers"
done
