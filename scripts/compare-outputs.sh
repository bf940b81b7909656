#!/bin/bash
# Converts a fixed set of sources with remux-file into every target format and
# prints "md5  source -> target (exit status)" per conversion, so that two
# builds can be compared byte for byte:
#
#   scripts/compare-outputs.sh BUILD_DIR WORK_DIR > before.txt
#   ... change ...
#   scripts/compare-outputs.sh BUILD_DIR WORK_DIR > after.txt && diff before.txt after.txt
#
# Sources are made once into WORK_DIR/src by ffmpeg from lavfi sources with fixed
# arguments (single-threaded encoders, bit-exact muxers), plus MVQ and PS files
# written by remux-file itself from some of them. Runs on cores 2-7.
#
# MP4, ASF and MVQ outputs stamp the current time, so the tool runs under
# libfaketime (Debian package faketime) with the wall clock frozen.
set -u
BUILD=${1:?build dir}
WORK=${2:?work dir}
TOOL="$BUILD/bin/remux-file"
RUN="taskset -c 2-7"
FAKETIME_LIB=/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1
[ -f "$FAKETIME_LIB" ] || { echo "needs $FAKETIME_LIB (apt-get install faketime)" >&2; exit 1; }
toolrun() {
    LD_PRELOAD=$FAKETIME_LIB FAKETIME="2020-01-01 00:00:00" DONT_FAKE_MONOTONIC=1 \
        ASAN_OPTIONS=verify_asan_link_order=0 $RUN "$TOOL" "$@"
}
mkdir -p "$WORK/src" "$WORK/out"
SRC="$WORK/src"

FF="$RUN ffmpeg -nostdin -v error -y"
V="-f lavfi -i testsrc=size=320x240:rate=25:duration=2"
A="-f lavfi -i sine=frequency=440:sample_rate=8000:duration=2"
A44="-f lavfi -i sine=frequency=440:sample_rate=44100:duration=2"
X264="-c:v libx264 -threads 1 -g 25 -pix_fmt yuv420p"
BITEXACT="-fflags +bitexact -flags:v +bitexact -flags:a +bitexact -map_metadata -1"

make() {  # name, ffmpeg arguments...
    local name=$1; shift
    [ -s "$SRC/$name" ] || $FF "$@" $BITEXACT "$SRC/$name" || echo "fixture $name failed" >&2
}

make h264-nob-aac.ts  $V $A44 $X264 -bf 0 -c:a aac -b:a 64k -f mpegts
make h264-b-aac.ts    $V $A44 $X264 -bf 2 -c:a aac -b:a 64k -f mpegts
make h265-aac.ts      $V $A44 -c:v libx265 -x265-params pools=1:frame-threads=1:log-level=error -g 25 -pix_fmt yuv420p -c:a aac -b:a 64k -f mpegts
make mpeg2-mp2.ps     $V $A44 -c:v mpeg2video -threads 1 -g 12 -bf 2 -c:a mp2 -b:a 128k -f vob
make mpeg2-mp2.ts     $V $A44 -c:v mpeg2video -threads 1 -g 12 -bf 0 -c:a mp2 -b:a 128k -f mpegts
make h264-b-mp2.ps    $V $A44 $X264 -bf 2 -c:a mp2 -b:a 128k -f vob
make h264-nob-mp2.ps  $V $A44 $X264 -bf 0 -c:a mp2 -b:a 128k -f vob
make h264-nob-aac.flv $V $A44 $X264 -bf 0 -c:a aac -b:a 64k -f flv
make h264-b-aac.flv   $V $A44 $X264 -bf 2 -c:a aac -b:a 64k -f flv
make mpeg4-mulaw.avi  $V $A  -c:v mpeg4 -threads 1 -g 12 -bf 0 -c:a pcm_mulaw -f avi
make mpeg4-b-alaw.avi $V $A  -c:v mpeg4 -threads 1 -g 12 -bf 2 -c:a pcm_alaw -f avi
make mjpeg-alaw.avi   $V $A  -c:v mjpeg -threads 1 -pix_fmt yuvj420p -c:a pcm_alaw -f avi
make h264-nob-mulaw.avi $V $A $X264 -bf 0 -c:a pcm_mulaw -f avi
make h265-mp2.ps      $V $A44 -c:v libx265 -x265-params pools=1:frame-threads=1:log-level=error -g 25 -pix_fmt yuv420p -c:a mp2 -b:a 128k -f vob
make h264-nob.h264     $V $X264 -bf 0 -f h264
make h264-b.h264       $V $X264 -bf 2 -f h264
make h265-nob.hevc     $V -c:v libx265 -x265-params pools=1:frame-threads=1:log-level=error:bframes=0 -g 25 -pix_fmt yuv420p -f hevc
make mpeg4-nob.m4v     $V -c:v mpeg4 -threads 1 -g 12 -bf 0 -f m4v
make mpeg4-b.m4v       $V -c:v mpeg4 -threads 1 -g 12 -bf 2 -f m4v

# Our own writers' outputs as sources.
own() {  # source, name, format
    [ -s "$SRC/$2" ] || toolrun "$SRC/$1" "$SRC/$2" "$3" >/dev/null 2>&1
}
own h264-nob-aac.ts   own-h264-nob-aac.mvq mvq
own h264-b-aac.ts     own-h264-b-aac.mvq   mvq
own h265-aac.ts       own-h265-aac.mvq     mvq
own mpeg4-mulaw.avi   own-mpeg4-mulaw.mvq  mvq
own mjpeg-alaw.avi    own-mjpeg-alaw.mvq   mvq
own mpeg2-mp2.ps      own-mpeg2-mp2.mvq    mvq
own h264-nob-aac.ts   own-h264-nob-aac.ps  ps
own h265-aac.ts       own-h265-aac.ps      ps
own mpeg4-mulaw.avi   own-mpeg4-mulaw.ps   ps

for src in $(cd "$SRC" && ls | sort); do
    for fmt in ts ps mp4 flv avi asf mvq; do
        out="$WORK/out/$src.$fmt"
        rm -f "$out"
        toolrun "$SRC/$src" "$out" "$fmt" >/dev/null 2>&1
        rc=$?
        if [ -f "$out" ]; then sum=$(md5sum < "$out" | cut -d' ' -f1); else sum="-"; fi
        echo "$sum  $src -> $fmt (exit $rc)"
    done
done
