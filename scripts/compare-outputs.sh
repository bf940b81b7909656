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
#                    ffmpeg's decoding prints at level error. An MVQ output is
#                    read through our TS of it (as the judge reads it): ffmpeg
#                    knows no MVQ and takes the file for a bare video stream,
#                    whose pictures then carry the frame headers, the trailers
#                    and the sound frames between them (hundreds of errors for
#                    MPEG-2, and pictures concealed differently from run to run).
#   --judge FILE     writes to FILE how each conversion keeps its source's times
#                    (scripts/judge-times.py): per track, every packet at the
#                    source's time, index by index after one shift, and the
#                    counts; one line a conversion, "<source> -> <format>: ok" or
#                    what is off, and "judged N conversions, K not at their
#                    source times" at the end (printed on standard error too).
#                    An MVQ output is read through our TS of it, an MVQ source
#                    through the file it was made from (of the tests' sources:
#                    its packets counted against our TS of it). Every TS output
#                    is read by mkvmerge too (package mkvtoolnix): one whose
#                    length as mkvmerge makes it lies far from the source's (a
#                    stamp taken for one 26 hours off) is not at its times.
#   --wide           converts a wider set of sources too, made through
#                    BUILD_DIR/bin/fixture-derive:
#                    - GStreamer's TS, PS, FLV and MP4 (mpegtsmux, mpegpsmux,
#                      flvmux, qtmux), among them a PS whose clock starts at 0
#                      with the sound ahead of the first picture, and
#                      splitmuxsink's segments of a TS joined one after the
#                      other as `cat` joins them;
#                    - ffmpeg's MP4 of B pictures and AAC (edit lists that
#                      start at the first picture and after the priming);
#                    - VLC's TS, PS, MP4 and ASF (VLC refuses to run as root: as
#                      root, fixture-derive runs it as the user nobody; without
#                      cvlc these sources are passed over, said on one line),
#                      and its TS of an MP4 (its first decoding times step back);
#                    - hand-edited stamps of ffmpeg's TS and PS: video PES with a
#                      PTS and no DTS, decoding times stated sparsely (on the key
#                      pictures only, on one PES only; ffmpeg's and GStreamer's PS
#                      too), a clock that starts at 0 or just below its wrap, the
#                      sound's first stamp at 0 ahead of the pictures, two
#                      recordings joined whose second clock starts over, the first
#                      picture stamped as the third and the first decoding times
#                      stepping back (VLC's TS of an MP4);
#                    - our MVQ of a recording with B pictures and pauses (pictures
#                      left out for 0.5 to 2.5 s, a key picture after each) and of
#                      the joined program stream, converted into every format.
#                    GStreamer's and VLC's bytes depend on their versions, and
#                    VLC's differ from run to run (its clock follows the wall
#                    clock): a source made once is kept in the fixture folder and
#                    made again only for another tool or version, so that two
#                    builds compared with the same --fixtures read the same
#                    bytes. This set is listed apart (after the listing, in
#                    WORK_DIR/listing-wide.txt), never in the reference listing.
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
JUDGE=""
WIDE=""
JOBS=1
while [ $# -gt 0 ]; do
    case "$1" in
        --check) MODE=check ;;
        --update) MODE=update ;;
        --cores) CORES=${2:?--cores needs a list}; shift ;;
        --fixtures) FIXTURES=${2:?--fixtures needs a folder}; shift ;;
        --sources) EXTRA=$(realpath -m "${2:?--sources needs a folder}"); shift ;;
        --decoded) DECODED=$(realpath -m "${2:?--decoded needs a file}"); shift ;;
        --judge) JUDGE=$(realpath -m "${2:?--judge needs a file}"); shift ;;
        --wide) WIDE=1 ;;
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

FFMPEG=${FFMPEG:-ffmpeg}
FFPROBE=${FFPROBE:-ffprobe}

MAKER="$BUILD/bin/fixture-ffmpeg"
[ -x "$MAKER" ] || { echo "no $MAKER (build the fixture-ffmpeg target)" >&2; exit 1; }
V="-f lavfi -i testsrc=size=320x240:rate=25:duration=2"
A8="-f lavfi -i sine=frequency=440:sample_rate=8000:duration=2"
A44="-f lavfi -i sine=frequency=440:sample_rate=44100:duration=2"
X264="-c:v libx264 -g 12 -pix_fmt yuv420p"
X265="-c:v libx265 -x265-params log-level=error -g 12 -pix_fmt yuv420p"

