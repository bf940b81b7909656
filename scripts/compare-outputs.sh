#!/bin/bash
# Converts a fixed set of sources with remux-file into every target format and
# lists the MD5 of each source and of each output:
#
#   <md5>  <source> (source)
#   <md5>  <source> -> <format> (exit <remux-file's status>)     "-" for no output
#
# tools/remux-file/refs/outputs.txt is that listing for the code as committed,
# and ctest's remux_file_outputs (label "outputs") compares a fresh run with it,
# so that a change that alters an output shows, whether meant or not.
#
#   scripts/compare-outputs.sh [options] BUILD_DIR WORK_DIR           prints the listing
#   scripts/compare-outputs.sh --check [options] BUILD_DIR WORK_DIR   compares with the reference listing
#   scripts/compare-outputs.sh --update [options] BUILD_DIR WORK_DIR  rewrites the reference listing
#
# A change meant to alter outputs refreshes the listing with --update (any
# build type: outputs do not depend on it) and commits it with the change;
# `git diff` then shows which conversions it altered. Two builds are compared
# by running the script with each and diffing the two listings.
#
# Options:
#   --cores LIST     runs ffmpeg and remux-file on those cores (taskset -c LIST)
#   --fixtures DIR   keeps the ffmpeg-made sources there between runs, under
#                    names that carry their recipe (default: WORK_DIR/src)
#   --sources DIR    converts every file in DIR too (the tests' cached fixtures,
#                    build/test/testdata/fixtures, for example; recipes and the
#                    script's own sources there are passed over)
#   --decoded FILE   writes a second listing to FILE: what a player gets of each
#                    conversion, so that two builds whose bytes differ on purpose
#                    can still be compared by what they show and play:
#      <source> -> <format>: exit N | packets v=N a=N | video N <md5> times <md5> | audio N <md5> | errors N
#                    the packets ffprobe counts per stream; the decoded pictures
#                    and audio frames of ffmpeg's framemd5 (a digest of the frame
#                    hashes, and one of the pictures' times apart); the lines
#                    ffmpeg's decoding prints at level error.
#   --jobs N         N conversions at once (default 1)
#
# Sources: ffmpeg makes them from lavfi sources with fixed arguments, through
# BUILD_DIR/bin/fixture-ffmpeg, the fixture maker the tests use too, which makes
# every recipe give the same bytes on any machine (C code paths, x264's
# cpu-independent mode, x265 without assembly, single-threaded encoders,
# bit-exact muxers). Second generation sources are our own writers' MVQ, PS and
# MP4 outputs of the first.
#
# MP4, ASF and MVQ outputs stamp the current time, so remux-file runs under
# libfaketime (Debian package faketime) with the wall clock frozen. libfaketime
# reads that date as local time, and MVQ stamps local time: the time zone is
# fixed to UTC, else MP4 and ASF outputs would depend on the machine's zone.
set -u
REFS_NAME=tools/remux-file/refs/outputs.txt
REFS="$(dirname "$0")/../$REFS_NAME"

MODE=print
CORES=""
FIXTURES=""
EXTRA=""
DECODED=""
JOBS=1
while [ $# -gt 0 ]; do
    case "$1" in
        --check) MODE=check ;;
        --update) MODE=update ;;
        --cores) CORES=${2:?--cores needs a list}; shift ;;
        --fixtures) FIXTURES=${2:?--fixtures needs a folder}; shift ;;
        --sources) EXTRA=$(realpath -m "${2:?--sources needs a folder}"); shift ;;
        --decoded) DECODED=$(realpath -m "${2:?--decoded needs a file}"); shift ;;
        --jobs) JOBS=${2:?--jobs needs a number}; shift ;;
        -*) echo "unknown option $1" >&2; exit 1 ;;
        *) break ;;
    esac
    shift
