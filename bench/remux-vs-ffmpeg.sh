#!/usr/bin/env bash
# Times remux-file against `ffmpeg -c copy` and against `cp` of the source on
# the same inputs in one run and prints the throughputs (decimal MB/s), the
# ratios ours/ffmpeg (with its spread) and ours/cp, and remux-file's peak
# resident memory for a 2-minute and an 8-minute input.
#
#   bench/remux-vs-ffmpeg.sh [path/to/remux-file]
#
# The tool defaults to build/release/bin/remux-file (./run.sh builds it). The
# inputs are made once and kept in build/bench-cache: a 2-minute 1920x1080
# 25 fps H.264 8 Mbit/s + AAC transport stream without B pictures (as
# recorders send), a 1-minute one with B pictures (3 of them, pyramid), the
# program stream and MVQ forms of both (made by remux-file itself), and an
# 8-minute stream of four copies of the first.
#
# Every pair TS/PS/MVQ -> TS/PS/MP4/FLV/AVI is timed for the 2- and the
# 8-minute input and the one with B pictures; an H.265 transport stream and a
# G.711 AVI (whose audio both programs re-encode to AAC for TS) are timed
# too. On a shared
# machine the load changes from second to second, so the two programs run
# alternately, RUNS times each (default 5): the ratio is that of the median
# wall times, and the spread column gives the lowest and the highest ratio of
# the runs taken side by side. ffmpeg does not read MVQ: for an MVQ source it
# converts the TS form of the same recording.
#
# The input "bigpic" holds large pictures (as high-rate and 4K cameras give):
# 36 pictures of 1920x1080 noise at -qp 10, 2-3 MB each, video alone, in a
# transport stream. Each target is timed from it, and the lines after the
# table give, for each target, our CPU time over ffmpeg's (goal: at most 1)
# and our peak resident memory over 3 times the largest picture plus 16 MiB
# (goal: below 1).
#
# BENCH_CPUS (a taskset list such as 6,7) runs all three programs on the same
# cores, so that neither meets a quieter part of the machine; BENCH_INPUTS
# picks the inputs (default "plain long bframes hevc g711 bigpic": the
# 2-minute, the 8-minute, the one with B pictures, the H.265 one, the G.711
# AVI, the one with large pictures). Inputs left out are not made either.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
tool=${1:-$root/build/release/bin/remux-file}
runs=${RUNS:-5}
cache=$root/build/bench-cache
inputs=${BENCH_INPUTS:-plain long bframes hevc g711 bigpic}
wants() { [[ " $inputs " == *" $1 "* ]]; }
pin=()
if [ -n "${BENCH_CPUS:-}" ]; then
    command -v taskset >/dev/null || { echo "BENCH_CPUS needs taskset (Debian package util-linux)" >&2; exit 1; }
    pin=(taskset -c "$BENCH_CPUS")