SOURCES=()
# The files whose times each source's outputs must keep (scripts/judge-times.py): the source
# itself unless named otherwise, several apart by "|" for recordings joined.
declare -A REFERENCE=()
# name, ffmpeg arguments...: made once per recipe into the fixture folder, named after the
# recipe as the maker runs it, with the recipe beside it (scripts/fixture-digests.sh).
ffmake() {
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
    [ -s "$file" ] && ln -sf "$file" "$OWN/$name"
}
ffsource() { ffmake "$@" && SOURCES+=("$1"); }

ffsource h264-b-aac.ts      $V $A44 $X264 -bf 2 -c:a aac -b:a 64k -f mpegts
ffsource h265-aac.ts        $V $A44 $X265 -c:a aac -b:a 64k -f mpegts
ffsource mpeg2-mp2.ps       $V $A44 -c:v mpeg2video -g 12 -bf 2 -c:a mp2 -b:a 128k -f vob
ffsource h264-nob-aac.flv   $V $A44 $X264 -bf 0 -c:a aac -b:a 64k -f flv
# Without lavc's name in the stream (the maker keeps it in MPEG-4 part 2 unless asked).
ffsource mpeg4-b-mulaw.avi  $V $A8 -c:v mpeg4 -flags:v +bitexact -g 12 -bf 2 -c:a pcm_mulaw -f avi
ffsource mjpeg-alaw.avi     $V $A8 -c:v mjpeg -pix_fmt yuvj420p -c:a pcm_alaw -f avi
ffsource h264-nob.h264      $V $X264 -bf 0 -f h264