done
BUILD=$(realpath -m "${1:?build dir}")
WORK=$(realpath -m "${2:?work dir}")
TOOL="$BUILD/bin/remux-file"
[ -x "$TOOL" ] || { echo "no $TOOL (build the remux-file target)" >&2; exit 1; }
RUN=""
[ -n "$CORES" ] && RUN="taskset -c $CORES"
FAKETIME_LIB=/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1
[ -f "$FAKETIME_LIB" ] || { echo "needs $FAKETIME_LIB (scripts/install-deps.sh installs faketime)" >&2; exit 1; }

SRC=$(realpath -m "${FIXTURES:-$WORK/src}")
OUT="$WORK/out"
OWN="$WORK/own"
rm -rf "$OUT" "$OWN"
mkdir -p "$SRC" "$OUT" "$OWN" || exit 1

toolrun() {
    # ASan wants its runtime first among the libraries; libfaketime comes first here.
    LD_PRELOAD=$FAKETIME_LIB FAKETIME="2020-01-01 00:00:00" DONT_FAKE_MONOTONIC=1 TZ=UTC \
        ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0 $RUN "$TOOL" "$@"
}

MAKER="$BUILD/bin/fixture-ffmpeg"
[ -x "$MAKER" ] || { echo "no $MAKER (build the fixture-ffmpeg target)" >&2; exit 1; }
V="-f lavfi -i testsrc=size=320x240:rate=25:duration=2"
A8="-f lavfi -i sine=frequency=440:sample_rate=8000:duration=2"
A44="-f lavfi -i sine=frequency=440:sample_rate=44100:duration=2"
X264="-c:v libx264 -g 12 -pix_fmt yuv420p"
X265="-c:v libx265 -x265-params log-level=error -g 12 -pix_fmt yuv420p"

SOURCES=()
# name, ffmpeg arguments...: made once per recipe into the fixture folder, named after the
# recipe as the maker runs it, with the recipe beside it (scripts/fixture-digests.sh).
ffsource() {
    local name=$1; shift
    local tag
    tag=$("$MAKER" --print "$@" - | md5sum | cut -c1-12)
    local file="$SRC/outputs-$tag-$name"
    if [ ! -s "$file" ]; then
        local part="$SRC/.part$$-$tag-$name"
        if $RUN "$MAKER" "$@" "$part" && printf '%s\n' "$@" > "$part.recipe"; then
            mv -f "$part.recipe" "$file.recipe" && mv -f "$part" "$file"
        else
            rm -f "$part" "$part.recipe"; echo "source $name failed" >&2
        fi
    fi
    [ -s "$file" ] && ln -sf "$file" "$OWN/$name" && SOURCES+=("$name")
}

ffsource h264-b-aac.ts      $V $A44 $X264 -bf 2 -c:a aac -b:a 64k -f mpegts
ffsource h265-aac.ts        $V $A44 $X265 -c:a aac -b:a 64k -f mpegts
ffsource mpeg2-mp2.ps       $V $A44 -c:v mpeg2video -g 12 -bf 2 -c:a mp2 -b:a 128k -f vob
ffsource h264-nob-aac.flv   $V $A44 $X264 -bf 0 -c:a aac -b:a 64k -f flv
# Without lavc's name in the stream (the maker keeps it in MPEG-4 part 2 unless asked).
ffsource mpeg4-b-mulaw.avi  $V $A8 -c:v mpeg4 -flags:v +bitexact -g 12 -bf 2 -c:a pcm_mulaw -f avi
ffsource mjpeg-alaw.avi     $V $A8 -c:v mjpeg -pix_fmt yuvj420p -c:a pcm_alaw -f avi
ffsource h264-nob.h264      $V $X264 -bf 0 -f h264

# Each conversion of SOURCES into every format; what it wrote stays in OUT, its
# lines in RES (one file a conversion, so that conversions can run at once).
LISTING="$WORK/listing.txt"
RES="$WORK/res"
rm -rf "$RES"; mkdir -p "$RES" || exit 1
FFMPEG=${FFMPEG:-ffmpeg}
FFPROBE=${FFPROBE:-ffprobe}

