#!/usr/bin/env bash
# Installs what is missing, builds Remuxel (Release) into build/release and starts it.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DREMUXEL_TESTS=OFF
cmake --build build/release
if [ -x build/release/bin/remuxel ]; then
  exec build/release/bin/remuxel "$@"
else
  echo "Built the libraries into build/release; the Remuxel program itself is not part of this build yet."
fi
