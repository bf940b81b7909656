#!/usr/bin/env bash
# Builds the application engine's tests with ThreadSanitizer into build/tsan and
# runs them (label "app"). The engine's threads (scheduler, workers, loop
# threads, posters to the GUI thread's loop) are what this build is for; the
# regular ./test.sh stays with AddressSanitizer and UBSan.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
# Qt's own locks are futexes that ThreadSanitizer does not see; what it would
# report inside the Qt libraries is left out (app/tests/tsan.supp). The build
# runs a tool of ours over Qt's thread pool (the skin maker), so the options
# hold for the build too.
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/app/tests/tsan.supp}
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DREMUXEL_TSAN=ON -DREMUXEL_TESTS=ON
# The app's test files make one program, app_tests, except windows_test, which has a
# program of its own (cmake/RemuxelTests.cmake); the check of the whole program under an
# X server (app_program_xvfb) needs the program itself and is not part of this build.
cmake --build build/tsan -j "$jobs" --target app_tests app_windows_test
cd build/tsan
ctest --output-on-failure -j "$jobs" -L app -E '^app_program_xvfb$' "$@"