# What a player gets of OUT: packets per stream, decoded pictures and sound.
decoded_line() {
    local out=$1 packets frames errors nv na vh vt ah
    # A TS lists its streams twice, under its program and on their own.
    packets=$($RUN "$FFPROBE" -v error -threads 1 -count_packets -show_entries stream=index,codec_type,nb_read_packets \
        -of compact "$out" 2>/dev/null | awk -F'|' '/^stream/ && !seen[$2]++ { split($3, t, "="); split($4, c, "=");
                                                     n[substr(t[2], 1, 1)] += c[2] }
                                                   END { printf "v=%d a=%d", n["v"], n["a"] }')
    # framemd5 lines: stream, dts, pts, duration, size, hash; the streams are
    # numbered as mapped, the video first where there is any. One line a
    # frame here: kind, pts, hash.
    frames=$($RUN "$FFMPEG" -nostdin -v error -threads 1 -i "$out" -map '0:v?' -map '0:a?' -f framemd5 - \
        2>"$out.errors" | awk -F', *' '/^#media_type 0: video/ { v = 1 } /^#/ { next }
                                        NF >= 6 { print ($1 == 0 && v) ? "v" : "a", $3, $6 }')
    errors=$(grep -c . "$out.errors")
    rm -f "$out.errors"
    nv=$(echo "$frames" | grep -c '^v ')
    na=$(echo "$frames" | grep -c '^a ')
    vh=$(echo "$frames" | awk '$1 == "v" { print $3 }' | md5sum | cut -c1-12)
    vt=$(echo "$frames" | awk '$1 == "v" { print $2 }' | md5sum | cut -c1-12)
    ah=$(echo "$frames" | awk '$1 == "a" { print $3 }' | md5sum | cut -c1-12)
    echo "packets $packets | video $nv $vh times $vt | audio $na $ah | errors $errors"
}

convert_one() {
    local src=$1 fmt=$2 out rc sum
    out="$OUT/$src.$fmt"
    toolrun "$OWN/$src" "$out" "$fmt" >/dev/null 2>&1
    rc=$?
    if [ -f "$out" ]; then sum=$(md5sum < "$out" | cut -d' ' -f1); else sum="-"; fi
    echo "$sum  $src -> $fmt (exit $rc)" > "$RES/$src.$fmt.conv"
    if [ -n "$DECODED" ]; then
        if [ -s "$out" ]; then
            echo "$src -> $fmt: exit $rc | $(decoded_line "$out")" > "$RES/$src.$fmt.dec"
        else
            echo "$src -> $fmt: exit $rc | no output" > "$RES/$src.$fmt.dec"
        fi
    fi
}

convert_all() {
    local src fmt
    for src in "$@"; do
        for fmt in ts ps mp4 flv avi asf mvq; do
            while [ "$(jobs -rp | wc -l)" -ge "$JOBS" ]; do wait -n; done
            convert_one "$src" "$fmt" &
        done
    done
    wait
}
convert_all "${SOURCES[@]}"

# Our own writers' outputs of the first generation as sources.
SECOND=()
own() {  # first-generation source, format, name
    [ -s "$OUT/$1.$2" ] && cp "$OUT/$1.$2" "$OWN/$3" && SECOND+=("$3")
}
own h264-b-aac.ts      mvq own-h264-b-aac.mvq
own mjpeg-alaw.avi     mvq own-mjpeg-alaw.mvq
own mpeg4-b-mulaw.avi  ps  own-mpeg4-mulaw.ps
own h264-b-aac.ts      mp4 own-h264-b-aac.mp4
convert_all "${SECOND[@]}"

# The tests' own sources, under their cached names.
TESTED=()
if [ -n "$EXTRA" ]; then
    for f in "$EXTRA"/*; do
        name=$(basename "$f")
        case $name in outputs-*|*.recipe|.*) continue ;; esac
        [ -f "$f" ] && [ -s "$f" ] || continue
        ln -sf "$f" "$OWN/$name" && TESTED+=("$name")
    done
    convert_all "${TESTED[@]}"
fi

{
    for src in "${SOURCES[@]}"; do
        echo "$(md5sum < "$OWN/$src" | cut -d' ' -f1)  $src (source)"
    done
    for src in "${TESTED[@]}"; do
        echo "$(md5sum < "$OWN/$src" | cut -d' ' -f1)  $src (source)"
    done
    cat "$RES"/*.conv 2>/dev/null | sort -k2
} > "$LISTING"
[ -n "$DECODED" ] && { cat "$RES"/*.dec 2>/dev/null | sort > "$DECODED"; }

case $MODE in
    print) cat "$LISTING" ;;
    update)
        cp "$LISTING" "$REFS" && echo "wrote $REFS_NAME ($(grep -c -- ' -> ' "$REFS") conversions)" ;;
    check)
        # Lines keyed by what they name ("<source>" or "<source> -> <format>").
        report=$(awk '
            function key(line) { sub(/^[^ ]+  /, "", line); sub(/ \((source|exit [0-9]+)\)$/, "", line); return line }
            function value(line) { v = line; sub(/  .*/, "", v); s = line; sub(/.* \(/, "(", s); return v " " s }
            FNR == NR { ref[key($0)] = value($0); order[++n] = key($0); next }
            { now[key($0)] = value($0); if (!(key($0) in ref)) order[++n] = key($0) }
            END {
                # A source that differs (another ffmpeg) makes its outputs
                # incomparable: they are named apart and not judged.
                for (i = 1; i <= n; ++i) {
                    k = order[i]
                    if (k ~ / -> /) continue
                    if (((k in ref) ? ref[k] : "nothing") != ((k in now) ? now[k] : "nothing")) changed[k] = 1
                }
                for (i = 1; i <= n; ++i) {
                    k = order[i]
                    listed = (k in ref) ? ref[k] : "nothing"
                    made = (k in now) ? now[k] : "nothing"
                    if (listed == made) continue
                    from = k; sub(/ -> .*/, "", from)
                    kind = (k !~ / -> /) ? "source" : (from in changed) ? "skipped" : "output"
                    printf "  %-8s %-32s listed %s, now %s\n", kind, k, listed, made
                }
            }' "$REFS" "$LISTING")
        differing=$(echo "$report" | grep -c '^  output ')
        if [ -z "$report" ]; then
            echo "$(grep -c -- ' -> ' "$LISTING") outputs as listed in $REFS_NAME"
            exit 0
        fi
        if [ "$differing" -eq 0 ]; then
            # Only outputs of sources this ffmpeg makes differently: nothing
            # could be compared, which is not a failure of ours.
            echo "$report"
            echo "The ffmpeg-made sources differ from those $REFS_NAME was made from (another"
            echo "ffmpeg): their outputs cannot be compared, so the check is skipped. Refresh with"
            echo "  scripts/compare-outputs.sh --update $BUILD $WORK"
            exit 77
        fi
        echo "remux-file's outputs differ from the reference listing $REFS_NAME:"
        echo "$report"
        echo "$differing of $(grep -c -- ' -> ' "$LISTING") conversions differ."
        if echo "$report" | grep -q '^  source '; then
            echo "The ffmpeg-made sources themselves differ from those the listing was made from"
            echo "(another ffmpeg, or a changed recipe): their outputs cannot be compared."
        fi
        echo "The outputs are kept in $OUT. A change meant to alter them refreshes the listing"
        echo "and commits it with the change (git diff then shows what changed):"
        echo "  scripts/compare-outputs.sh --update $BUILD $WORK"
        exit 1 ;;
esac
