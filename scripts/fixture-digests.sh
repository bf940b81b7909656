#!/bin/bash
# The ffmpeg-made fixtures of a build tree (BUILD_DIR/testdata/fixtures), each with its recipe
# beside it (<fixture>.recipe, one argument a line, written by the tests' fixture maker and by
# scripts/compare-outputs.sh): are they the same bytes everywhere?
#
#   scripts/fixture-digests.sh [--cores LIST] --remake BUILD_DIR WORK_DIR
#       makes every recipe again into WORK_DIR through BUILD_DIR/bin/fixture-ffmpeg (on the
#       cores LIST with taskset, e.g. "0") and compares each with the fixture the tests made:
#       prints the ones that differ and "N fixtures made again, M identical"; exit 1 when any
#       differs. Inputs that are other fixtures are read from BUILD_DIR's folder.
#   scripts/fixture-digests.sh --list BUILD_DIR
#       prints the tool versions and "<md5>  <fixture>" of every fixture there.
#   scripts/fixture-digests.sh --update BUILD_DIR
#       writes that listing into testsupport/fixture-digests.txt (commit it with a change of
#       recipes or of the rules that make them the same everywhere).
#   scripts/fixture-digests.sh --check BUILD_DIR
#       compares the fixtures there with testsupport/fixture-digests.txt (the ctest
#       fixture_digests, run after the test programs that make them). A fixture that differs
#       is named. Where this machine's ffmpeg, x264 or x265 is another version than the
#       listing's, the difference is the tools' and the check says so and is skipped (77);
#       with the same versions it fails: some recipe still depends on the machine.
#       Fixtures the listing does not name yet are counted, not judged.
set -u
LISTING_NAME=testsupport/fixture-digests.txt
LISTING="$(dirname "$0")/../$LISTING_NAME"

MODE=""
CORES=""
while [ $# -gt 0 ]; do
    case "$1" in
        --remake|--list|--update|--check) MODE=${1#--} ;;
        --cores) CORES=${2:?--cores needs a list}; shift ;;
        -*) echo "unknown option $1" >&2; exit 1 ;;
        *) break ;;
    esac
    shift
done
[ -n "$MODE" ] || { echo "say --remake, --list, --update or --check" >&2; exit 1; }
BUILD=$(realpath -m "${1:?build dir}")
FIXTURES="$BUILD/testdata/fixtures"
RUN=""
[ -n "$CORES" ] && RUN="taskset -c $CORES"

# The versions that decide the bytes: ffmpeg's, and those of the x264 and x265 it encodes with
# (each writes its version into its stream).
tool_versions() {
    local tiny="-v error -nostdin -f lavfi -i testsrc=size=64x64:duration=0.04"
    echo "# $(ffmpeg -version | head -1 | sed 's/ Copyright.*//')"
    echo "# $(ffmpeg $tiny -c:v libx264 -f h264 - 2>/dev/null | grep -a -o -m1 'x264 - core [0-9]* r[0-9]* [0-9a-f]*' || echo 'no x264')"
    echo "# $(ffmpeg $tiny -c:v libx265 -x265-params log-level=error -f hevc - 2>/dev/null | grep -a -o -m1 'x265 (build [0-9]*) - [^:]*' || echo 'no x265')"
}

MAKER="$BUILD/bin/fixture-ffmpeg"
[ -x "$MAKER" ] || { echo "no $MAKER (build the fixture-ffmpeg target)" >&2; exit 1; }

# The fixtures made by the rules of this checkout: those of the tests' maker are named after
# the recipe as run ("<tag>-<name>"), so a file an older rule made keeps another tag; those of
# scripts/compare-outputs.sh carry their tag otherwise and are all taken.
current() {
    local recipe file name args
    for recipe in "$FIXTURES"/*.recipe; do
        [ -e "$recipe" ] || continue
        file=${recipe%.recipe}
        name=$(basename "$file")
        [ -f "$file" ] || continue
        if [[ $name != outputs-* ]]; then
            mapfile -t args < "$recipe"
            [ "$("$MAKER" --tag "${args[@]}")" = "${name%%-*}" ] || continue
        fi
        echo "$file"
    done
}

# "<md5>  <fixture>" of every current fixture, in name order.
digests() {
    local file
    current | while read -r file; do
        echo "$(md5sum < "$file" | cut -d' ' -f1)  $(basename "$file")"
    done | sort -k2
}

case $MODE in
    list) tool_versions; digests ;;
    update)
        { tool_versions; digests; } > "$LISTING" &&
            echo "wrote $LISTING_NAME ($(grep -vc '^#' "$LISTING") fixtures)" ;;
    remake)
        WORK=$(realpath -m "${2:?work dir}")
        mkdir -p "$WORK" || exit 1
        total=0 same=0
        while read -r file; do
            name=$(basename "$file")
            mapfile -t args < <(sed "s|@FIXTURES@|$FIXTURES|g" "$file.recipe")
            rm -f "$WORK/$name"
            total=$((total + 1))
            if ! $RUN "$MAKER" "${args[@]}" "$WORK/$name"; then
                echo "  failed   $name"
            elif cmp -s "$file" "$WORK/$name"; then
                same=$((same + 1))
            else
                echo "  differs  $name"
            fi
        done < <(current)
        echo "$total fixtures made again${CORES:+ on cores $CORES}, $same identical"
        [ "$same" -eq "$total" ] ;;
    check)
        [ -f "$LISTING" ] || { echo "no $LISTING_NAME" >&2; exit 1; }
        here=$(tool_versions)
        listed_versions=$(grep '^#' "$LISTING")
        report=$(awk 'FNR == NR { if ($0 !~ /^#/) ref[$2] = $1; next }
                      ($2 in ref) { ++judged; if (ref[$2] != $1) { ++bad; printf "  %s  listed %s, made %s\n", $2, ref[$2], $1 } next }
                      { ++unlisted }
                      END { printf "%d %d %d\n", judged, bad, unlisted }' "$LISTING" <(digests))
        read -r judged bad unlisted <<< "$(echo "$report" | tail -1)"
        echo "$judged fixtures compared with $LISTING_NAME, $bad differ; $unlisted not listed there"
        [ "$bad" -eq 0 ] && exit 0
        echo "$report" | sed '$d'
        echo "Tools of the listing:"; echo "$listed_versions"
        echo "Tools here:"; echo "$here"
        if [ "$here" != "$listed_versions" ]; then
            echo "Another version of ffmpeg, x264 or x265 makes these fixtures differently: the tests"
            echo "judge other bytes than the listing's, and a failure they show may come from that."
            exit 77
        fi
        echo "The same tools made other bytes: the recipes of the fixtures named still depend on the"
        echo "machine (its processor or its number of cores). testsupport/FfmpegRecipe.cpp makes them"
        echo "the same everywhere; scripts/fixture-digests.sh --remake --cores 0 shows which differ."
        exit 1 ;;
esac
