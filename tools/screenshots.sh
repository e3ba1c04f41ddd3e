#!/usr/bin/env bash
# Writes the README's pictures, docs/images/*.png, from the scenes of the journey test: the
# panel idle and recording, the selection overlay, the frame, the library and the
# preferences, on a private X server with a plain desktop colour. Then makes them small
# (pngquant, optipng; installed here when missing, they are not needed for anything else).
# Usage: tools/screenshots.sh [BUILD_DIR]   (default build; built when needed)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
out=docs/images

missing=()
for tool in pngquant optipng; do command -v "$tool" >/dev/null || missing+=("$tool"); done
if [[ ${#missing[@]} -gt 0 ]]; then
  sudo_cmd=(); [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

tools/install-deps.sh test
[[ -f "$build/build.ninja" ]] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target zarkon Zarkon ZarkonCommands test_Journey

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# A desktop colour, so the dimmed overlay and the windows' edges show.
ZARKON_SCREENSHOT_DIR="$scratch" tools/with-test-env.sh bash -c \
  'xsetroot -solid "#56708a" && exec "$0" --gtest_brief=1' "$build/bin/test_Journey" >"$scratch/log" 2>&1 || {
  echo "screenshots: the journey failed:" >&2; grep -v '^zr' "$scratch/log" | tail -30 >&2; exit 1; }

mkdir -p "$out"
for image in "$scratch"/*.png; do
  name=$(basename "$image")
  [[ "$name" == chooser.png ]] && continue
  # The overlay covers the whole display: its upper-left part tells the story.
  if [[ "$name" == selection-overlay.png ]]; then
    convert "$image" -crop 1280x800+0+0 +repage -resize 1024x "$image"
  fi
  pngquant --force --quality 60-90 --strip --output "$out/$name" "$image"
  optipng -quiet -o5 "$out/$name"
done
du -ch "$out"/*.png | tail -1
