#!/usr/bin/env bash
# Builds the libFuzzer harnesses with clang into build/fuzz and runs one.
# usage: fuzz/run-fuzzer.sh <library>_<name> [seconds] [extra libFuzzer flags...]
set -euo pipefail
cd "$(dirname "$0")/.."
name=${1:?usage: fuzz/run-fuzzer.sh <library>_<name> [seconds]}
secs=${2:-60}
shift $(( $# >= 2 ? 2 : 1 ))
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DREMUXEL_SANITIZE=ON -DREMUXEL_FUZZ=ON -DREMUXEL_TESTS=OFF >/dev/null
cmake --build build/fuzz --target "${name}_fuzzer"
work=build/fuzz/corpus-${name}
mkdir -p "$work"
exec build/fuzz/bin/"${name}_fuzzer" -max_total_time="$secs" -rss_limit_mb=4096 "$@" "$work" "fuzz/corpus/${name}"
