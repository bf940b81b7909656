#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and UBSan into build/test
# and runs every test through ctest. Extra arguments go to ctest (for example -L base).
# Ends with a short summary: build time, test time and the five slowest tests.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
jobs=$(nproc 2>/dev/null || echo 2)

start=$(date +%s)
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Sanitize -DREMUXEL_SANITIZE=ON -DREMUXEL_TESTS=ON
cmake --build build/test -j "$jobs"
built=$(date +%s)

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
rc=0
(cd build/test && ctest --output-on-failure -j "$jobs" "$@") || rc=$?
tested=$(date +%s)

echo
echo "== summary: build $((built - start)) s, tests $((tested - built)) s on $jobs core(s)"
cost=build/test/Testing/Temporary/CTestCostData.txt
if [ -f "$cost" ]; then
  echo "== five slowest tests (seconds):"
  # Lines before "---" are: name, runs, average seconds.
  sed '/^---/,$d' "$cost" | sort -k3 -g -r | awk -v n=5 'NR <= n '| awk '{printf "   %8.1f  %s\n", $3, $1}'
fi
exit $rc
