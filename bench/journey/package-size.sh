#!/usr/bin/env bash
# The Debian package's size, packed and installed (the control file's Installed-Size, KiB).
# Usage: bench/journey/package-size.sh [BUILD_DIR]
set -euo pipefail
build=${1:-build}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch" >/dev/null 2>&1
deb=$(ls "$scratch"/zarkon_*.deb)
dpkg-deb -x "$deb" "$scratch/root"
printf 'package %s: %d KiB packed, Installed-Size %s KiB, unpacked %s\n' "$(basename "$deb")" \
  "$(( $(stat -c %s "$deb") / 1024 ))" "$(dpkg-deb --field "$deb" Installed-Size)" "$(du -sh "$scratch/root" | cut -f1)"
