#!/usr/bin/env bash
# Installs what is missing, builds Zarkon (Release) and starts it.
# Arguments are passed to zarkon (for instance: ./run.sh displays).
set -euo pipefail
cd "$(dirname "$0")"

tools/install-deps.sh build
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DZARKON_BUILD_TESTS=OFF -DZARKON_BUILD_BENCH=OFF >/dev/null
cmake --build build/release
exec build/release/bin/zarkon "$@"
