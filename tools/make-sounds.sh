#!/usr/bin/env bash
# Makes the framework's two sounds from synthesised signals (run once; the files are committed).
set -euo pipefail
out="$(cd "$(dirname "$0")/.." && pwd)/src/Resources/sounds"
mkdir -p "$out"
# Shutter: a short burst of noise that dies away, with a low click under it.
ffmpeg -v error -y -f lavfi -i "anoisesrc=d=0.12:c=pink:a=0.6:r=44100" \
  -f lavfi -i "sine=f=180:d=0.12:r=44100" \
  -filter_complex "[0][1]amix=inputs=2:weights=1 0.6,afade=t=out:st=0.01:d=0.11,aformat=channel_layouts=stereo" \
  -c:a libmp3lame -b:a 96k "$out/sound_screenshot.mp3"
# Countdown tick: a soft 880 Hz beep.
ffmpeg -v error -y -f lavfi -i "sine=f=880:d=0.15:r=44100" \
  -af "afade=t=in:d=0.01,afade=t=out:st=0.08:d=0.07,volume=0.5,aformat=channel_layouts=stereo" \
  -c:a libmp3lame -b:a 96k "$out/sound_countdown.mp3"