fi
[ -x "$tool" ] || { echo "remux-file not found at $tool (build it with ./run.sh or pass its path)" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "ffmpeg is needed" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is needed (Debian package time)" >&2; exit 1; }
mkdir -p "$cache"

src_ts=$cache/h264_1080p25_8M_aac_2min.ts
src_ps=$cache/h264_1080p25_8M_aac_2min.ps
src_mvq=$cache/h264_1080p25_8M_aac_2min.mvq
long_ts=$cache/h264_1080p25_8M_aac_8min.ts
long_ps=$cache/h264_1080p25_8M_aac_8min.ps
long_mvq=$cache/h264_1080p25_8M_aac_8min.mvq
hevc_ts=$cache/h265_1080p25_aac_2min.ts
bigpic_ts=$cache/h264_1080p25_noise_qp10_36pictures.ts
g711_avi=$cache/h264_1080p25_alaw_2min.avi

if [ ! -s "$src_ts" ]; then
    echo "making $src_ts (once)..." >&2
    ffmpeg -hide_banner -nostdin -v error -y \
        -f lavfi -i "testsrc2=size=1920x1080:rate=25:duration=120" \
        -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=120" \
        -c:v libx264 -preset ultrafast -bf 0 -g 50 -b:v 8M -maxrate 8M -bufsize 16M -pix_fmt yuv420p \
        -c:a aac -b:a 128k -f mpegts "$src_ts.part"
    mv "$src_ts.part" "$src_ts"
fi
srcb_ts=$cache/h264_bframes_1080p25_8M_aac_1min.ts
srcb_ps=$cache/h264_bframes_1080p25_8M_aac_1min.ps
srcb_mvq=$cache/h264_bframes_1080p25_8M_aac_1min.mvq
if [ ! -s "$srcb_ts" ]; then
    echo "making $srcb_ts (once)..." >&2
    ffmpeg -hide_banner -nostdin -v error -y \
        -f lavfi -i "testsrc2=size=1920x1080:rate=25:duration=60" \
        -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=60" \
        -c:v libx264 -preset veryfast -bf 3 -x264-params b-pyramid=normal -g 50 -b:v 8M -maxrate 8M -bufsize 16M \
        -pix_fmt yuv420p -c:a aac -b:a 128k -f mpegts "$srcb_ts.part"
    mv "$srcb_ts.part" "$srcb_ts"
fi
if [ ! -s "$srcb_ps" ]; then
    "$tool" "$srcb_ts" "$srcb_ps.part" ps >/dev/null && mv "$srcb_ps.part" "$srcb_ps"
fi
if [ ! -s "$srcb_mvq" ]; then
    "$tool" "$srcb_ts" "$srcb_mvq.part" mvq >/dev/null && mv "$srcb_mvq.part" "$srcb_mvq"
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

if [ ! -s "$long_ps" ]; then
    "$tool" "$long_ts" "$long_ps.part" ps >/dev/null && mv "$long_ps.part" "$long_ps"
fi
if [ ! -s "$long_mvq" ]; then
    "$tool" "$long_ts" "$long_mvq.part" mvq >/dev/null && mv "$long_mvq.part" "$long_mvq"
fi
if wants hevc && [ ! -s "$hevc_ts" ]; then
    echo "making $hevc_ts (once)..." >&2
    ffmpeg -hide_banner -nostdin -v error -y \
        -f lavfi -i "testsrc2=size=1920x1080:rate=25:duration=120" \
        -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=120" \
        -c:v libx265 -preset ultrafast -x265-params log-level=error:bframes=0 -g 50 -b:v 4M -pix_fmt yuv420p \
        -c:a aac -b:a 128k -f mpegts "$hevc_ts.part"
    mv "$hevc_ts.part" "$hevc_ts"
fi
if wants bigpic && [ ! -s "$bigpic_ts" ]; then
    echo "making $bigpic_ts (once)..." >&2
    ffmpeg -hide_banner -nostdin -v error -y \
        -f lavfi -i "nullsrc=size=1920x1080:rate=25:duration=1.44,geq=lum='random(1)*255':cb=128:cr=128" \
        -c:v libx264 -preset ultrafast -qp 10 -bf 0 -g 50 -pix_fmt yuv420p -f mpegts "$bigpic_ts.part"
    mv "$bigpic_ts.part" "$bigpic_ts"
fi
if wants g711 && [ ! -s "$g711_avi" ]; then
    echo "making $g711_avi (once)..." >&2
    ffmpeg -hide_banner -nostdin -v error -y -i "$src_ts" \
        -f lavfi -i "sine=frequency=440:sample_rate=8000:duration=120" \
        -map 0:v -map 1:a -c:v copy -c:a pcm_alaw -ar 8000 -ac 1 -f avi "$g711_avi.part"
    mv "$g711_avi.part" "$g711_avi"
fi

# Outputs go to memory (BENCH_TMP, else /dev/shm when present), so that the
# disk's write-back does not stand in for either program's speed.
out_root=${BENCH_TMP:-}
if [ -z "$out_root" ]; then
    if [ -d /dev/shm ] && [ -w /dev/shm ]; then out_root=/dev/shm; else out_root=${TMPDIR:-/tmp}; fi
fi
work=$(mktemp -d "$out_root/remux-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# One timed run: "wall cpu" in seconds (cpu = user + system).
timed() {
    local stats=$work/time.txt start end
    start=$(date +%s.%N)
    /usr/bin/time -f "%U %S" -o "$stats" "${pin[@]}" "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
    end=$(date +%s.%N)
    awk -v s="$start" -v e="$end" '{ printf "%.4f %.4f\n", e - s, $1 + $2 }' "$stats"
}

median() {
    printf '%s\n' "$@" | sort -g | awk '{ a[NR] = $1 } END { if (NR % 2) print a[(NR + 1) / 2]; else print (a[NR / 2] + a[NR / 2 + 1]) / 2 }'
}

# Decimal megabytes.
mb() { awk -v b="$(stat -c %s "$1")" 'BEGIN { print b / 1000000 }'; }

printf '%-18s %9s %11s %8s %9s %13s %7s %9s %10s  %s\n' "pair" "ours MB/s" "ffmpeg MB/s" "cp MB/s" \
    "ours/ff" "spread" "ours/cp" "ours CPU" "ffmpeg CPU" ""
# Throughput is the source's size over the median wall time of a whole
# conversion; the CPU columns give the median user plus system time.
bench_pair() {
    local name=$1 src=$2 format=$3 ffsrc=$4 ffargs=$5 note=${6:-}
    local size ow=() oc=() tw=() tc=() cw=() ratios=() o t c
    size=$(mb "$src")
    # One untimed run each brings the sources into the page cache.
    timed "$tool" "$src" "$work/out.$format" "$format" >/dev/null
    # shellcheck disable=SC2086
    timed ffmpeg -hide_banner -nostdin -v error -y -i "$ffsrc" $ffargs "$work/ff.$format" >/dev/null
    for i in $(seq "$runs"); do
        # Alternate which program goes first, so that neither always meets
        # the other's leftovers.
        if [ $((i % 2)) -eq 1 ]; then
            o=$(timed "$tool" "$src" "$work/out.$format" "$format")
            # shellcheck disable=SC2086
            t=$(timed ffmpeg -hide_banner -nostdin -v error -y -i "$ffsrc" $ffargs "$work/ff.$format")
            c=$(timed cp "$src" "$work/cp.bin")
        else
            c=$(timed cp "$src" "$work/cp.bin")
            # shellcheck disable=SC2086
            t=$(timed ffmpeg -hide_banner -nostdin -v error -y -i "$ffsrc" $ffargs "$work/ff.$format")
            o=$(timed "$tool" "$src" "$work/out.$format" "$format")
        fi
        ow+=("${o% *}"); oc+=("${o#* }"); tw+=("${t% *}"); tc+=("${t#* }"); cw+=("${c% *}")
        ratios+=("$(awk -v a="${o% *}" -v b="${t% *}" 'BEGIN { print b / a }')")
        rm -f "$work/cp.bin"
    done
    awk -v n="$name" -v s="$size" -v o="$(median "${ow[@]}")" -v t="$(median "${tw[@]}")" -v c="$(median "${cw[@]}")" \
        -v oc="$(median "${oc[@]}")" -v tc="$(median "${tc[@]}")" \
        -v lo="$(printf '%s\n' "${ratios[@]}" | sort -g | head -1)" -v hi="$(printf '%s\n' "${ratios[@]}" | sort -g | tail -1)" \
        -v note="$note" 'BEGIN {
        printf "%-18s %9.1f %11.1f %8.1f %7.2fx %5.2fx-%5.2fx %6.0f%% %9.3f %10.3f  %s\n", n, s / o, s / t, s / c, t / o, lo, hi,
               100 * c / o, oc, tc, note }'
}

# ffmpeg's program stream muxers refuse AAC: it copies the video only there.
ps_note="(ffmpeg: video only, its PS muxer refuses AAC)"
for input in $inputs; do
    [ "$input" = bigpic ] && continue
    case $input in
        plain) ts=$src_ts ps=$src_ps mvq=$src_mvq tag="" ;;
        long) ts=$long_ts ps=$long_ps mvq=$long_mvq tag=" 8min" ;;
        bframes) ts=$srcb_ts ps=$srcb_ps mvq=$srcb_mvq tag=" B" ;;
    esac
    for from in TS PS MVQ; do
        case $from in TS) src=$ts ffsrc=$ts ;; PS) src=$ps ffsrc=$ps ;; MVQ) src=$mvq ffsrc=$ts ;; esac
        note=""
        [ "$from" = MVQ ] && note="(ffmpeg reads the TS form)"
        bench_pair "$from->TS$tag" "$src" ts "$ffsrc" "-map 0 -c copy -f mpegts" "$note"
        bench_pair "$from->PS$tag" "$src" ps "$ffsrc" "-map 0:v -c copy -f vob" "$ps_note $note"
        bench_pair "$from->MP4$tag" "$src" mp4 "$ffsrc" "-map 0 -c copy -f mp4" "$note"
        bench_pair "$from->FLV$tag" "$src" flv "$ffsrc" "-map 0 -c copy -f flv" "$note"
        bench_pair "$from->AVI$tag" "$src" avi "$ffsrc" "-map 0 -c copy -f avi" "$note"
    done
