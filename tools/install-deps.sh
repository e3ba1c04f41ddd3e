#!/usr/bin/env bash
# Installs the Debian 12 packages Zarkon needs, only those that are missing.
# Usage: tools/install-deps.sh [build|test]   (test adds the test and benchmark tools)
set -euo pipefail

build_packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libqt6svg6 qt6-qpa-plugins libqt6sql6-sqlite qt6-image-formats-plugins libgl-dev
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev
  libx11-dev libxext-dev libxfixes-dev libxrandr-dev libxi-dev libxss-dev libxtst-dev libxcb1-dev
  libpulse-dev libv4l-dev libsqlite3-dev libjpeg62-turbo-dev
  libgtest-dev libgmock-dev
  xdg-utils
)
test_packages=(
  xvfb xauth x11-xserver-utils xdotool dbus dbus-x11 pulseaudio pulseaudio-utils ffmpeg sqlite3 time groff-base
  openbox picom x11-utils imagemagick desktop-file-utils appstream
)

wanted=("${build_packages[@]}")
if [[ "${1:-build}" == "test" ]]; then
  wanted+=("${test_packages[@]}")
fi

missing=()
for p in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing ${#missing[@]} missing Debian packages: ${missing[*]}"
if [[ $(id -u) -eq 0 ]]; then
  sudo_cmd=()
elif command -v sudo >/dev/null; then
  sudo_cmd=(sudo)
else
  echo "error: these packages are missing and neither root nor sudo is available: ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
