#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through CTest inside a
# private X server, D-Bus session bus and PulseAudio daemon.
# Usage: ./test.sh [--sanitize] [ctest arguments...]
set -euo pipefail
cd "$(dirname "$0")"

build_dir=build/test
cmake_args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DZARKON_WERROR=ON)
if [[ "${1:-}" == "--sanitize" ]]; then
  shift
  build_dir=build/sanitize
  cmake_args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DZARKON_SANITIZE=ON -DZARKON_WERROR=ON)
  export ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
fi

tools/install-deps.sh test
cmake -S . -B "$build_dir" -G Ninja "${cmake_args[@]}" >/dev/null
cmake --build "$build_dir"
# Every test program starts its own private X server, session bus and sound server.
# A program that fails is run once more: the real-time programs measure to the millisecond
# on a machine that may be busy. Both runs are printed; a program that fails twice fails.
ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)" --repeat until-pass:2 "$@"