done
if wants hevc; then
    bench_pair "TS->TS H.265" "$hevc_ts" ts "$hevc_ts" "-map 0 -c copy -f mpegts"
    bench_pair "TS->MP4 H.265" "$hevc_ts" mp4 "$hevc_ts" "-map 0 -c copy -f mp4"
fi
if wants g711; then
    bench_pair "AVI G.711->TS" "$g711_avi" ts "$g711_avi" "-map 0 -c:v copy -c:a aac -f mpegts" "(both re-encode the audio)"
fi

# The large pictures: every target from the transport stream, then the ratios
# of the goal.
bigpic_lines=()
if wants bigpic; then
    largest=$(ffprobe -v error -select_streams v -show_entries packet=size -of csv=p=0 "$bigpic_ts" |
        tr -d ',' | sort -n | tail -1)
    for target in ts ps mp4 flv avi; do
        case $target in
            ts) ffargs="-map 0 -c copy -f mpegts" ;;
            ps) ffargs="-map 0:v -c copy -f vob" ;;
            *) ffargs="-map 0 -c copy -f $target" ;;
        esac
        line=$(bench_pair "TS->${target^^} large" "$bigpic_ts" "$target" "$bigpic_ts" "$ffargs")
        echo "$line"
        ours_cpu=$(awk '{ print $(NF-1) }' <<<"$line")
        ff_cpu=$(awk '{ print $NF }' <<<"$line")
        rss=$(/usr/bin/time -v "${pin[@]}" "$tool" "$bigpic_ts" "$work/rss.$target" "$target" 2>&1 >/dev/null |
            awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }')
        bigpic_lines+=("$(awk -v t="$target" -v o="$ours_cpu" -v f="$ff_cpu" -v r="$rss" -v l="$largest" 'BEGIN {
            bound = (3 * l + 16 * 1048576) / 1024
            printf "large pictures TS->%s: CPU ours/ffmpeg %.2f (%.3f s / %.3f s); peak RSS %d kB = %.2f x (3 x largest picture + 16 MiB = %d kB)", t, o / f, o, f, r, r / bound, bound }')")
        rm -f "$work/rss.$target"
    done
fi

peak_rss() {
    /usr/bin/time -v "${pin[@]}" "$tool" "$1" "$work/rss.$2" "$2" 2>&1 >/dev/null | awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }'
}
if wants plain || wants long; then
    for target in ts ps mp4; do
        printf 'peak RSS of remux-file TS->%s: 2-minute input %s kB, 8-minute input %s kB\n' "$target" \
            "$(if wants plain; then peak_rss "$src_ts" "$target"; else echo -; fi)" \
            "$(if wants long; then peak_rss "$long_ts" "$target"; else echo -; fi)"
    done
fi
for l in "${bigpic_lines[@]}"; do echo "$l"; done
echo "(outputs written to $out_root; $runs runs per program and pair, taken alternately; ratios of the median wall times:"
echo " ours/ff is how many times faster than ffmpeg, ours/cp our speed as a share of cp's; 8min: the 8-minute input;"
echo " B: the input with B pictures; MB = 10^6 bytes)"