# The wider set (--wide): 4 s of H.264 with three B pictures (a key picture every 50), with two,
# H.265 and MPEG-2 with B pictures, beside AAC or MPEG audio; GStreamer's muxers' TS, PS and FLV
# of them; and edits of the stamps of ffmpeg's TS and PS. Its outputs are judged against the
# ffmpeg-made file each was made from where an edit took what the times are judged by.
WIDE_SOURCES=()
if [ -n "$WIDE" ]; then
    DERIVE="$BUILD/bin/fixture-derive"
    [ -x "$DERIVE" ] || { echo "no $DERIVE (build the fixture-derive target)" >&2; exit 1; }
    V4="-f lavfi -i testsrc=size=320x240:rate=25:duration=4"
    A4="-f lavfi -i sine=frequency=440:sample_rate=44100:duration=4"
    wide_ffsource() { ffmake "$@" && WIDE_SOURCES+=("$1"); }
    wide_ffsource wide-h264-b3-aac.ts $V4 $A4 -c:v libx264 -g 50 -bf 3 -pix_fmt yuv420p -c:a aac -b:a 64k -f mpegts
    wide_ffsource wide-h264-b2-mp2.ts $V4 $A4 $X264 -bf 2 -c:a mp2 -b:a 128k -f mpegts
    wide_ffsource wide-mpeg2-mp2.ts   $V4 $A4 -c:v mpeg2video -g 12 -bf 2 -c:a mp2 -b:a 128k -f mpegts
    wide_ffsource wide-mpeg2-mp2.ps   $V4 $A4 -c:v mpeg2video -g 12 -bf 2 -c:a mp2 -b:a 128k -f vob
    # Without B pictures: the sound (AAC's first frame, its encoder's delay) starts 23 ms ahead of
    # the first picture.
    wide_ffsource wide-h264-nob-aac.ts $V4 $A4 $X264 -bf 0 -c:a aac -b:a 64k -f mpegts
    # ffmpeg's MP4 of three B pictures: the video's edit starts at the first picture's composition
    # time, the sound's at the end of its encoder's priming.
    wide_ffsource wide-h264-b3-aac.mp4 $V4 $A4 -c:v libx264 -g 50 -bf 3 -pix_fmt yuv420p -c:a aac -b:a 64k -f mp4
    # 12 s of three B pictures and a key picture every 2 s: what VLC, splitmuxsink (segments of
    # 4 s) and the sparse decoding times are made of.
    V12="-f lavfi -i testsrc=size=320x240:rate=25:duration=12"
    A12="-f lavfi -i sine=frequency=440:sample_rate=44100:duration=12"
    X264B3="-c:v libx264 -g 50 -bf 3 -pix_fmt yuv420p"
    wide_ffsource wide-h264-b3-aac-12s.ts $V12 $A12 $X264B3 -c:a aac -b:a 64k -f mpegts
    # The same pictures in ffmpeg's program stream (PES filled by size, a time only on the first
    # picture that begins in one), and in a TS that states every picture's times, which judges it.
    ffmake wide-h264-b3-mp2-12s.ts $V12 $A12 $X264B3 -c:a mp2 -b:a 128k -f mpegts &&
        wide_ffsource wide-h264-b3-mp2-12s.ps $V12 $A12 $X264B3 -c:a mp2 -b:a 128k -f vob &&
        REFERENCE["wide-h264-b3-mp2-12s.ps"]="$OWN/wide-h264-b3-mp2-12s.ts"
    # A recording that pauses where nothing moves: pictures left out for 0.52, 1.24 and 2.44 s (the
    # times kept as they were), a key picture after each pause, the sound running on.
    wide_ffsource wide-pause-h264-b3-aac.ts $V12 $A12 \
        -vf "select='not(between(t,2,2.51)+between(t,5,6.23)+between(t,8,10.43))'" -fps_mode passthrough \
        -force_key_frames 2.52,6.24,10.44 -forced-idr 1 $X264B3 -c:a aac -b:a 64k -f mpegts

    # name, source it is made from, fixture-derive's arguments before the input and output:
    # made once into the fixture folder, named after what it is made of, by which tool (a
    # rebuilt one makes them again) and GStreamer's version.
    DERIVE_SUM=$(md5sum < "$DERIVE" | cut -c1-12)
    derived() {
        local name=$1 from=$2; shift 2
        [ -s "$OWN/$from" ] || { echo "source $name: no $from" >&2; return 1; }
        local version="" tool=$DERIVE_SUM tag file part
        case $1 in
            gst|gst-split) version=$(gst-launch-1.0 --version | sed -n 2p) ;;
            # VLC's outputs differ from run to run: kept whatever tool ran VLC, so that builds
            # compared with the same fixture folder read the same bytes.
            vlc) version=$VLC_VERSION; tool=vlc ;;
        esac
        tag=$(printf '%s\n' "$(basename "$(readlink -f "$OWN/$from")")" "$@" "$version" "$tool" |
            md5sum | cut -c1-12)
        file="$SRC/derived-$tag-$name"
        if [ ! -s "$file" ]; then
            part="$SRC/.part$$-$tag-$name"
            if $RUN "$DERIVE" "$@" "$OWN/$from" "$part" >/dev/null 2>"$part.err" && [ -s "$part" ] &&
                is_what_it_claims "$name" "$part" 2>>"$part.err"; then
                mv -f "$part" "$file"
            else
                echo "source $name failed: $(tail -n 2 "$part.err" | head -c 300)" >&2
            fi
            rm -f "$part" "$part.err"
        fi
        [ -s "$file" ] && ln -sf "$file" "$OWN/$name" && WIDE_SOURCES+=("$name")
    }
    # A made source is what its name says: ffprobe reads it as that container, with pictures and
    # sound (VLC writes a file of what it could, whatever it was asked).
    is_what_it_claims() {
        local want
        case $1 in
            *.ts) want=mpegts ;;
            *.ps) want=mpeg ;;
            *.flv) want=flv ;;
            *.mp4) want=mov,mp4,m4a,3gp,3g2,mj2 ;;
            *.asf) want=asf ;;
            *) return 0 ;;
        esac
        local got
        got=$("$FFPROBE" -v error -show_entries format=format_name:stream=codec_type -of default=nw=1:nk=1 "$2" 2>/dev/null |
            sort -u | tr '\n' ' ')
        case " $got" in
            *" $want "*video*|*video*" $want "*) ;;
            *) echo "ffprobe reads it as: ${got:-nothing}, not $want" >&2; return 1 ;;
        esac
        case "$got" in *audio*) return 0 ;; esac
        echo "ffprobe finds no sound in it" >&2
        return 1
    }
    missing=""
    for element in tsdemux mpegtsmux mpegpsmux flvmux h264parse h265parse mpegvideoparse aacparse mpegaudioparse; do
        gst-inspect-1.0 "$element" >/dev/null 2>&1 || missing="$missing $element"
    done
    if [ -n "$missing" ]; then
        echo "no GStreamer-made sources: GStreamer lacks$missing (scripts/install-deps.sh installs it)" >&2
    else
        derived gst-h264-b3-aac.ts  wide-h264-b3-aac.ts gst mpegtsmux h264parse aacparse
        derived gst-h264-b3-aac.ps  wide-h264-b3-aac.ts gst mpegpsmux h264parse aacparse
        derived gst-h264-b3-aac.flv wide-h264-b3-aac.ts gst flvmux h264parse aacparse
        derived gst-h264-b2-mp2.ts  wide-h264-b2-mp2.ts gst mpegtsmux h264parse mpegaudioparse
        derived gst-h264-b2-mp2.ps  wide-h264-b2-mp2.ts gst mpegpsmux h264parse mpegaudioparse
        derived gst-h265-aac.ts     h265-aac.ts         gst mpegtsmux h265parse aacparse
        derived gst-mpeg2-mp2.ts    wide-mpeg2-mp2.ts   gst mpegtsmux mpegvideoparse mpegaudioparse
        derived gst-mpeg2-mp2.ps    wide-mpeg2-mp2.ts   gst mpegpsmux mpegvideoparse mpegaudioparse
        # Its clock from 0 at the first picture, the sound 23 ms ahead of it (just below the wrap).
        derived gst-h264-nob-aac.ps wide-h264-nob-aac.ts gst mpegpsmux h264parse aacparse
        # qtmux: the video's edit starts at its first picture, the sound's empty edit places it.
        if gst-inspect-1.0 qtmux >/dev/null 2>&1; then
            derived gst-h264-b3-aac.mp4 wide-h264-b3-aac.ts gst qtmux h264parse aacparse
        else
            echo "no GStreamer MP4 source: GStreamer lacks qtmux (scripts/install-deps.sh installs it)" >&2
        fi
        # Three segments of 4 s joined: one clock across the joins.
        if gst-inspect-1.0 splitmuxsink >/dev/null 2>&1; then
            derived gst-split-h264-b3-aac.ts wide-h264-b3-aac-12s.ts gst-split mpegtsmux 4 h264parse aacparse
        else
            echo "no GStreamer splitmuxsink source: GStreamer lacks splitmuxsink (scripts/install-deps.sh installs it)" >&2
        fi
    fi
    # VLC's muxers (run by fixture-derive as the user nobody where this runs as root).
    VLC_VERSION=""
    if command -v cvlc >/dev/null 2>&1; then
        if [ "$(id -u)" -eq 0 ]; then
            VLC_VERSION=$(runuser -u nobody -- cvlc --version 2>/dev/null | head -1)
        else
            VLC_VERSION=$(cvlc --version 2>/dev/null | head -1)
        fi
    fi
    if [ -z "$VLC_VERSION" ]; then
        echo "no VLC-made sources: no cvlc that runs here (scripts/install-deps.sh installs vlc-bin and vlc-plugin-base)" >&2
    else
        for mux in ts ps mp4 asf; do
            derived vlc-h264-b3-aac.$mux wide-h264-b3-aac-12s.ts vlc $mux
        done
        # Of an MP4 whose decoding starts before 0: VLC steps the first decoding times back and
        # stamps the first picture with the time of the third.
        ffmake wide-h264-b3-aac-12s.mp4 $V12 $A12 $X264B3 -c:a aac -b:a 64k -f mp4 &&
            derived vlc-mp4-h264-b3-aac.ts wide-h264-b3-aac-12s.mp4 vlc ts
    fi
    # Stamps edited: the first two pictures and ten in the middle without their DTS; the first
    # picture's decoding time at 0 (what lies before it wraps to just below 2^33) or 2 s before
    # the wrap; the recording joined to itself, the second clock starting at 0.
    for base in wide-h264-b3-aac.ts wide-mpeg2-mp2.ps; do
        edited=${base#wide-}
        [ -s "$OWN/$base" ] || continue
        # (ffmpeg's program stream gives a picture that starts no PES no time of its own.)
        stamped=$("$DERIVE" census "$OWN/$base" | awk '$1 == "video-stamped" { print $2 }')
        middle=$((${stamped:-0} / 2))
        derived "edit-ptsonly-$edited" "$base" pts-only "0-1,$((middle - 5))-$((middle + 4))" &&
            REFERENCE["edit-ptsonly-$edited"]="$OWN/$base"
        derived "edit-zero-$edited" "$base" start-at 0 && REFERENCE["edit-zero-$edited"]="$OWN/$base"
        derived "edit-wrap-$edited" "$base" start-at -180000 && REFERENCE["edit-wrap-$edited"]="$OWN/$base"
        derived "edit-join0-$edited" "$base" join-restart && REFERENCE["edit-join0-$edited"]="$OWN/$base|$OWN/$base"
    done
    # Decoding times stated sparsely: on the key pictures only, or on one PES in the middle.
    # The same of ffmpeg's program stream, and of GStreamer's (which states no DTS where it equals
    # the PTS).
    for kept in keys one; do
        derived "edit-dts$kept-h264-b3-aac.ts" wide-h264-b3-aac-12s.ts dts-only-on $kept &&
            REFERENCE["edit-dts$kept-h264-b3-aac.ts"]="$OWN/wide-h264-b3-aac-12s.ts"
        derived "edit-dts$kept-h264-b3-mp2.ps" wide-h264-b3-mp2-12s.ps dts-only-on $kept &&
            REFERENCE["edit-dts$kept-h264-b3-mp2.ps"]="$OWN/wide-h264-b3-mp2-12s.ts"
        if [ -s "$OWN/gst-h264-b3-aac.ps" ]; then
            derived "edit-dts$kept-gst-h264-b3-aac.ps" gst-h264-b3-aac.ps dts-only-on $kept &&
                REFERENCE["edit-dts$kept-gst-h264-b3-aac.ps"]="$OWN/wide-h264-b3-aac.ts"
        fi
    done
    # The start of VLC's TS of an MP4 made by an edit, the same bytes on any machine.
    derived edit-vlcstart-h264-b3-aac.ts wide-h264-b3-aac-12s.ts vlc-start 1530
    # The sound's first stamp at 0, the first picture 23 ms on, the clock ahead of them below the wrap.
    derived edit-first0-h264-nob-aac.ts wide-h264-nob-aac.ts first-at 0 &&
        REFERENCE["edit-first0-h264-nob-aac.ts"]="$OWN/wide-h264-nob-aac.ts"
fi

# Each conversion of SOURCES into every format; what it wrote stays in OUT, its
# lines in RES (one file a conversion, so that conversions can run at once).
LISTING="$WORK/listing.txt"
RES="$WORK/res"
rm -rf "$RES"; mkdir -p "$RES" || exit 1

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

# The file of OUT (format FMT) that ffprobe and ffmpeg read: OUT itself, or for an MVQ our TS of
# it (our AVI where TS takes not its video); "-" where there is none.
readable() {
    local fmt=$1 out=$2 back
    [ -s "$out" ] || { echo "-"; return; }
    [ "$fmt" = mvq ] || { echo "$out"; return; }
    for back in ts avi; do
        toolrun "$out" "$out.back.$back" "$back" >/dev/null 2>&1
        [ -s "$out.back.$back" ] && { echo "$out.back.$back"; return; }
    done
    echo "-"
}

# A conversion's line for the judge: source, format, exit status, the file ffprobe reads
# (readable above), the references and the fallback (tab-separated).
judge_row() {
    local src=$1 fmt=$2 rc=$3 judged=$4
    printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$src" "$fmt" "$rc" "$judged" "${REFERENCE[$src]:-$OWN/$src}" \
        "$OUT/$src.ts" > "$RES/$src.$fmt.judge"
}

CONV=conv
convert_one() {
    local src=$1 fmt=$2 out rc sum readfile="-"
    out="$OUT/$src.$fmt"
    toolrun "$OWN/$src" "$out" "$fmt" >/dev/null 2>&1
    rc=$?
    if [ -f "$out" ]; then sum=$(md5sum < "$out" | cut -d' ' -f1); else sum="-"; fi
    echo "$sum  $src -> $fmt (exit $rc)" > "$RES/$src.$fmt.$CONV"
    [ -n "$JUDGE$DECODED" ] && readfile=$(readable "$fmt" "$out")
    [ -n "$JUDGE" ] && judge_row "$src" "$fmt" "$rc" "$readfile"
    if [ -n "$DECODED" ]; then
        if [ "$readfile" != - ]; then
            echo "$src -> $fmt: exit $rc | $(decoded_line "$readfile")" > "$RES/$src.$fmt.dec"
        elif [ -s "$out" ]; then
            echo "$src -> $fmt: exit $rc | not read back" > "$RES/$src.$fmt.dec"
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
    [ -s "$OUT/$1.$2" ] && cp "$OUT/$1.$2" "$OWN/$3" && SECOND+=("$3") || return
    # ffprobe reads no MVQ: its outputs keep the times of the file it was made from.
    [ "$2" = mvq ] && REFERENCE["$3"]="$OWN/$1"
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
        case $name in outputs-*|derived-*|*.recipe|.*) continue ;; esac
        [ -f "$f" ] && [ -s "$f" ] || continue
        ln -sf "$f" "$OWN/$name" && TESTED+=("$name") || continue
        # ffprobe reads no MVQ (some of it as a bare stream at a rate of its own): its outputs'
        # packets are counted against our TS of it.
        [ "$(head -c 4 "$f")" = QXAV ] && REFERENCE["$name"]="-"
    done
    convert_all "${TESTED[@]}"
fi

CONV=wconv
convert_all "${WIDE_SOURCES[@]}"
# Our MVQ of the wide set's recording with pauses and of its joined program stream, as sources:
# their outputs keep the times of the files they were made from.
if [ -n "$WIDE" ]; then
    WIDE_SECOND=()
    wide_own() {  # wide source, name of its MVQ
        [ -s "$OUT/$1.mvq" ] && cp "$OUT/$1.mvq" "$OWN/$2" || { echo "source $2: no MVQ of $1" >&2; return 1; }
        REFERENCE["$2"]=${REFERENCE[$1]:-$OWN/$1}
        WIDE_SECOND+=("$2")
    }
    wide_own wide-pause-h264-b3-aac.ts mvq-pause-h264-b3-aac.mvq
    wide_own edit-join0-mpeg2-mp2.ps   mvq-join0-mpeg2-mp2.mvq
    convert_all "${WIDE_SECOND[@]}"
    WIDE_SOURCES+=("${WIDE_SECOND[@]}")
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
WIDE_LISTING="$WORK/listing-wide.txt"
{
    for src in "${WIDE_SOURCES[@]}"; do
        echo "$(md5sum < "$OWN/$src" | cut -d' ' -f1)  $src (source)"
    done
    cat "$RES"/*.wconv 2>/dev/null | sort -k2
} > "$WIDE_LISTING"
if [ -n "$JUDGE" ]; then
    cat "$RES"/*.judge 2>/dev/null > "$WORK/judge-table.txt"
    MKVMERGE=${MKVMERGE:-mkvmerge}
    command -v "$MKVMERGE" >/dev/null 2>&1 ||
        { echo "TS outputs not read by mkvmerge: no $MKVMERGE (scripts/install-deps.sh installs mkvtoolnix)" >&2; MKVMERGE=-; }
    python3 "$(dirname "$0")/judge-times.py" --jobs "$JOBS" --ffprobe "$FFPROBE" --mkvmerge "$MKVMERGE" \
        "$WORK/judge-table.txt" "$JUDGE" ||
        echo "the judge failed" >&2
fi

case $MODE in
    print)
        cat "$LISTING"
        if [ -n "$WIDE" ]; then cat "$WIDE_LISTING"; fi ;;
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
